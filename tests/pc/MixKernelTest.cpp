// The card's vector mixing loops against the plain one (the cases are
// support/MixLoopCases.h; the wasm loop's run in the web build's tests), and
// the clamp to 16 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>
#include <vector>

#include "pc/GusMix.h"
#include "support/MixLoopCases.h"

namespace {

using pc::gusmix::MixLoop;

class MixKernel : public ::testing::TestWithParam<MixLoop> {};

TEST_P(MixKernel, VectorLoopAddsWhatThePlainLoopAdds) {
  if (!pc::gusmix::HasMixLoop(GetParam())) GTEST_SKIP() << "this processor lacks the loop's instructions";
  std::string differs;
  int cases = test::CompareWithThePlainMixLoop(GetParam(), differs);
  ASSERT_GE(cases, 0) << differs;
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
