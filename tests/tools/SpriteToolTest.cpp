/*
 * Runs the sprite decode and sprite encode commands as a separate process and checks the exit
 * status, the error text and the files they write. The fixture first writes a palette file and
 * works out the colours it should show, so the tests compare against values computed here. Each
 * test then writes a frame or a PNG, calls Tool and reads the result back. errors_ holds only the
 * last run's text, so it must be checked before the next call.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/Png.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class SpriteTool : public testing::Test {
 protected:
  void SetUp() override {
    // 16 distinct colours whose low two bits the show drops.
    std::vector<uint8_t> pdt(128, 0);
    // The palette is the first 48 bytes, three for each colour. Colour 5 is 83, 175, 144, which
    // cut to levels gives 20, 43, 36. Red levels come out as 4 * c, so all 16 colours stay
    // distinct after the cut.
    for (int c = 0; c < 16; ++c) {
      pdt[3 * c] = uint8_t(c * 16 + 3);
      pdt[3 * c + 1] = uint8_t(255 - c * 16);
      pdt[3 * c + 2] = uint8_t((c * 80) & 0xFF);
    }
    Write("pic.PDT", pdt);
    for (int c = 0; c < 16; ++c)
      for (int i = 0; i < 3; ++i) shown_[c][i] = media::DacLevelTo8(pdt[3 * c + i] >> 2);
  }
  // Paths go into the shell command without quotes, so they must hold no spaces or characters
  // special to the shell.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       std::streamsize(bytes.size()));
  }
  std::vector<uint8_t> Read(const std::string& name) const {
    // A file that cannot be opened reads as an empty vector, which then fails the caller's
    // comparison.
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Runs tanzhaus-tool with `args`; its standard error lands in errors_.
  int Tool(const std::string& args) {
    std::string err = Path("stderr.txt");
    std::string cmd = std::string(TANZHAUS_BINARY_DIR) + "/bin/tanzhaus-tool " + args + " 2>" + err;
    int rc = std::system(cmd.c_str());
    std::ifstream in(err);
    errors_.assign(std::istreambuf_iterator<char>(in), {});
    // The exit code is unpacked from the wait status; -1 stands for a shell that did not exit
    // normally.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  // The colour a pixel of value c shows: 8 bits cut to a DAC level and back.
  const std::array<uint8_t, 3>& Shown(int c) const { return shown_[c]; }
  static std::vector<uint8_t> Frame() {
    std::vector<uint8_t> f(6160);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 37 + (i >> 5));
    return f;
  }

  // Must be declared before dir_, which is initialised from it.
  const test::TempDir temp_{"sprite-tool"};
  const fs::path dir_ = temp_.Path();
  std::string errors_;
  std::array<std::array<uint8_t, 3>, 16> shown_{};
};

TEST_F(SpriteTool, DecodesEachPixelFromItsFourPlanesAndRoundTrips) {
  const std::vector<uint8_t> frame = Frame();
  Write("org1.txm", frame);
  ASSERT_EQ(Tool("sprite decode " + Path("org1.txm") + " " + Path("org1.png") + " --palette " +
                 Path("pic.PDT")),
            0)
      << errors_;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  std::string error;
  ASSERT_TRUE(media::ReadPng(Path("org1.png"), w, h, rgb, error)) << error;
  ASSERT_EQ(w, 176);
  ASSERT_EQ(h, 70);
  for (int y = 0; y < 70; ++y) {
    for (int x = 0; x < 176; ++x) {
      int c = 0;
      // A line is 88 bytes, 22 for each plane in turn, with the leftmost pixel in the top bit.
      // Pixel (9, 2) is bit 6 of bytes 177, 199, 221 and 243, and plane p supplies bit p of the
      // colour number.
      for (int p = 0; p < 4; ++p) c |= ((frame[88 * y + 22 * p + x / 8] >> (7 - x % 8)) & 1) << p;
      auto want = Shown(c);
      for (int i = 0; i < 3; ++i) ASSERT_EQ(rgb[(y * 176 + x) * 3 + i], want[i]) << x << "," << y;
    }
  }
  ASSERT_EQ(Tool("sprite encode " + Path("org1.png") + " " + Path("back.txm") + " --palette " +
                 Path("pic.PDT")),
            0)
      << errors_;
  // The bytes can match exactly only because no two palette colours look alike, so each shown
  // colour leads back to one number.
  EXPECT_EQ(Read("back.txm"), frame);
  EXPECT_EQ(errors_, "");
}

TEST_F(SpriteTool, EncodeTakesTheNearestColour) {
  // Colour 5 slightly off in the top-left pixel, colour 0 everywhere else.
  std::vector<uint8_t> rgb(176 * 70 * 3);
  for (size_t i = 0; i < rgb.size(); i += 3)
    for (int c = 0; c < 3; ++c) rgb[i + c] = Shown(0)[c];
  // Flipping the lowest bit moves each channel by 1, far less than the 4 levels of red between
  // neighbouring colours, so 5 stays the nearest.
  for (int c = 0; c < 3; ++c) rgb[c] = uint8_t(Shown(5)[c] ^ 1);
  std::string error;
  ASSERT_TRUE(media::WritePng(Path("in.png"), 176, 70, rgb.data(), error));
  ASSERT_EQ(Tool("sprite encode " + Path("in.png") + " " + Path("out.txm") + " --palette " +
                 Path("pic.PDT")),
            0);
  std::vector<uint8_t> out = Read("out.txm");
  ASSERT_EQ(out.size(), 6160u);
  // 5 is planes 0 and 2: bit 7 of their first bytes.
  EXPECT_EQ(out[0], 0x80);
  // Colour 0 sets no bits, so planes 1 and 3 stay clear here.
  EXPECT_EQ(out[22], 0x00);
  EXPECT_EQ(out[44], 0x80);
  EXPECT_EQ(out[66], 0x00);
  // An inexact colour is no failure: the status is 0, but the tool reports how many pixels it had
  // to change.
  EXPECT_NE(errors_.find("1 pixels"), std::string::npos) << errors_;
}

TEST_F(SpriteTool, BadInputGivesOneLineAndStatusOne) {
  // This file, the palette below and the narrow picture each miss the needed size by one: 6160
  // bytes, 48 bytes and 176 pixels.
  Write("short.txm", std::vector<uint8_t>(6159));
  Write("short.PDT", std::vector<uint8_t>(47));
  Write("frame.txm", Frame());
  std::vector<uint8_t> rgb(175 * 70 * 3);
  std::string error;
  ASSERT_TRUE(media::WritePng(Path("narrow.png"), 175, 70, rgb.data(), error));
  Write("notpng.png", {1, 2, 3});
  const std::string pal = " --palette " + Path("pic.PDT");
  // Each command is paired with words its message must contain, so a refusal for some other reason
  // does not pass.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"sprite decode " + Path("short.txm") + " " + Path("o.png") + pal, "6159 bytes"},
      {"sprite decode " + Path("none.txm") + " " + Path("o.png") + pal, "cannot open"},
      {"sprite decode " + Path("frame.txm") + " " + Path("o.png") + " --palette " + Path("short.PDT"),
       "47 bytes"},
      {"sprite encode " + Path("narrow.png") + " " + Path("o.txm") + pal, "175x70"},
      {"sprite encode " + Path("notpng.png") + " " + Path("o.txm") + pal, "cannot read"},
      {"sprite decode " + Path("frame.txm") + " " + Path("nodir/o.png") + pal, "nodir"},
  };
  for (const auto& [args, reason] : cases) {
    EXPECT_EQ(Tool(args), 1) << args;
    EXPECT_NE(errors_.find(reason), std::string::npos) << errors_;
    EXPECT_EQ(std::count(errors_.begin(), errors_.end(), '\n'), 1) << errors_;
  }
  EXPECT_FALSE(fs::exists(Path("o.txm")));
  // A missing option is a fault of the command line and gives 64, unlike the 1 for bad files
  // above.
  EXPECT_EQ(Tool("sprite decode " + Path("frame.txm") + " " + Path("o.png")), 64) << "no palette";
}

}  // namespace
