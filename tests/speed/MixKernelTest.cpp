// The card's vector mixing loop against the plain one: the same sums, bit for
// bit, over pitches around its limits, extreme samples and gains, and runs
// that do and do not fill its groups of eight.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <random>
#include <vector>

#include "pc/GusMix.h"

namespace {

using pc::gusmix::kReadAhead;

TEST(MixKernel, VectorLoopAddsWhatThePlainLoopAdds) {
  if (!pc::gusmix::HasVectorMix()) GTEST_SKIP() << "no vector loop on this processor";
  std::mt19937 rng(7);
  constexpr uint32_t kBytes = 1 << 16;
  std::vector<int8_t> noise(kBytes + kReadAhead), loud(kBytes + kReadAhead);
  for (uint32_t i = 0; i < kBytes; ++i) {
    noise[i] = static_cast<int8_t>(rng());
    loud[i] = (i / 3) % 2 ? int8_t{-128} : int8_t{127};  // the largest steps and |s|
  }
  const uint32_t incs[] = {0, 1, 205, 511, 1023, 1024, 1025, 1901, 2047, 2048, 2049, 4779, 65535};
  const int32_t gains[][2] = {{0, 32704}, {32704, 0}, {23170, 23170}, {32767, 32767}, {1, 3}, {-32767, 12345}};
  const uint32_t runs[] = {0, 1, 7, 8, 9, 15, 16, 17, 100, 588, 2048};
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
          pc::gusmix::MixRunPlain(ram.data(), pos, inc, g[0], g[1], plain.data(), run);
          pc::gusmix::MixRunVector(ram.data(), pos, inc, g[0], g[1], vector.data(), run);
          ASSERT_EQ(plain, vector) << "inc " << inc << ", gains " << g[0] << "/" << g[1] << ", run " << run
                                   << ", pos " << pos;
          ++cases;
        }
  EXPECT_GT(cases, 1000);
}

TEST(MixKernel, OutputClampsEverySumToSixteenBits) {
  // Lengths that do and do not fill the vector loop's groups.
  const int32_t sums[] = {0, 1, -1, 32767, 32768, -32768, -32769, 65535, -65536, INT32_MAX, INT32_MIN, 12345};
  for (size_t count : {0u, 1u, 7u, 8u, 9u, 23u}) {
    std::vector<int32_t> mix(count);
    for (size_t i = 0; i < count; ++i) mix[i] = sums[(i * 5) % std::size(sums)];
    std::vector<int16_t> out(count + 1, 77);
    pc::gusmix::ClampToPcm(mix.data(), out.data(), count);
    for (size_t i = 0; i < count; ++i)
      EXPECT_EQ(out[i], std::clamp(mix[i], -32768, 32767)) << "sum " << mix[i];
    EXPECT_EQ(out[count], 77);  // nothing past the end
  }
}

}  // namespace
