// The 16-colour scan-out's vector loops against the plain one: the same
// pixels for any planes, counts that do and do not fill their groups, and
// palettes that do and do not show colour c as entry c.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "pc/PlanarScan.h"

namespace {

using pc::planarscan::ScanLoop;

class PlanarScanKernel : public ::testing::TestWithParam<ScanLoop> {};

TEST_P(PlanarScanKernel, VectorLoopShowsWhatThePlainLoopShows) {
  if (!pc::planarscan::HasScanLoop(GetParam())) GTEST_SKIP() << "this processor lacks the loop's instructions";
  std::mt19937 rng(3);
  std::vector<uint8_t> cells(4 * 100);
  for (uint8_t& b : cells) b = static_cast<uint8_t>(rng());
  uint8_t identity[16], shuffled[16], bright[16];
  std::iota(identity, identity + 16, 0);
  std::iota(shuffled, shuffled + 16, 0);
  std::shuffle(shuffled, shuffled + 16, rng);
  for (int i = 0; i < 16; ++i) bright[i] = static_cast<uint8_t>(0x30 | (i * 7 % 64));
  for (const uint8_t* lut : {identity, shuffled, bright})
    for (int count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 79, 80, 100})
      for (int from : {0, 1, 3}) {
        if (from + count > 100) continue;
        std::vector<uint8_t> plain(8 * 101, 0xEE), vector(8 * 101, 0xEE);
        pc::planarscan::ScanCellsWith(ScanLoop::kPlain, cells.data() + 4 * from, count, lut, plain.data());
        pc::planarscan::ScanCellsWith(GetParam(), cells.data() + 4 * from, count, lut, vector.data());
        // Also the bytes past the row, which must stay.
        ASSERT_EQ(plain, vector) << count << " cells from " << from;
      }
}

// The plain loop itself, on one cell: pixel i is bit (7 - i) of each plane.
TEST(PlanarScanKernel, PlainLoopPutsThePlanesBitsTogether) {
  const uint8_t cell[4] = {0b10000001, 0b01000001, 0b00100001, 0b00010001};
  uint8_t lut[16];
  std::iota(lut, lut + 16, 0);
  uint8_t out[8];
  pc::planarscan::ScanCellsWith(ScanLoop::kPlain, cell, 1, lut, out);
  const uint8_t want[8] = {1, 2, 4, 8, 0, 0, 0, 15};
  EXPECT_EQ(0, std::memcmp(out, want, 8));
}

std::string LoopName(const ::testing::TestParamInfo<ScanLoop>& info) {
  return info.param == ScanLoop::kSsse3 ? "Ssse3" : "Avx2";
}

INSTANTIATE_TEST_SUITE_P(Loops, PlanarScanKernel, ::testing::Values(ScanLoop::kSsse3, ScanLoop::kAvx2), LoopName);

}  // namespace
