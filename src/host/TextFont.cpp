/*
 * Turns the bytes of a PSF console font, gzip-compressed or plain, into a table of 256 glyphs of
 * 16 rows in code page 437 order. ParsePsfFont unpacks the file if needed, reads either header
 * form into the same few values and checks them before any glyph is touched. It then inverts the
 * font's own Unicode table into a map from character to glyph, and looks up each code's character
 * there to copy its rows. The output is written only once the header has passed, so a rejected
 * font leaves it as it was.
 */
#include "host/TextFont.h"

#include <zlib.h>

#include <cstring>
#include <map>

namespace host {

namespace {

// Code page 437 as Unicode code points, 0..255.
char32_t Cp437(int c) {
  static const char16_t kLow[32] = {0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660,
                                    0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A,
                                    0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6,
                                    0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190,
                                    0x221F, 0x2194, 0x25B2, 0x25BC};
  static const char16_t kHigh[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
      0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
      0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
      0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
      0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
      0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
      0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
      0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
      0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
      0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
      0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
      0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
  if (c < 32) return kLow[c];
  if (c == 0x7F) return 0x2302;
  if (c < 128) return static_cast<char32_t>(c);
  return kHigh[c - 128];
}

bool Gunzip(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  z_stream z{};
  // Adding 32 to the window bits makes zlib detect a gzip or zlib header by itself.
  if (inflateInit2(&z, 15 + 32) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  uint8_t buf[16384];
  int rc;
  do {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // Input that ends early lands here too: inflate can make no more progress and returns
    // Z_BUF_ERROR.
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      return false;
    }
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    // Bounds the memory a small file can unpack to; the largest glyph area accepted later is 4096
    // * 32 bytes, far below this.
    if (out.size() > (1u << 22)) break;
  } while (rc != Z_STREAM_END);
  inflateEnd(&z);
  return true;
}

uint32_t Le32(const uint8_t* p) {
  // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would
  // overflow an int.
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Decodes one UTF-8 character at p (bounded by end); 0 on a bad sequence.
char32_t Utf8At(const uint8_t*& p, const uint8_t* end) {
  // Reads without a check, so the caller must ensure p < end.
  uint8_t c = *p++;
  int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
  // The mask keeps the lead byte's payload: E2 98 BA has two bytes to follow, so E2 & 0x0F = 2,
  // then 0x98, then 0x263A.
  char32_t v = extra == 0 ? c : c & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    if (p >= end) return 0;
    v = (v << 6) | (*p++ & 0x3F);
  }
  return v;
}

}  // namespace

bool ParsePsfFont(const std::vector<uint8_t>& raw, std::vector<uint8_t>& out) {
  std::vector<uint8_t> file;
  if (raw.size() >= 2 && raw[0] == 0x1F && raw[1] == 0x8B) {
    if (!Gunzip(raw, file)) return false;
  } else {
    file = raw;
  }
  uint32_t count, height, headerSize, glyphBytes, width = 8;
  bool hasTable;
  bool psf2 = false;
  if (file.size() >= 4 && file[0] == 0x36 && file[1] == 0x04) {
    count = (file[2] & 1) ? 512 : 256;
    hasTable = (file[2] & 0x06) != 0;
    height = glyphBytes = file[3];
    headerSize = 4;
  } else if (file.size() >= 32 && Le32(&file[0]) == 0x864AB572u) {
    psf2 = true;
    headerSize = Le32(&file[8]);
    hasTable = (Le32(&file[12]) & 1) != 0;
    count = Le32(&file[16]);
    glyphBytes = Le32(&file[20]);
    height = Le32(&file[24]);
    width = Le32(&file[28]);
  } else {
    return false;
  }
  // One byte holds a row of 8 pixels, so glyph bytes must equal the height. At least 256 glyphs
  // are needed because a font without a table is indexed by the code itself. The header size is
  // compared first so that the subtraction can't wrap, and the product is taken in 64 bits.
  if (width != 8 || height < 8 || height > 32 || glyphBytes != height || count < 256 ||
      count > 4096 || headerSize > file.size() ||
      uint64_t{count} * glyphBytes > file.size() - headerSize)
    return false;
  const uint8_t* glyphs = file.data() + headerSize;
  // Which glyph shows which character.
  std::map<char32_t, uint32_t> byChar;
  if (hasTable) {
    const uint8_t* p = glyphs + size_t(count) * glyphBytes;
    const uint8_t* end = file.data() + file.size();
    for (uint32_t g = 0; g < count && p < end; ++g) {
      if (psf2) {
        while (p < end && *p != 0xFF) {
          if (*p == 0xFE) {  // start of sequences: skip to the glyph's end
            while (p < end && *p != 0xFF) ++p;
            break;
          }
          char32_t u = Utf8At(p, end);
          // emplace keeps the first glyph that claims a character; later duplicates are ignored.
          byChar.emplace(u, g);
        }
        // Steps over the 0xFF that ends this glyph's entry.
        if (p < end) ++p;
      } else {
        while (p + 1 < end) {
          uint16_t u = static_cast<uint16_t>(p[0] | (p[1] << 8));
          p += 2;
          if (u == 0xFFFF) break;
          if (u == 0xFFFE) continue;
          byChar.emplace(u, g);
        }
      }
    }
  }
  out.assign(4096, 0);
  for (int c = 0; c < 256; ++c) {
    uint32_t g = static_cast<uint32_t>(c);
    // With no mapping at all, the font's own order stands and code c takes glyph c.
    if (!byChar.empty()) {
      auto it = byChar.find(Cp437(c));
      if (it == byChar.end()) continue;  // the font lacks it: stays blank
      g = it->second;
    }
    // Fit the glyph into 16 rows, centred.
    int h = static_cast<int>(height);
    for (int row = 0; row < 16; ++row) {
      // A glyph of 8 rows starts at row 4 and fills rows 4 to 11; the rows outside it stay blank.
      int src = row - (16 - h) / 2;
      // Taller glyphs are thinned by dropping rows: at 32 high, every second row is taken.
      if (h > 16) src = row * h / 16;
      if (src >= 0 && src < h) out[c * 16 + row] = glyphs[size_t(g) * glyphBytes + src];
    }
  }
  return true;
}

}  // namespace host
