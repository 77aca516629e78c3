// The frame hash's vector paths against the library's own (the cases are
// support/HashPathCases.h; the wasm path's run in the web build's tests).
#include <gtest/gtest.h>

#include <string>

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

std::string PathName(const ::testing::TestParamInfo<HashPath>& info) {
  const char* const names[] = {"Base", "Avx2", "Avx512"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Paths, PixelHashPaths,
                         ::testing::Values(HashPath::kBase, HashPath::kAvx2, HashPath::kAvx512), PathName);

}  // namespace
