/*
 * Paints filled rectangles and magnified bitmap text into the 32-bit pixels a Canvas points at,
 * writing over what was there without blending.
 */
#include "host/Glyphs.h"

#include <algorithm>

#include "pc/VgaFont.h"

namespace host {

void FillBox(const Canvas& c, int x, int y, int w, int h, uint32_t colour) {
  int x0 = std::max(0, x), y0 = std::max(0, y);
  int x1 = std::min(c.w, x + w), y1 = std::min(c.h, y + h);
  for (int r = y0; r < y1; ++r) std::fill(c.Row(r) + x0, c.Row(r) + x1, colour);
}

int DrawText(const Canvas& c, int x, int y, int s, std::string_view text, uint32_t colour, int right) {
  right = right < 0 ? c.w : std::min(right, c.w);
  // Only the right and lower edges are tested below, so a start left of or above the canvas draws
  // nothing.
  if (x < 0 || y < 0) return x;
  for (unsigned char ch : text) {
    if (x + kGlyphW * s > right) break;
    // Sixteen bytes a character, one a row, bit 0x80 leftmost: 'A' (65) starts at byte 1040.
    const uint8_t* glyph = pc::kVgaFont + size_t(ch) * kGlyphH;
    for (int gy = 0; gy < kGlyphH; ++gy) {
      if (glyph[gy] == 0) continue;
      for (int r = 0; r < s; ++r) {
        int py = y + gy * s + r;
        if (py >= c.h) break;
        uint32_t* row = c.Row(py) + x;
        for (int gx = 0; gx < kGlyphW; ++gx)
          if (glyph[gy] & (0x80 >> gx)) std::fill_n(row + gx * s, s, colour);
      }
    }
    x += kGlyphW * s;
  }
  return x;
}

}  // namespace host
