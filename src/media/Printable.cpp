#include "media/Printable.h"

#include <cstdint>

namespace media {

namespace {

// The length of the well-formed UTF-8 sequence of a printable character at
// the start of `s`, 0 when there is none (C1 controls, surrogates, overlong
// forms and code points past 10FFFFh are not).
size_t PrintableSequence(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = b(0);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (n == 0 || s.size() < n) return 0;
  uint32_t cp = lead & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0x80 && cp < 0xA0)) return 0;
  return n;
}

}  // namespace

std::string Printable(std::string_view text, size_t most) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  size_t i = 0;
  while (i < text.size() && i < most) {
    const size_t n = PrintableSequence(text.substr(i));
    if (n > 0 && i + n <= most) {
      out.append(text.substr(i, n));
      i += n;
    } else if (n > 0) {
      break;  // a character that would straddle the cut is left out whole
    } else {
      const auto c = static_cast<uint8_t>(text[i++]);
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (i < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

bool IsText(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\t' || text[i] == '\n' || text[i] == '\r') {
      ++i;
      continue;
    }
    const size_t n = PrintableSequence(text.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace media
