// The frame hash's vector paths against the library's own (the cases are
// support/HashPathCases.h; the wasm path's run in the web build's tests),
// and the streams of pieces on the AVX2 path against the library's update.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/Hashes.h"
#include "support/HashPathCases.h"

namespace {

using host::HashPath;

class PixelHashPaths : public ::testing::TestWithParam<HashPath> {};

TEST_P(PixelHashPaths, HashWhatTheLibraryHashes) {
  if (!host::HasHashPath(GetParam())) GTEST_SKIP() << "this processor lacks the path's instructions";
  std::string differs;
  EXPECT_GT(test::CompareWithTheLibraryHash(GetParam(), differs), 0) << differs;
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
