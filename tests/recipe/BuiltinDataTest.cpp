// The data set compiled into the program is the one the recipe makes: a
// fresh build from assets/ gives the same files, byte for byte; and so does
// the tool with no source tree, from the copy of the sources it holds, which
// `assets new` writes out as they stand in assets/.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "BuiltinDataSet.h"
#include "support/Command.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kTool = (fs::path(TANZHAUS_BINARY_DIR) / "bin" / "tanzhaus-tool").string();

// Every file under `dir` by its path there, "/" between folders.
std::map<std::string, std::string> FilesUnder(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    files[fs::relative(e.path(), dir).generic_string()] =
        std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  return files;
}

void ExpectTheBuiltinSet(const fs::path& out) {
  auto builtin = BuiltinDataSet();
  std::map<std::string, std::string> fresh;
  for (auto& [name, bytes] : FilesUnder(out)) {
    std::string dos = name;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    fresh[pc::LowerAscii(dos)] = bytes;
  }
  ASSERT_EQ(fresh.size(), builtin->Files().size());
  // The show's 26 files: three tunes, the figure, ten maps, seven pictures,
  // the title picture and three sprite frames.
  EXPECT_EQ(fresh.size(), 3u + 2 + 10 + 7 + 1 + 3);
  for (const auto& [name, bytes] : builtin->Files()) {
    auto it = fresh.find(name);
    ASSERT_NE(it, fresh.end()) << name;
    EXPECT_TRUE(it->second == std::string(bytes->begin(), bytes->end())) << name;
  }
}

TEST(BuiltinData, EqualsAFreshBuildOfTheAssets) {
  const test::TempDir temp("builtin-data");
  test::CommandResult r = test::RunCommand(
      kTool, {"assets", "build", "set", "--assets", std::string(TANZHAUS_SOURCE_DIR) + "/assets"}, temp.Path());
  ASSERT_EQ(r.status, 0) << r.stderrText;
  ExpectTheBuiltinSet(temp / "set");
}

// Installed, the tool has no source tree: its own copy of the sources is
// assets/ file for file, and builds the same data set in a folder where
// nothing else is, leaving no temporary folder behind.
TEST(BuiltinData, TheToolsOwnSourcesAreTheAssetsAndBuildTheSet) {
  const test::TempDir temp("builtin-sources");
  const fs::path scratch = temp / "tmp";
  fs::create_directories(scratch);
  fs::create_directories(temp / "empty");
  const char* held = getenv("TMPDIR");
  const std::string before = held ? held : "";
  setenv("TMPDIR", scratch.c_str(), 1);
  test::CommandResult built = test::RunCommand(kTool, {"assets", "build", "set"}, temp / "empty");
  test::CommandResult copied = test::RunCommand(kTool, {"assets", "new", "sources"}, temp / "empty");
  held ? setenv("TMPDIR", before.c_str(), 1) : unsetenv("TMPDIR");
  ASSERT_EQ(built.status, 0) << built.stderrText;
  ExpectTheBuiltinSet(temp / "empty" / "set");
  EXPECT_TRUE(fs::is_empty(scratch));

  ASSERT_EQ(copied.status, 0) << copied.stderrText;
  const auto assets = FilesUnder(fs::path(TANZHAUS_SOURCE_DIR) / "assets");
  EXPECT_EQ(copied.stdoutText, "sources: the show's sources, " + std::to_string(assets.size()) + " files\n");
  EXPECT_TRUE(FilesUnder(temp / "empty" / "sources") == assets);
}

}  // namespace
