// The polygon walk both fillers share: two chains of edges from the top
// point, one backwards and one forwards through the points, stepped a row at
// a time with an integer error term. The fillers differ in which top point
// they start from, in what a chain carries beside its x and in the span.
#pragma once

#include <cstdint>

#include "figure/Figure.h"

namespace edgewalk {

constexpr int32_t kBottomRow = 199;
constexpr int32_t kNoTop = 32000;

// One chain's edge. Everything is held in 32 bits, which gives the 16-bit
// walk's results for points up to 32,767 apart and keeps points farther
// apart well defined.
struct Edge {
  int32_t cur, next;
  int32_t x, adx, step, dy, count, error;
};

// Of several points on the top row, the first or the last is the top.
enum class Top { kFirst, kLast };

template <class Chain, class SetUp>
[[gnu::always_inline]] inline void SetUpEdge(Chain& c, const ScreenPoint* points, SetUp& setUp) {
  const ScreenPoint& a = points[c.cur];
  const ScreenPoint& e = points[c.next];
  c.x = a.sx;
  int32_t yEnd = e.sy == a.sy ? a.sy + 1 : e.sy;  // a horizontal edge is given one row
  c.dy = yEnd - a.sy;
  c.count = c.dy;
  c.adx = e.sx - a.sx;
  c.step = 1;
  if (c.adx < 0) c.adx = -c.adx, c.step = -1;
  c.error = 0;
  setUp(c);
}

// Both chains start at the top point with error 0, so the top point's row
// always comes out empty.
[[gnu::always_inline]] inline void StepEdge(Edge& c) {
  // An edge is stepped again only when it has rows, so dy > 0 here.
  while (c.error < 0) c.x += c.step, c.error += c.dy;
  c.error -= c.adx;
}

// Walks points[0..last] from the top row down: `setUp(chain)` sets up what a
// Chain (an Edge and more) carries beside the edge, each time an edge begins;
// `row(y, back, fore)` comes once a row, above the screen too, until the
// edges run out for the last time or the walk passes row 199.
template <Top kTop, class Chain, class SetUp, class Row>
[[gnu::always_inline]] inline void Walk(const ScreenPoint* points, int16_t last, SetUp setUp, Row row) {
  if (last < 0) return;
  int32_t top = -1, topY = kNoTop;
  for (int32_t i = 0; i <= last; ++i) {
    const bool higher = kTop == Top::kLast ? points[i].sy <= topY : points[i].sy < topY;
    if (higher) topY = points[i].sy, top = i;
  }
  if (top < 0) return;

  Chain back{}, fore{};
  back.cur = top;
  back.next = top - 1 < 0 ? last : top - 1;
  SetUpEdge(back, points, setUp);
  fore.cur = top;
  fore.next = top + 1 > last ? 0 : top + 1;
  SetUpEdge(fore, points, setUp);
  int32_t edgesLeft = last;
  int32_t y = topY;
  if (y > kBottomRow) return;

  for (;;) {
    StepEdge(fore);
    if (--fore.count < 0) {
      if (--edgesLeft == 0) return;
      fore.cur = fore.next;
      fore.next = fore.cur + 1 > last ? 0 : fore.cur + 1;
      SetUpEdge(fore, points, setUp);
    }
    StepEdge(back);
    if (--back.count < 0) {
      if (--edgesLeft == 0) return;
      back.cur = back.next;
      back.next = back.cur - 1 < 0 ? last : back.cur - 1;
      SetUpEdge(back, points, setUp);
    }
    row(y, back, fore);
    if (++y > kBottomRow) return;
  }
}

}  // namespace edgewalk
