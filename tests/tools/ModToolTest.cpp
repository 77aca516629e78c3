// `tanzhaus-tool mod`: the exact trace format, the render and the refusals.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/PlayerHarness.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kTool = fs::path(TANZHAUS_BINARY_DIR) / "bin" / "tanzhaus-tool";

struct Result {
  int status = -1;
  std::string out;
};

Result RunTool(const std::string& args) {
  Result r;
  std::string command = kTool.string() + " " + args + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class ModTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kTool)) GTEST_SKIP() << "tanzhaus-tool is not built";
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return (dir / name).string();
  }
  const test::TempDir temp{"mod-tool"};
  const fs::path dir = temp.Path();
};

TEST_F(ModTool, TracePrintsTicksWritesFlagsAndDivisors) {
  modfixture::Mod mod;
  mod.samples.push_back(harness::MakeSample(100, 0, 20));
  mod.At(0, 1, 2) = {428, 1, 0xF, 0x7D};  // a beat and a tempo
  mod.At(0, 1, 3) = {0, 0, 8, 0};
  std::string file = Write("t.mod", mod.Bytes());
  Result r = RunTool("mod trace " + file + " --ticks 7");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "tick 1\ntick 2\ntick 3\ntick 4\ntick 5\ntick 6\n"
            "w16 02 0A 0000\nw16 02 0B 6000\nw16 02 02 0000\nw16 02 03 6000\n"
            "w16 02 04 0001\nw16 02 05 2800\n"
            "divisor 24245\n"
            "w16 02 01 00CE\n"
            "w8 02 06 7F\nw8 02 09 00\nw8 02 07 00\nw8 02 08 D4\nw8 02 0D 00\n"
            "beat\n"
            "w8 02 00 03\n"
            "w16 02 0A 0000\nw16 02 0B 6000\nw16 02 02 0000\nw16 02 03 6000\n"
            "w16 02 04 0001\nw16 02 05 2800\n"
            "w8 02 00 00\n"
            "cue\n"
            "tick 7\n");
}

TEST_F(ModTool, RenderWritesTheCardsOutput) {
  modfixture::Mod mod;
  mod.samples.push_back(harness::MakeSample(2000, 60, 64));
  mod.samples.back().loopWords = 1000;
  mod.At(0, 1, 1) = {428, 1, 0, 0};
  std::string file = Write("r.mod", mod.Bytes());
  std::string wav = (dir / "r.wav").string();
  Result r = RunTool("mod render " + file + " " + wav + " --seconds 2");
  ASSERT_EQ(r.status, 0) << r.out;
  std::ifstream in(wav, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 44u);
  uint32_t rate = bytes[24] | bytes[25] << 8 | bytes[26] << 16 | uint32_t{bytes[27]} << 24;
  EXPECT_EQ(rate, 41160u);
  EXPECT_EQ(bytes.size() - 44, 2u * 41160 * 4);
  // The note starts on the sixth tick, about 0.1 s in, and then sounds.
  auto left = [&](size_t frame) {
    return static_cast<int16_t>(bytes[44 + frame * 4] | bytes[45 + frame * 4] << 8);
  };
  EXPECT_EQ(left(2000), 0);
  EXPECT_GT(left(41160), 1000);
}

TEST_F(ModTool, CommandsExplainWhatTheyRefuse) {
  modfixture::Mod six;
  six.signature = "6CHN";
  six.At(0, 1, 1) = {};
  std::string sixFile = Write("six.mod", six.Bytes());
  std::string junk = Write("junk.mod", std::vector<uint8_t>(2000, 0x41));
  struct Case {
    std::string args;
    std::string message;
  };
  for (const Case& c : {Case{"mod info " + sixFile, "refused: six-channel tunes (6CHN) are not played"},
                        Case{"mod trace " + junk, "not a MOD file"},
                        Case{"mod render " + (dir / "none.mod").string() + " x.wav", "cannot open"}}) {
    SCOPED_TRACE(c.args);
    Result r = RunTool(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  }
}

}  // namespace
