// The card's vector mixing loop against the plain one: the same sums, bit for
// bit, over pitches around its limits, extreme samples and gains, and runs
// that do and do not fill its groups of eight.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pc/GusMix.h"

namespace {

using pc::gusmix::kReadAhead;

using pc::gusmix::MixLoop;

class MixKernel : public ::testing::TestWithParam<MixLoop> {};

TEST_P(MixKernel, VectorLoopAddsWhatThePlainLoopAdds) {
  if (!pc::gusmix::HasMixLoop(GetParam())) GTEST_SKIP() << "this processor lacks the loop's instructions";
  std::mt19937 rng(7);
  constexpr uint32_t kBytes = 1 << 16;
  std::vector<int8_t> noise(kBytes + kReadAhead), loud(kBytes + kReadAhead);
  for (uint32_t i = 0; i < kBytes; ++i) {
    noise[i] = static_cast<int8_t>(rng());
    loud[i] = (i / 3) % 2 ? int8_t{-128} : int8_t{127};  // the largest steps and |s|
  }
  const uint32_t incs[] = {0, 1, 205, 511, 1023, 1024, 1025, 1901, 2047, 2048, 2049, 4779, 65535};
  const int32_t gains[][2] = {{0, 32704}, {32704, 0}, {23170, 23170}, {32767, 32767}, {1, 3}, {-32767, 12345}};
  const uint32_t runs[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 588, 2048};
  int cases = 0;
  for (const auto& ram : {noise, loud})
    for (uint32_t inc : incs)
      for (const auto& g : gains)
        for (uint32_t run : runs) {
          // A start whose last pair of the run still lies inside the memory.
          uint64_t span = (uint64_t{inc} * (run ? run - 1 : 0) >> 10) + 2;
          if (span >= kBytes) continue;
          auto pos = static_cast<uint32_t>(rng() % ((kBytes - span) << 10));
          std::vector<int32_t> plain(2 * size_t{run} + 2), vector;
          for (int32_t& v : plain) v = static_cast<int32_t>(rng() % 200001) - 100000;
          vector = plain;
          pc::gusmix::MixRunWith(MixLoop::kPlain, ram.data(), pos, inc, g[0], g[1], plain.data(),
                                 plain.data() + run + 1, run);
          pc::gusmix::MixRunWith(GetParam(), ram.data(), pos, inc, g[0], g[1], vector.data(),
                                 vector.data() + run + 1, run);
          // Also the sums just past each channel's run, which must stay.
          ASSERT_EQ(plain, vector) << "inc " << inc << ", gains " << g[0] << "/" << g[1] << ", run " << run
                                   << ", pos " << pos;
          ++cases;
        }
  EXPECT_GT(cases, 1000);
}

INSTANTIATE_TEST_SUITE_P(Loops, MixKernel, ::testing::Values(MixLoop::kSse41, MixLoop::kAvx2),
                         [](const ::testing::TestParamInfo<MixLoop>& p) {
                           return std::string(p.param == MixLoop::kAvx2 ? "Avx2" : "Sse41");
                         });

TEST(MixOutput, ClampsEverySumToSixteenBitsAndInterleaves) {
  // Lengths that do and do not fill the vector loop's groups.
  const int32_t sums[] = {0, 1, -1, 32767, 32768, -32768, -32769, 65535, -65536, INT32_MAX, INT32_MIN, 12345};
  for (size_t frames : {0u, 1u, 7u, 8u, 9u, 23u}) {
    std::vector<int32_t> left(frames), right(frames);
    for (size_t i = 0; i < frames; ++i) {
      left[i] = sums[(i * 5) % std::size(sums)];
      right[i] = sums[(i * 7 + 3) % std::size(sums)];
    }
    std::vector<int16_t> out(2 * frames + 1, 77);
    pc::gusmix::ClampToPcm(left.data(), right.data(), out.data(), frames);
    for (size_t i = 0; i < frames; ++i) {
      EXPECT_EQ(out[2 * i], std::clamp(left[i], -32768, 32767)) << "sum " << left[i];
      EXPECT_EQ(out[2 * i + 1], std::clamp(right[i], -32768, 32767)) << "sum " << right[i];
    }
    EXPECT_EQ(out[2 * frames], 77);  // nothing past the end
  }
}

}  // namespace
