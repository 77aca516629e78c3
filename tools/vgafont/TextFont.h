// The glyphs of the text mode: an 8x16 console font of the system, arranged
// in code page 437 order for the adapter's character generator (at build
// time: see pc/VgaFont.h).
#pragma once

#include <string>
#include <vector>

namespace vgafont {

// Parses one PSF1 or PSF2 font of 8-pixel-wide glyphs (optionally
// gzip-compressed) into 256 glyphs of 16 rows (4096 bytes); false when
// unusable.
bool ParsePsfFont(const std::vector<uint8_t>& file, std::vector<uint8_t>& out);

}  // namespace vgafont
