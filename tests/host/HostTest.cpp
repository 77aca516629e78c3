// The host: its command line, its sound and picture conversions, and that a
// run is repeatable.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "host/Audio.h"
#include "host/Options.h"
#include "host/Recorder.h"
#include "host/Show.h"

std::shared_ptr<pc::MemoryFiles> BuiltinDataSet();

namespace {

bool Parse(std::vector<std::string> args, host::Options& o, std::string& error) {
  std::vector<char*> argv;
  static std::string name = "tanzhaus";
  argv.push_back(name.data());
  for (auto& a : args) argv.push_back(a.data());
  return host::ParseOptions(static_cast<int>(argv.size()), argv.data(), o, error);
}

TEST(Options, ValuesAndSettings) {
  host::Options o;
  std::string error;
  ASSERT_TRUE(Parse({"--headless", "--time-of-day", "13:05:09", "--gus-port", "240", "--xms-kb=259",
                     "--shot", "1.5=a.png", "--shot", "3=b.png", "--no-xms", "--heap-kb", "128"},
                    o, error))
      << error;
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(*o.timeOfDay, 13 * 3600 + 5 * 60 + 9);
  EXPECT_EQ(o.machine.gus.basePort, 0x240);
  EXPECT_EQ(o.machine.xms.totalKb, 259u);
  EXPECT_FALSE(o.machine.xmsPresent);
  EXPECT_EQ(o.machine.heapKb, 128u);
  ASSERT_EQ(o.shots.size(), 2u);
  EXPECT_DOUBLE_EQ(o.shots[0].seconds, 1.5);
  EXPECT_EQ(o.shots[1].file, "b.png");
}

TEST(Options, BadCommandLines) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--bogus"},
           {"--time-of-day", "25:00:00"},
           {"--heap-kb", "9999"},
           {"--record", "show.avi"},
           {"--size", "641x480"},
           {"--no-video"},
           {"--xms-kb", "100", "--xms-largest-kb", "200"},
           {"--gus-port"},
           {"--headless=1"},
       }) {
    host::Options o;
    std::string error;
    EXPECT_FALSE(Parse(args, o, error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

TEST(Audio, ResamplerKeepsTheRateAndThePitch) {
  // A 1 kHz sine at the card's 41,160 Hz comes out at 48 kHz, as long and as high.
  const int in = 41160, seconds = 2;
  std::vector<int16_t> src(2 * in * seconds);
  for (int i = 0; i < in * seconds; ++i) {
    auto v = static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * 1000.0 * i / in)));
    src[2 * i] = src[2 * i + 1] = v;
  }
  host::Resampler r(48000);
  std::vector<int16_t> out;
  for (int chunk = 0; chunk < seconds * 10; ++chunk)
    r.Push(in, src.data() + 2 * chunk * (in / 10), in / 10, out);
  EXPECT_NEAR(static_cast<double>(out.size() / 2), 48000.0 * seconds, 3);
  int crossings = 0;
  for (size_t i = 2; i < out.size(); i += 2)
    if ((out[i - 2] < 0) != (out[i] < 0)) ++crossings;
  EXPECT_NEAR(crossings / 2.0 / seconds, 1000.0, 1.0);
}

TEST(Picture, SharpScalerCopiesWholeTexelsAndBlendsOnlyAtTheirEdges) {
  // Two columns, black and white, 2 × 1 to 6 × 3: each source texel covers
  // three output columns; the blend can only touch the columns next to the edge.
  uint8_t pixels[2] = {0, 1};
  uint8_t dac[768] = {};
  dac[3] = dac[4] = dac[5] = 63;
  host::SharpScaler s;
  std::vector<uint8_t> rgb;
  s.Scale(pixels, 2, 1, dac, 6, 3, rgb);
  ASSERT_EQ(rgb.size(), 6u * 3 * 3);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(rgb[(y * 6 + 0) * 3], 0);
    EXPECT_EQ(rgb[(y * 6 + 1) * 3], 0);
    EXPECT_EQ(rgb[(y * 6 + 4) * 3], 255);
    EXPECT_EQ(rgb[(y * 6 + 5) * 3], 255);
  }
}

TEST(ShowRun, SameSettingsGiveTheSameHashes) {
  host::Options o;
  o.headless = true;
  o.timeOfDay = 12 * 3600;
  auto run = [&] { return host::RunShow(o, BuiltinDataSet(), nullptr); };
  host::ShowResult a = run(), b = run();
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.frames, b.frames);
  EXPECT_EQ(a.frameHash, b.frameHash);
  EXPECT_EQ(a.audioHash, b.audioHash);
}

}  // namespace
