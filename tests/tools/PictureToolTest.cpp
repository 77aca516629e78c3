// The pdt and plm commands of tanzhaus-tool, run as a user runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "media/Png.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// gtest builds a new fixture object for each test, so every test starts with its own temp_ and an
// empty stderrText. A test writes its inputs under Path(), calls Run() and then looks at the
// status, stderrText and the files the tool left.
class PictureTool : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = fs::path(TANZHAUS_BINARY_DIR) / "bin" / "tanzhaus-tool";
    // A skip in SetUp also keeps the test body from running, so no test tries to start a missing
    // program.
    if (!fs::exists(tool_)) GTEST_SKIP() << "tanzhaus-tool is not built";
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs the tool; returns its exit status and keeps its standard error.
  int Run(const std::string& args) {
    // The shell parses this string. The tool's path and the two redirections are quoted here, but
    // args goes in as it is, so callers put single quotes round their own paths, and no path may
    // hold a single quote itself.
    std::string command;
    for (const std::string& part : std::vector<std::string>{"'", tool_.string(), "' ", args, " >'",
                                                             Path("stdout"), "' 2>'", Path("stderr"), "'"})
      command.append(part);
    int raw = std::system(command.c_str());
    std::ifstream err(Path("stderr"));
    std::stringstream ss;
    ss << err.rdbuf();
    stderrText = ss.str();
    // std::system gives a wait status, not the exit code, so it has to be unpacked before a
    // comparison with 0 or 1. A shell that did not exit normally gives -1, which no test expects.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  void WriteRgb(const std::string& name, int w, int h, const std::vector<uint8_t>& rgb) {
    std::string error;
    // rgb must hold w * h * 3 bytes, as only its pointer is passed on. A failed ASSERT leaves this
    // helper, not the test that called it.
    ASSERT_TRUE(media::WritePng(Path(name), w, h, rgb.data(), error)) << error;
  }

  std::vector<uint8_t> ReadRgb(const std::string& name, int& w, int& h) {
    std::vector<uint8_t> rgb;
    std::string error;
    // ASSERT_TRUE needs a function returning void, so a failed read is recorded here and the
    // caller goes on with whatever rgb holds.
    EXPECT_TRUE(media::ReadPng(Path(name), w, h, rgb, error)) << error;
    return rgb;
  }

  std::string stderrText;

 private:
  fs::path tool_;
  // Members are initialised in the order they are declared, so temp_ must stand before dir_, which
  // is taken from it.
  const test::TempDir temp_{"picture-tool"};
  const fs::path dir_ = temp_.Path();
};

// Colours the DAC can show exactly: 6-bit levels widened as it widens them.
std::array<uint8_t, 3> DacColour(std::mt19937& rng) {
  std::array<uint8_t, 3> c;
  for (auto& v : c) v = media::DacLevelTo8(static_cast<uint8_t>(rng() % 64));
  return c;
}

