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

// TANZHAUS_BINARY_DIR is a macro from the build and must expand to a string.
const fs::path kTool = fs::path(TANZHAUS_BINARY_DIR) / "bin" / "tanzhaus-tool";

struct Result {
  // Stays -1 if the command could not be started or did not exit normally, so it matches none of
  // the statuses the tests expect.
  int status = -1;
  std::string out;
};

// Goes through the shell, which splits `args` at blanks: file paths are put in unquoted and must
// hold no blanks or shell characters. Standard error is merged into `out`, so a test that compares
// the whole text also notices a stray message.
Result RunTool(const std::string& args) {
  Result r;
  std::string command = kTool.string() + " " + args + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // The pipe has been read to its end by now, so the tool cannot be stuck on a full one while
  // pclose waits for it. pclose returns a wait status, not the exit code: an exit with 1 typically
  // arrives as 256.
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class ModTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test's body from running, so a build without the tool reports
    // skipped tests instead of failures.
    if (!fs::exists(kTool)) GTEST_SKIP() << "tanzhaus-tool is not built";
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // tool is given the path.
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return (dir / name).string();
  }
  // Must stay declared before `dir`, which is initialised from it. Each test has its own fixture
  // object and so its own folder.
  const test::TempDir temp{"mod-tool"};
  const fs::path dir = temp.Path();
};

