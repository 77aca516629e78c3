/*
 * Fills a polygon with one colour, row by row, into the 320x200 image. From the topmost point two
 * chains walk the outline, one up and one down the point indices, and each row between their x
 * values is set. A finished chain takes its next edge until the edges or the rows run out.
 */
#include <cstring>

#include "figure/Figure.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kBottomRow = 199;
constexpr int32_t kRightColumn = 319;
constexpr int32_t kNoTop = 32000;

// The textured filler's edge walk without texture coordinates, in 32 bits.
struct Chain {
  int32_t cur, next;
  int32_t x, adx, step, dy, count, error;
};

void SetUpEdge(Chain& c, const ScreenPoint* points) {
  const ScreenPoint& a = points[c.cur];
  const ScreenPoint& e = points[c.next];
  c.x = a.sx;
  // A horizontal edge counts as one row: with dy 0 the loop in StepChain would never end.
  int32_t yEnd = e.sy == a.sy ? a.sy + 1 : e.sy;
  c.dy = yEnd - a.sy;
  c.count = c.dy;
  c.adx = e.sx - a.sx;
  c.step = 1;
  if (c.adx < 0) c.adx = -c.adx, c.step = -1;
  c.error = 0;
}

// Moves x by adx / dy on average: adx 5 over dy 2 gives 0, then 3, then 2 pixels.
inline void StepChain(Chain& c) {
  while (c.error < 0) c.x += c.step, c.error += c.dy;
  c.error -= c.adx;
}

}  // namespace

void FillFlat(const ScreenPoint* points, int16_t last, uint8_t colour) {
  if (ScreenBuffer == nullptr || last < 0) return;
  // Of several points on the top row the first one wins.
  int32_t top = -1, topY = kNoTop;
  for (int32_t i = 0; i <= last; ++i) {
    if (points[i].sy < topY) topY = points[i].sy, top = i;
  }
  if (top < 0) return;

  Chain back{}, fore{};
  back.cur = top;
  back.next = top - 1 < 0 ? last : top - 1;
  SetUpEdge(back, points);
  fore.cur = top;
  fore.next = top + 1 > last ? 0 : top + 1;
  SetUpEdge(fore, points);
  // Two of the last + 1 edges are already in use, so the chain that finishes as number `last` ends
  // the fill.
  int32_t edgesLeft = last;
  int32_t y = topY;
  if (y > kBottomRow) return;

  for (;;) {
    StepChain(fore);
    StepChain(back);
    if (--fore.count < 0) {
      if (--edgesLeft == 0) return;
      fore.cur = fore.next;
      fore.next = fore.cur + 1 > last ? 0 : fore.cur + 1;
      SetUpEdge(fore, points);
    }
    if (--back.count < 0) {
      if (--edgesLeft == 0) return;
      back.cur = back.next;
      back.next = back.cur - 1 < 0 ? last : back.cur - 1;
      SetUpEdge(back, points);
    }
    // Either chain may be the left one; the larger x is never filled, and
    // neither is column 319.
    if (fore.x != back.x) {
      int32_t lo = fore.x < back.x ? fore.x : back.x;
      int32_t hi = fore.x < back.x ? back.x : fore.x;
      // Rows above the image draw nothing, but the chains still step through them.
      if (hi >= 0 && lo <= kRightColumn && y >= 0) {
        int32_t right = hi >= kRightColumn ? kRightColumn : hi;
        int32_t column = lo < 0 ? 0 : lo;
        int32_t n = right - column;
        if (n > 0) std::memset(ScreenBuffer + y * kWidth + column, colour, static_cast<size_t>(n));
      }
    }
    if (++y > kBottomRow) return;
  }
}
