#include <cstring>

#include "figure/EdgeWalk.h"
#include "figure/Figure.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kRightColumn = 319;

}  // namespace

void FillFlat(const ScreenPoint* points, int16_t last, uint8_t colour) {
  uint8_t* const image = ScreenBuffer;
  if (image == nullptr) return;
  // Of several points on the top row the first one wins; the chains carry
  // nothing but their x.
  edgewalk::Walk<edgewalk::Top::kFirst, edgewalk::Edge>(
      points, last, [](edgewalk::Edge&) {},
      [image, colour](int32_t y, const edgewalk::Edge& back, const edgewalk::Edge& fore) {
        // Either chain may be the left one; the larger x is never filled,
        // and neither is column 319.
        if (fore.x == back.x) return;
        const int32_t lo = fore.x < back.x ? fore.x : back.x;
        const int32_t hi = fore.x < back.x ? back.x : fore.x;
        if (hi < 0 || lo > kRightColumn || y < 0) return;
        const int32_t right = hi >= kRightColumn ? kRightColumn : hi;
        const int32_t column = lo < 0 ? 0 : lo;
        const int32_t n = right - column;
        if (n > 0) std::memset(image + y * kWidth + column, colour, static_cast<size_t>(n));
      });
}
