// The frame hash's vector paths against the library's own: the same value
// for every length around the long loop's start and its blocks, from any
// alignment, and for a stream of pieces.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <memory>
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

TEST_P(PixelHashPaths, StreamWhatTheLibraryStreams) {
  if (!host::HasHashPath(GetParam())) GTEST_SKIP() << "this processor lacks the path's instructions";
  std::mt19937 rng(13);
  // A frame's record and its colours, sound of a frame, and pieces that
  // fill the library's buffer to either side of its end and its blocks.
  const size_t lengths[] = {16, 768, 2352, 1, 255, 256, 257, 0, 1024, 40000, 63, 64, 65, 16, 768, 5000};
  std::vector<std::vector<uint8_t>> pieces;
  std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t*)> state(XXH3_createState(), XXH3_freeState);
  XXH3_64bits_reset(state.get());
  for (int round = 0; round < 3; ++round)
    for (size_t n : lengths) {
      std::vector<uint8_t>& piece = pieces.emplace_back(n);
      for (uint8_t& b : piece) b = static_cast<uint8_t>(rng());
      XXH3_64bits_update(state.get(), piece.data(), piece.size());
      EXPECT_EQ(host::StreamHashWith(GetParam(), pieces), XXH3_64bits_digest(state.get())) << pieces.size() << " pieces";
    }
}

std::string PathName(const ::testing::TestParamInfo<HashPath>& info) {
  const char* const names[] = {"Base", "Avx2", "Avx512"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Paths, PixelHashPaths,
                         ::testing::Values(HashPath::kBase, HashPath::kAvx2, HashPath::kAvx512), PathName);

}  // namespace