TEST_F(ModTool, TracePrintsTicksWritesFlagsAndDivisors) {
  modfixture::Mod mod;
  mod.samples.push_back(harness::MakeSample(100, 0, 20));
  mod.At(0, 1, 2) = {428, 1, 0xF, 0x7D};  // a beat and a tempo
  // On the same row as the note above; this cell has no note and accounts for the `cue` line.
  mod.At(0, 1, 3) = {0, 0, 8, 0};
  std::string file = Write("t.mod", mod.Bytes());
  Result r = RunTool("mod trace " + file + " --ticks 7");
  EXPECT_EQ(r.status, 0);
  // The row is played on the sixth tick, so the five before it print nothing but their own line.
  // The order of the lines is part of the format under test.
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

TEST_F(ModTool, RenderWritesTheSoundAsHeardOrTheCardsOwnStream) {
  modfixture::Mod mod;
  mod.samples.push_back(harness::MakeSample(2000, 60, 64));
  // 1,000 words are 2,000 bytes, so the loop covers the whole sample.
  mod.samples.back().loopWords = 1000;
  mod.At(0, 1, 1) = {428, 1, 0, 0};
  std::string file = Write("r.mod", mod.Bytes());
  std::string wav = (dir / "r.wav").string();
  for (uint32_t rate : {48000u, 41160u}) {
    SCOPED_TRACE(rate);
    // Both rounds write to the same path, so the second finds the first one's file there.
    Result r = RunTool("mod render " + file + " " + wav + " --seconds 2 -y" + (rate == 41160 ? " --card-rate" : ""));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, wav + ": 2.00 s of sound, " + std::to_string(2 * rate) + " frames at " + std::to_string(rate) +
                         " Hz\n");
    std::ifstream in(wav, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Guards the header reads below, and the subtraction of 44, which would wrap round on a
    // shorter file.
    ASSERT_GE(bytes.size(), 44u);
    // The header holds the rate in bytes 24 to 27, lowest first: 41160 is C8 A0 00 00.
    EXPECT_EQ(bytes[24] | bytes[25] << 8 | bytes[26] << 16 | uint32_t{bytes[27]} << 24, rate);
    // Two seconds of frames of 4 bytes, two channels of 16 bits: 384,000 bytes at 48000 Hz and
    // 329,280 at 41160 Hz.
    EXPECT_EQ(bytes.size() - 44, 2u * rate * 4);
    // The note starts on the sixth tick, about 0.1 s in, and then sounds; at
    // the card's rate the looped constant stays one level through the four
    // wraps of the last second.
    auto left = [&](size_t frame) {
      return static_cast<int16_t>(bytes[44 + frame * 4] | bytes[45 + frame * 4] << 8);
    };
    // A twentieth of a second in, frame 2400 at 48000 Hz, is still ahead of the first note.
    EXPECT_EQ(left(rate / 20), 0);
    EXPECT_GT(left(rate), 1000);
    if (rate == 41160) {
      int changes = 0;
      for (size_t i = rate; i < 2 * rate; ++i) changes += left(i) != left(rate);
      EXPECT_EQ(changes, 0);
    }
  }
}

TEST_F(ModTool, InfoNamesThePositionsThatPlay) {
  struct Case {
    uint8_t songLength;
    bool jumpBack;  // effect B00 on the first row of position 2
    std::string line;
  };
  // The expected lines show that a song length of 3 plays positions 0 to 3, one more than its
  // value, and that the repeat starts at 1, not 0. Length 0 therefore still reaches position 1,
  // and B00 also leads to 1.
  for (const Case& c : {Case{3, false, "song length: 3: plays 4 positions, 0..3, then 1..3 over and over"},
                        Case{0, false, "song length: 0: plays 2 positions, 0, 1, then 1 over and over"},
                        Case{5, true, "song length: 5: plays 3 positions, 0..2, then 1, 2 over and over"}}) {
    SCOPED_TRACE(c.line);
    modfixture::Mod mod;
    mod.songLength = c.songLength;
    // Six orders, since the largest length used, 5, covers positions 0 to 5.
    for (size_t p = 0; p < 6; ++p) {
      mod.orders[p] = static_cast<uint8_t>(p);
      mod.At(p, 1, 1) = {};
    }
    if (c.jumpBack) mod.At(2, 1, 3) = {0, 0, 0xB, 0};
    Result r = RunTool("mod info " + Write("p.mod", mod.Bytes()));
    EXPECT_EQ(r.status, 0);
    // The line breaks on both sides make this match a whole line, not a part of a longer one.
    EXPECT_NE(r.out.find("\n" + c.line + "\n"), std::string::npos) << r.out;
  }
}

TEST_F(ModTool, InfoSaysWhereACutFileEnds) {
  // Three patterns (the orders name 0..2), samples 1 and 3: 5,756 bytes whole.
  modfixture::Mod mod;
  mod.songLength = 2;
  for (size_t p = 0; p < 3; ++p) {
    mod.orders[p] = static_cast<uint8_t>(p);
    mod.At(p, 1, 1) = {};
  }
  mod.samples.push_back(harness::MakeSample(1000));
  // An empty slot: the tool counts 2 samples but still calls the last one sample 3.
  mod.samples.push_back(modfixture::Sample{});
  mod.samples.push_back(harness::MakeSample(600));
  const std::vector<uint8_t> whole = mod.Bytes();
  // 1084 bytes of header, 3 patterns of 1024, then 1000 and 600 bytes of samples. Pattern 2 thus
  // starts at 3132, sample 1 at 4156 and sample 3 at 5156; the figures below follow from these.
  ASSERT_EQ(whole.size(), 5756u);
  struct Case {
    size_t size;
    int status;
    std::vector<std::string> lines;
  };
  const std::string cut = "warning:     the file is cut short: its 3 patterns and 2 samples need 5756 bytes, it has ";
  // At 5656 bytes, 5656 - 5156 = 500 bytes of sample 3 are left. The player's count is (5656 -
  // 1084 - 1600) / 1024, rounded down to 2: one pattern too few, so samples are read 1024 bytes
  // early. At 3232 the same sum gives 0, hence 3072 bytes early.
  for (const Case& c : {
           Case{5756, 0, {}},
           Case{5656, 0,
                {cut + "5656", "it ends 500 bytes into sample 3 (of 600)",
                 "the player, counting patterns from the file size, holds 2 and reads every sample 1024 bytes "
                 "before its place"}},
           Case{5056, 0, {cut + "5056", "it ends 900 bytes into sample 1 (of 1000); missing: sample 3"}},
           Case{3232, 0,
                {cut + "3232", "it ends 100 bytes into pattern 2 (of 1024); no sample data is left",
                 "holds 0 and reads every sample 3072 bytes before its place"}},
           Case{2000, 1,
                {cut + "2000", "it ends 916 bytes into pattern 0",
                 "the player then reads past the end of the file (runtime error 100)",
                 "tanzhaus-tool: " + (dir / "cut.mod").string() + ": Runtime error 100"}},
       }) {
    SCOPED_TRACE(c.size);
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(c.size));
    Result r = RunTool("mod info " + Write("cut.mod", bytes));
    EXPECT_EQ(r.status, c.status) << r.out;
    // The whole file, the case without lines, must give no warning at all.
    EXPECT_EQ(r.out.find("warning:") != std::string::npos, !c.lines.empty()) << r.out;
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

TEST_F(ModTool, CommandsExplainWhatTheyRefuse) {
  modfixture::Mod six;
  six.signature = "6CHN";
  six.At(0, 1, 1) = {};
  std::string sixFile = Write("six.mod", six.Bytes());
  // Long enough to reach past the 1084-byte header, so the place of the signature exists but holds
  // "AAAA".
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
    // One line break in the merged output: a refusal is a single line with nothing before or after
    // it.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  }
}

}  // namespace
