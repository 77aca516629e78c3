// The character generator of the adapter: 256 glyphs of 8×16 pixels in code
// page 437 order, made at build time from a console font (tanzhaus-vgafont).
#pragma once

#include <cstdint>

namespace pc {

extern const uint8_t kVgaFont[4096];

}  // namespace pc
