// The textured filler's vector span loops against the plain one: the same
// bytes for spans of every length, map and step, inside and outside the
// range the vector lanes take, for whole faces inside and across the
// screen's borders, and the span step's reciprocals against the division.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "figure/Figure.h"
#include "figure/TexturedSpans.h"
#include "pc/Program.h"

namespace {

using spans::SpanLoop;

class TexturedSpans : public ::testing::TestWithParam<SpanLoop> {
 protected:
  void SetUp() override {
    if (!spans::HasSpanLoop(GetParam())) GTEST_SKIP() << "this processor lacks the loop's instructions";
  }
};

TEST_P(TexturedSpans, DrawWhatThePlainLoopDraws) {
  std::mt19937 rng(5);
  std::vector<uint8_t> texels(0x10000);
  for (uint8_t& t : texels) t = static_cast<uint8_t>(rng());
  constexpr int32_t kLongest = 400;
  std::vector<uint8_t> plain(kLongest + 8), vector(kLongest + 8);
  const int32_t lengths[] = {1, 2, 7, 8, 9, 15, 16, 17, 23, 24, 31, 32, 33, 100, 319, kLongest};
  // Steps of the maps stretched over a face, shrunk into it, turned, and
  // far out of the lanes' range; starts near the segment's end, where the
  // window and the address wrap.
  const int32_t steps[] = {0, 1, 37, 100, 255, 256, 300, 1024, -1, -90, -256, 70000, -70000};
  auto same = [&](uint32_t base, uint32_t rowShift, uint32_t u, uint32_t v, int32_t du, int32_t dv, int32_t n) {
    std::fill(plain.begin(), plain.end(), 0xEE);
    std::fill(vector.begin(), vector.end(), 0xEE);
    spans::DrawSpanWith(SpanLoop::kPlain, plain.data(), texels.data(), base, rowShift, u, v,
                        static_cast<uint32_t>(du), static_cast<uint32_t>(dv), n);
    spans::DrawSpanWith(GetParam(), vector.data(), texels.data(), base, rowShift, u, v, static_cast<uint32_t>(du),
                        static_cast<uint32_t>(dv), n);
    // Also the bytes after the repeated last pixel, which must stay.
    return plain == vector;
  };
  // Spans that start or end right at either side of the lanes' range.
  for (int32_t n : {2, 9, 17})
    for (int32_t d : {1, -1, 256, -256})
      for (int64_t edge : {-1, 0, 0xFFFF, 0x10000})
        for (bool atEnd : {false, true}) {
          const auto u = static_cast<uint32_t>(atEnd ? edge - int64_t{n - 1} * d : edge);
          EXPECT_TRUE(same(0x1234, 1, u, 0x300, d, 0, n)) << "u " << int32_t(u) << ", du " << d << ", n " << n;
          EXPECT_TRUE(same(0x1234, 2, 0x300, u, 0, d, n)) << "v " << int32_t(u) << ", dv " << d << ", n " << n;
        }
  int cases = 0;
  for (int32_t n : lengths)
    for (int32_t du : steps)
      for (int32_t dv : {0, 3, -17, 256, 1000}) {
        const uint32_t rowShift = 1 + static_cast<uint32_t>(rng() % 4);
        const uint32_t base = cases % 3 == 0 ? 0xFFF0u + static_cast<uint32_t>(rng() % 16)
                                             : static_cast<uint32_t>(rng() % 0x10000);
        // Inside 0..65535, where the lanes hold, near either end of it (and
        // past them within the span), and anywhere.
        auto start = [&](int regime) {
          switch (regime % 6) {
            case 0: return static_cast<uint32_t>(rng() % 0x8000);
            case 4: return static_cast<uint32_t>(rng() % 16);
            case 1: return 0xFF00u + static_cast<uint32_t>(rng() % 0x100);
            case 2: return static_cast<uint32_t>(-1 - static_cast<int32_t>(rng() % 4));
            case 3: return 0x10000u + static_cast<uint32_t>(rng() % 0x100);
            default: return static_cast<uint32_t>(rng());
          }
        };
        const uint32_t u = start(cases % 5 == 0 ? 1 + cases / 5 : 0);
        const uint32_t v = start(cases % 3 == 0 ? 1 + cases / 3 : 0);
        ASSERT_TRUE(same(base, rowShift, u, v, du, dv, n))
            << "n " << n << ", base " << base << ", shift " << rowShift << ", u " << u << ", v " << v << ", du " << du
            << ", dv " << dv;
        ++cases;
      }
  EXPECT_GT(cases, 1000);
}

TEST_P(TexturedSpans, FillWholeFacesAsThePlainLoopDoes) {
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
  std::vector<uint8_t> vector(64000 + 64), plain(64000 + 64);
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
    std::fill(vector.begin(), vector.end(), 0);
    std::fill(plain.begin(), plain.end(), 0);
    ScreenBuffer = vector.data();
    spans::FillTexturedWith(GetParam(), q, 3, texture);
    ScreenBuffer = plain.data();
    spans::FillTexturedWith(SpanLoop::kPlain, q, 3, texture);
    ASSERT_EQ(vector, plain) << "round " << round << ": (" << q[0].sx << "," << q[0].sy << ") (" << q[1].sx
                             << "," << q[1].sy << ") (" << q[2].sx << "," << q[2].sy << ") (" << q[3].sx << ","
                             << q[3].sy << ") texture " << int{texture};
  }
  ScreenBuffer = nullptr;
  TextureBuffer = nullptr;
  TextureTable.fill(TextureEntry{});
}

INSTANTIATE_TEST_SUITE_P(Loops, TexturedSpans, ::testing::Values(SpanLoop::kSse2, SpanLoop::kSsse3),
                         [](const ::testing::TestParamInfo<SpanLoop>& p) {
                           return std::string(p.param == SpanLoop::kSsse3 ? "Ssse3" : "Sse2");
                         });

TEST(TexturedSpanStep, DividesAsTheCheckedDivisionDoes) {
  std::mt19937 rng(3);
  const int64_t edges[] = {0, 1, -1, 255, -256, (1 << 22) - 1, -((1 << 22) - 1), 1 << 22, -(1 << 22),
                           INT32_MAX, INT32_MIN, int64_t{1} << 40};
  const int32_t widths[] = {1, -1, 2, 3, 7, 319, 320, 1023, 1024, -1024, 1025, -1025, 4000, 65536};
  for (int64_t d : edges)
    for (int32_t w : widths) EXPECT_EQ(spans::SpanStep(d, w), pc::Divide<int32_t>(d, w)) << d << " / " << w;
  // The reciprocals' whole domain, sampled.
  for (int i = 0; i < 200000; ++i) {
    const int64_t d = static_cast<int64_t>(rng() % (1u << 23)) - (1 << 22);
    const int32_t w = static_cast<int32_t>(rng() % 2049) - 1024;
    if (w == 0) continue;
    ASSERT_EQ(spans::SpanStep(d, w), pc::Divide<int32_t>(d, w)) << d << " / " << w;
  }
}

}  // namespace