TEST_F(PictureTool, PdtEncodeThenDecodeGivesThePictureBack) {
  // The fixed seed makes the same picture on every run, so a failure can be repeated.
  std::mt19937 rng(3);
  std::vector<std::array<uint8_t, 3>> colours;
  for (int i = 0; i < 16; ++i) colours.push_back(DacColour(rng));
  // 203 pixels: the last byte of each plane line is padded.
  const int w = 203, h = 31;
  std::vector<uint8_t> rgb;
  while (rgb.size() < size_t(w) * h * 3) {
    auto c = colours[rng() % 16];
    // Runs of 1 to 9 equal pixels give the coder both repeats and changes. The size test inside
    // the loop cuts the last run so that rgb ends at exactly w * h pixels.
    for (int n = 1 + rng() % 9; n > 0 && rgb.size() < size_t(w) * h * 3; --n)
      rgb.insert(rgb.end(), c.begin(), c.end());
  }
  WriteRgb("in.png", w, h, rgb);
  ASSERT_EQ(Run("pdt encode '" + Path("in.png") + "' '" + Path("out.PDT") + "'"), 0) << stderrText;
  ASSERT_EQ(Run("pdt decode '" + Path("out.PDT") + "' '" + Path("out.png") + "' --mode 10h"), 0)
      << stderrText;
  int ow = 0, oh = 0;
  std::vector<uint8_t> out = ReadRgb("out.png", ow, oh);
  ASSERT_EQ(ow, 640);
  ASSERT_EQ(oh, 350);
  // Picture line y fills bytes y * L .. y * L + L - 1 of each plane, L = 26,
  // and the screen shows 80 of those bytes a line.
  const int lineBytes = (w + 7) / 8;
  auto shown = [&](int x, int y) {
    int offset = y * lineBytes + x / 8;
    return &out[(size_t(offset / 80) * 640 + size_t(offset % 80) * 8 + size_t(x % 8)) * 3];
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(shown(x, y)[k], rgb[(size_t(y) * w + x) * 3 + k]) << x << "," << y;
  // Colour 0 is the darkest: the padding, and the rest of the screen.
  std::array<uint8_t, 3> darkest = *std::min_element(
      colours.begin(), colours.end(), [](const auto& a, const auto& b) {
        // The weights add up to 1000 and the sums stay whole numbers, so no rounding can change
        // which colour is darkest.
        return 299 * a[0] + 587 * a[1] + 114 * a[2] < 299 * b[0] + 587 * b[1] + 114 * b[2];
      });
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(shown(w, 0)[k], darkest[k]);
    EXPECT_EQ(shown(207, h - 1)[k], darkest[k]);
    EXPECT_EQ(out[size_t(640 * 349) * 3 + k], darkest[k]);
  }
}

TEST_F(PictureTool, PlmEncodeThenDecodeGivesThePictureBack) {
  std::mt19937 rng(5);
  std::set<std::array<uint8_t, 3>> distinct;
  std::vector<std::array<uint8_t, 3>> colours;
  // Random colours may repeat, so the set lets only new ones through until there are exactly 256.
  while (colours.size() < 256) {
    auto c = DacColour(rng);
    if (distinct.insert(c).second) colours.push_back(c);
  }
  std::vector<uint8_t> rgb;
  for (int i = 0; i < 320 * 200; ++i) {
    // The first 256 pixels use each colour once, so the picture surely needs all 256 entries; the
    // rest are drawn at random.
    auto c = colours[i < 256 ? i : rng() % 256];
    rgb.insert(rgb.end(), c.begin(), c.end());
  }
  WriteRgb("in.png", 320, 200, rgb);
  ASSERT_EQ(Run("plm encode '" + Path("in.png") + "' '" + Path("out.plm") + "'"), 0) << stderrText;
  // 320 * 200 + 256 * 3: one byte a pixel and three a colour.
  EXPECT_EQ(fs::file_size(Path("out.plm")), 64768u);
  ASSERT_EQ(Run("plm decode '" + Path("out.plm") + "' '" + Path("out.png") + "'"), 0) << stderrText;
  int w = 0, h = 0;
  EXPECT_EQ(ReadRgb("out.png", w, h), rgb);
}

// Mean error of 8×8 block averages: what the eye sees from a distance.
double BlockError(const std::vector<uint8_t>& a, int aw, const std::vector<uint8_t>& b, int w, int h) {
  // aw is the line width of a, which may be wider than the compared area; b is exactly w wide.
  // Blocks that would cross the right or lower edge are left out, and w and h must be at least 8,
  // or the division at the end has no blocks to divide by.
  double total = 0;
  int blocks = 0;
  for (int by = 0; by + 8 <= h; by += 8)
    for (int bx = 0; bx + 8 <= w; bx += 8, ++blocks)
      for (int k = 0; k < 3; ++k) {
        // Summing before comparing lets opposite errors cancel: 32 pixels 16 too bright and 32
        // pixels 16 too dark give 0. That is why dithering can score better though single pixels
        // are further off.
        double sa = 0, sb = 0;
        for (int y = by; y < by + 8; ++y)
          for (int x = bx; x < bx + 8; ++x) {
            sa += a[(size_t(y) * aw + x) * 3 + k];
            sb += b[(size_t(y) * w + x) * 3 + k];
          }
        total += std::fabs(sa - sb) / 64;
      }
  return total / (blocks * 3);
}

