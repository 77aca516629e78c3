// The data set compiled into the program is the one the recipe makes: a
// fresh build from assets/ gives the same files, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "BuiltinDataSet.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(BuiltinData, EqualsAFreshBuildOfTheAssets) {
  const test::TempDir temp("builtin-data");
  const fs::path out = temp / "set";
  std::string cmd = std::string(TANZHAUS_BINARY_DIR) + "/bin/tanzhaus-tool assets build " +
                    out.string() + " --assets " + TANZHAUS_SOURCE_DIR + "/assets";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  auto builtin = BuiltinDataSet();
  std::map<std::string, pc::FileBytes> fresh;
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    if (!e.is_regular_file()) continue;
    std::string name = fs::relative(e.path(), out).generic_string();
    std::replace(name.begin(), name.end(), '/', '\\');
    std::ifstream f(e.path(), std::ios::binary);
    fresh[pc::LowerAscii(name)] = std::make_shared<std::vector<uint8_t>>(
        std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  ASSERT_EQ(fresh.size(), builtin->Files().size());
  // The show's 30 files: three tunes, the figure, ten maps, seven pictures,
  // the title picture and three sprite frames.
  EXPECT_EQ(fresh.size(), 3u + 2 + 10 + 7 + 1 + 3);
  for (const auto& [name, bytes] : builtin->Files()) {
    auto it = fresh.find(name);
    ASSERT_NE(it, fresh.end()) << name;
    EXPECT_TRUE(*it->second == *bytes) << name;
  }
}

}  // namespace
