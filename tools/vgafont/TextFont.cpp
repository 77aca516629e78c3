/*
 * Converts a console font into the 4096-byte glyph table of a text-mode adapter. ParsePsfFont
 * unpacks the data if it is gzipped, reads either PSF header into the same few variables, checks
 * them against the file size, and builds a map from characters to glyphs. It then fills the 256
 * code page 437 positions through that map, fitting each glyph into 16 rows.
 */
#include "vgafont/TextFont.h"

#include <zlib.h>

#include <cstring>
#include <map>

#include "media/Cp437.h"

namespace vgafont {

namespace {

bool Gunzip(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  z_stream z{};
  // 15 is the largest window, and adding 32 makes zlib detect a gzip or zlib header by itself.
  if (inflateInit2(&z, 15 + 32) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  uint8_t buf[16384];
  int rc;
  do {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // Input that ends early lands here as well, because inflate then reports that it can make no
    // progress.
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      return false;
    }
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    // Bounds the memory used: unpacking stops once the output passes 4 MiB.
    if (out.size() > (1u << 22)) break;
  } while (rc != Z_STREAM_END);
  inflateEnd(&z);
  return true;
}

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Decodes one UTF-8 character at p (bounded by end); 0 on a bad sequence.
char32_t Utf8At(const uint8_t*& p, const uint8_t* end) {
  // Needs p < end on entry and leaves p after the bytes it used. For C3 A9 the lead byte keeps 3,
  // and 3 * 64 + 0x29 gives 0xE9.
  uint8_t c = *p++;
  int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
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
    // PSF1 has no width field; its glyphs are 8 pixels wide, so one byte is one row and the height
    // is also the glyph size.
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
  // The header size is tested before it is subtracted, so the difference cannot wrap, and the
  // 64-bit product cannot overflow. At least 256 glyphs are needed because a font without a table
  // is indexed directly by character code.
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
          // If several glyphs claim a character, emplace keeps the first.
          byChar.emplace(u, g);
        }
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
    // Without a map the glyph number is the character code itself.
    if (!byChar.empty()) {
      auto it = byChar.find(media::Cp437ToUnicode(static_cast<uint8_t>(c)));
      if (it == byChar.end()) continue;  // the font lacks it: stays blank
      g = it->second;
    }
    // Fit the glyph into 16 rows, centred.
    int h = static_cast<int>(height);
    for (int row = 0; row < 16; ++row) {
      // Height 8 fills rows 4 to 11 and leaves the others blank; height 32 takes every second row,
      // from 0 to 30.
      int src = row - (16 - h) / 2;
      if (h > 16) src = row * h / 16;
      if (src >= 0 && src < h) out[c * 16 + row] = glyphs[size_t(g) * glyphBytes + src];
    }
  }
  return true;
}

}  // namespace vgafont