TEST_F(PictureTool, QuantiserKeeps16ColoursAndDitheringBringsTheToneCloser) {
  const int w = 640, h = 64;
  // Red climbs from 0 to 255 across the picture while blue falls, which makes far more than 16
  // colours.
  std::vector<uint8_t> rgb;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      rgb.insert(rgb.end(), {static_cast<uint8_t>(x * 255 / (w - 1)), static_cast<uint8_t>(y * 4 + x / 20),
                             static_cast<uint8_t>(255 - x * 255 / (w - 1))});
  WriteRgb("in.png", w, h, rgb);
  double error[3];
  const char* dithers[3] = {"none", "ordered", "diffusion"};
  for (int d = 0; d < 3; ++d) {
    std::string pdt = Path(std::string(dithers[d]) + ".PDT"), png = Path(std::string(dithers[d]) + ".png");
    ASSERT_EQ(Run("pdt encode '" + Path("in.png") + "' '" + pdt + "' --dither " + dithers[d]), 0)
        << stderrText;
    ASSERT_EQ(Run("pdt decode '" + pdt + "' '" + png + "'"), 0) << stderrText;
    int ow = 0, oh = 0;
    std::vector<uint8_t> out = ReadRgb(std::string(dithers[d]) + ".png", ow, oh);
    std::set<std::array<uint8_t, 3>> used;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // At 640 pixels a line takes 80 bytes, the same as a screen line, so picture line y is
        // also screen line y and no offset has to be worked out.
        const uint8_t* p = &out[(size_t(y) * ow + x) * 3];
        used.insert({p[0], p[1], p[2]});
      }
    EXPECT_LE(used.size(), 16u) << dithers[d];
    error[d] = BlockError(out, ow, rgb, w, h);
  }
  // The first limit bounds plain quantising; the other two compare each dither with it, not with
  // each other.
  EXPECT_LT(error[0], 16.0);
  EXPECT_LT(error[1], error[0]);
  EXPECT_LT(error[2], error[0]);
}

TEST_F(PictureTool, UnreadableOrMalformedInputGivesOneLineAndStatus1) {
  {
    // Each stream is a temporary that closes at its semicolon, so the file is complete before the
    // tool runs.
    std::ofstream(Path("short.PDT"), std::ios::binary) << std::string(111, '\0');
    // One byte less than the 64768 of a full plm file.
    std::ofstream(Path("short.plm"), std::ios::binary) << std::string(64767, '\0');
    std::ofstream(Path("text.png")) << "not a picture\n";
  }
  // One pixel wider than the 640 of the screen, and below, one line short of 200.
  WriteRgb("wide.png", 641, 2, std::vector<uint8_t>(641 * 2 * 3, 0));
  WriteRgb("small.png", 320, 199, std::vector<uint8_t>(320 * 199 * 3, 0));
  const std::string out = "'" + Path("out") + "'";
  for (const std::string& args :
       {"pdt decode '" + Path("missing.PDT") + "' " + out, "pdt decode '" + Path("short.PDT") + "' " + out,
        "plm decode '" + Path("short.plm") + "' " + out, "pdt encode '" + Path("text.png") + "' " + out,
        "pdt encode '" + Path("wide.png") + "' " + out, "plm encode '" + Path("small.png") + "' " + out}) {
    EXPECT_EQ(Run(args), 1) << args;
    // With start position 0, rfind can match only at the very beginning, so this checks a prefix.
    EXPECT_EQ(stderrText.rfind("tanzhaus-tool: ", 0), 0u) << stderrText;
    EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1) << stderrText;
  }
  // All the cases name the same output, so one check shows that no refusal left a file behind.
  EXPECT_FALSE(fs::exists(Path("out")));
}

}  // namespace
