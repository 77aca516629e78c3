// The textured filler's fast spans against the plain per-pixel walk it
// replaces: random faces of every size, inside and across the screen's
// borders, on maps of every size class, give the same image byte for byte.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "figure/Figure.h"

namespace {

// The filler as a plain loop: 64-bit span divisions, one texel a pixel.
void PlainFillTextured(const ScreenPoint* points, int16_t last, uint8_t texture, uint8_t* image,
                       const uint8_t* texels) {
  struct Chain {
    int32_t cur, next, x, adx, step, dy, count, error, u, v, du, dv;
  };
  const TextureEntry& map = TextureTable[texture];
  const uint32_t sizeClass = map.sizeClass & 3u;
  const TexCoord* corners = CornerTable[sizeClass];
  auto setUp = [&](Chain& c) {
    const ScreenPoint& a = points[c.cur];
    const ScreenPoint& e = points[c.next];
    c.x = a.sx;
    int32_t yEnd = e.sy == a.sy ? a.sy + 1 : e.sy;
    c.dy = yEnd - a.sy;
    c.count = c.dy;
    c.adx = e.sx - a.sx;
    c.step = c.adx < 0 ? -1 : 1;
    if (c.adx < 0) c.adx = -c.adx;
    c.error = 0;
    const TexCoord& ta = corners[c.cur & 3];
    const TexCoord& te = corners[c.next & 3];
    c.du = static_cast<int32_t>(int64_t{te.u - ta.u} * 256 / c.dy);
    c.dv = static_cast<int32_t>(int64_t{te.v - ta.v} * 256 / c.dy);
    c.u = ta.u * 256;
    c.v = ta.v * 256;
  };
  auto stepChain = [](Chain& c) {
    while (c.error < 0) c.x += c.step, c.error += c.dy;
    c.error -= c.adx;
  };
  int32_t top = -1, topY = 32000;
  for (int32_t i = 0; i <= last; ++i)
    if (points[i].sy <= topY) topY = points[i].sy, top = i;
  if (top < 0) return;
  Chain back{}, fore{};
  back.cur = fore.cur = top;
  back.next = top - 1 < 0 ? last : top - 1;
  fore.next = top + 1 > last ? 0 : top + 1;
  setUp(back);
  setUp(fore);
  int32_t edgesLeft = last, y = topY;
  if (y > 199) return;
  for (;;) {
    stepChain(fore);
    if (--fore.count < 0) {
      if (--edgesLeft == 0) return;
      fore.cur = fore.next;
      fore.next = fore.cur + 1 > last ? 0 : fore.cur + 1;
      setUp(fore);
    }
    stepChain(back);
    if (--back.count < 0) {
      if (--edgesLeft == 0) return;
      back.cur = back.next;
      back.next = back.cur - 1 < 0 ? last : back.cur - 1;
      setUp(back);
    }
    const int32_t xl = back.x, xr = fore.x;
    if (xr != xl && xr >= 0 && xl <= 319) {
      if (y >= 0) {
        const int32_t right = xr >= 320 ? 319 : xr;
        int32_t n = right - xl, width = xr - xl;
        const auto du = static_cast<int32_t>((int64_t{fore.u} - back.u) / width);
        const auto dv = static_cast<int32_t>((int64_t{fore.v} - back.v) / width);
        int32_t u = back.u, v = back.v, column = xl;
        while (column < 0) u += du, v += dv, ++column, --n;
        if (n > 0) {
          uint8_t texel = 0;
          for (int32_t i = 0; i < n; ++i, ++column) {
            uint32_t at = map.offset + static_cast<uint32_t>(u >> 8) +
                          ((static_cast<uint32_t>(v) & ~0xFFu) >> (sizeClass + 1));
            texel = texels[at & 0xFFFF];
            image[y * 320 + column] = texel;
            u += du;
            v += dv;
          }
          image[y * 320 + column] = texel;
        }
      }
      fore.u += fore.du, fore.v += fore.dv;
      back.u += back.du, back.v += back.dv;
    }
    if (++y > 199) return;
  }
}

TEST(TexturedSpans, FastFillerDrawsWhatThePlainWalkDraws) {
  std::mt19937 rng(12);
  std::vector<uint8_t> texels(0x10000);
  for (uint8_t& t : texels) t = static_cast<uint8_t>(rng());
  TextureTable.fill(TextureEntry{});
  // Maps of the four sizes, one of them ending right at the segment's end,
  // where a sample's address wraps.
  TextureTable[0] = TextureEntry{0, 0};
  TextureTable[1] = TextureEntry{1, 0x4000};
  TextureTable[2] = TextureEntry{2, 0x5000};
  TextureTable[3] = TextureEntry{3, 0xFF00};
  TextureBuffer = texels.data();
  std::vector<uint8_t> fast(64000 + 64), plain(64000 + 64);
  ScreenBuffer = fast.data();
  // Faces from a pixel wide to far larger than the screen.
  const int spreads[] = {3, 12, 40, 150, 400, 2000};
  for (int round = 0; round < 3000; ++round) {
    int spread = spreads[round % 6];
    int cx = static_cast<int>(rng() % 480) - 80, cy = static_cast<int>(rng() % 360) - 80;
    ScreenPoint q[4];
    for (ScreenPoint& p : q) {
      p.sx = static_cast<int16_t>(cx + static_cast<int>(rng() % (2 * spread + 1)) - spread);
      p.sy = static_cast<int16_t>(cy + static_cast<int>(rng() % (2 * spread + 1)) - spread);
    }
    auto texture = static_cast<uint8_t>(round % 4);
    std::fill(fast.begin(), fast.end(), 0);
    std::fill(plain.begin(), plain.end(), 0);
    FillTextured(q, 3, texture);
    PlainFillTextured(q, 3, texture, plain.data(), texels.data());
    ASSERT_EQ(fast, plain) << "round " << round << ": (" << q[0].sx << "," << q[0].sy << ") (" << q[1].sx
                           << "," << q[1].sy << ") (" << q[2].sx << "," << q[2].sy << ") (" << q[3].sx << ","
                           << q[3].sy << ") texture " << int{texture};
  }
  ScreenBuffer = nullptr;
  TextureBuffer = nullptr;
  TextureTable.fill(TextureEntry{});
}

}  // namespace
