// The glyphs of the text mode: an 8x16 console font that the system
// provides, arranged in code page 437 order for the adapter's character
// generator.
#pragma once

#include <string>
#include <vector>

namespace host {

// 256 glyphs of 16 rows (4096 bytes), or empty when no usable font is found.
// Looks in the system's console fonts (PSF, optionally gzip-compressed).
std::vector<uint8_t> LoadTextFont();
// Parses one PSF1 or PSF2 font of 8-pixel-wide glyphs; false when unusable.
bool ParsePsfFont(const std::vector<uint8_t>& file, std::vector<uint8_t>& out);

}  // namespace host
