// Text and boxes in the adapter's own glyphs over 32-bit pixels, for what
// the host draws over or beside the show's picture (the overlay, the
// inspector), never into the adapter's memory.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

constexpr int kGlyphW = 8, kGlyphH = 16;

// Pixels of 0xAARRGGBB, `pitch` a row, w x h of them drawn into.
struct Canvas {
  uint32_t* pixels = nullptr;
  int pitch = 0, w = 0, h = 0;
  uint32_t* Row(int y) const { return pixels + static_cast<size_t>(y) * static_cast<size_t>(pitch); }
};

// A box, clipped to the canvas.
void FillBox(const Canvas& c, int x, int y, int w, int h, uint32_t colour);
// Text from x, y, each font pixel a square of `s`, in code page 437; a glyph
// that would cross `right` (or the canvas's edge) ends it, rows below the
// canvas are left out. Returns the x after the last glyph drawn.
int DrawText(const Canvas& c, int x, int y, int s, std::string_view text, uint32_t colour, int right = -1);

}  // namespace host
