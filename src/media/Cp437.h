// Code page 437, the PC's character set: which character each byte shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace media {

// The character that byte `c` shows on a PC's screen, as a Unicode code
// point (the control codes below 20h and 7Fh show their graphic symbols).
char32_t Cp437ToUnicode(uint8_t c);

// Text in code page 437 as UTF-8, for terminals and documents: bytes below
// 80h are taken as ASCII (a tab or a line end stays one).
std::string Cp437ToUtf8(std::string_view text);

}  // namespace media
