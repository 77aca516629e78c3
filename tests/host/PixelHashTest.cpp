// The frame hash's vector paths against the library's own: the same value
// for every length around the long loop's start and its blocks, from any
// alignment.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <random>
#include <vector>

#include "host/Hashes.h"

namespace {

using host::HashPath;

class PixelHashPaths : public ::testing::TestWithParam<HashPath> {};

TEST_P(PixelHashPaths, HashWhatTheLibraryHashes) {
  if (!host::HasHashPath(GetParam())) GTEST_SKIP() << "this processor lacks the path's instructions";
  std::mt19937 rng(11);
  std::vector<uint8_t> bytes((1 << 20) + 64);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  // Short lengths, the long loop's first, one block of 1,024 and its
  // neighbours, the show's pictures (320x200, 640x350, 640x480) and more.
  const size_t lengths[] = {0, 1, 17, 240, 241, 255, 256, 1023, 1024, 1025, 1087, 64000, 224000, 307200, 1 << 20};
  for (size_t offset : {0, 1, 7})
    for (size_t n : lengths) {
      const uint8_t* p = bytes.data() + offset;
      EXPECT_EQ(host::PixelHashWith(GetParam(), p, n), XXH3_64bits(p, n)) << n << " bytes at +" << offset;
      EXPECT_EQ(host::PixelHash(p, n), XXH3_64bits(p, n)) << n << " bytes at +" << offset;
    }
}

std::string PathName(const ::testing::TestParamInfo<HashPath>& info) {
  const char* const names[] = {"Base", "Avx2", "Avx512"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Paths, PixelHashPaths,
                         ::testing::Values(HashPath::kBase, HashPath::kAvx2, HashPath::kAvx512), PathName);

}  // namespace
