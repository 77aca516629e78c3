// The host: its command line, its sound and picture conversions, and that a
// run is repeatable.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "BuiltinDataSet.h"
#include "host/Hashes.h"
#include "host/Options.h"
#include "host/SharpScaler.h"
#include "host/Show.h"
#include "host/ShowRun.h"
#include "support/Command.h"
#include "support/TempDir.h"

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
                     "--shot", "1.5=a.png", "--shot", "3=b.png", "--no-xms", "--heap-kb", "128",
                     "--video-kbps", "256", "--port-ns=0"},
                    o, error))
      << error;
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(*o.timeOfDay, 13 * 3600 + 5 * 60 + 9);
  EXPECT_EQ(o.machine.gus.basePort, 0x240);
  EXPECT_EQ(o.machine.xms.totalKb, 259u);
  EXPECT_FALSE(o.machine.xmsPresent);
  EXPECT_EQ(o.machine.heapKb, 128u);
  EXPECT_EQ(o.machine.videoKbps, 256u);
  EXPECT_EQ(o.machine.portNs, 0u);
  EXPECT_FALSE(o.machine.instantBus);
  ASSERT_TRUE(Parse({"--instant-bus"}, o, error)) << error;
  EXPECT_TRUE(o.machine.instantBus);
  ASSERT_EQ(o.shots.size(), 2u);
  EXPECT_DOUBLE_EQ(o.shots[0].seconds, 1.5);
  EXPECT_EQ(o.shots[1].file, "b.png");
  host::Options wav;
  ASSERT_TRUE(Parse({"--record", "Show.WAV", "--card-rate"}, wav, error)) << error;
  EXPECT_TRUE(wav.cardRate);
}

// Each refusal names what the option allows: values that cannot be meant
// (infinite, overflowing or hexadecimal seconds, odd sizes) among them.
TEST(Options, BadCommandLinesSayWhatIsAllowed) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--time-of-day", "24:00:00"}, "bad value '24:00:00' for --time-of-day: HH:MM:SS within 24 h"},
      {{"--time-of-day", "1:00:00"}, "bad value '1:00:00' for --time-of-day: HH:MM:SS"},
      {{"--start", "1e400"}, "bad value '1e400' for --start: seconds (a decimal number"},
      {{"--end", "1e400"}, "bad value '1e400' for --end: seconds (a decimal number"},
      {{"--start", "0x10"}, "bad value '0x10' for --start: seconds"},
      {{"--start", "-1"}, "bad value '-1' for --start: seconds"},
      {{"--duration", "inf"}, "bad value 'inf' for --duration: seconds above 0"},
      {{"--volume", "0x0"}, "bad value '0x0' for --volume: dB from -60 to 0"},
      {{"--window", "63x48"}, "bad value '63x48' for --window: WIDTHxHEIGHT in pixels"},
      {{"--scaling", "big"}, "bad value 'big' for --scaling: sharp, integer or smooth"},
      {{"--shot", "1e9=a.png"}, "bad value '1e9=a.png' for --shot: T=FILE"},
      {{"--time-limit", "0"}, "bad value '0' for --time-limit: seconds above 0"},
      {{"--start", "90", "--time-limit", "60"}, "--start must come before the time limit"},
      {{"--heap-kb", "9999"}, "bad value '9999' for --heap-kb: a whole number of KB up to 528"},
      {{"--record", "show.avi"}, "--record needs a file ending in .wav, .mkv or .mp4"},
      {{"--size", "641x480"}, "bad value '641x480' for --size: WIDTHxHEIGHT, even numbers in 2..8192"},
      {{"--size", "8194x2"}, "bad value '8194x2' for --size: WIDTHxHEIGHT"},
      {{"--size", "0x0"}, "bad value '0x0' for --size"},
      {{"--scale", "17"}, "bad value '17' for --scale: a whole number in 1..16"},
      {{"--no-video"}, "--no-video needs --headless"},
      {{"--xms-kb", "100", "--xms-largest-kb", "200"}, "--xms-largest-kb cannot exceed --xms-kb"},
      {{"--gus-port"}, "option '--gus-port' needs a value: a hexadecimal port"},
      {{"--headless=1"}, "option '--headless' takes no value"},
      {{"--card-rate"}, "--card-rate needs --record FILE.wav"},
      {{"--record", "show.mkv", "--card-rate"}, "--card-rate needs --record FILE.wav"},
      {{"--video-kbps", "255"}, "bad value '255' for --video-kbps: a whole number of KB/s in 256..1000000"},
      {{"--video-kbps", "0"}, "bad value '0' for --video-kbps"},
      {{"--port-ns", "5001"}, "bad value '5001' for --port-ns: a whole number of ns up to 5000"},
      {{"--instant-bus=yes"}, "option '--instant-bus' takes no value"},
  };
  for (const Case& c : cases) {
    host::Options o;
    std::string error;
    EXPECT_FALSE(Parse(c.args, o, error)) << c.args[0];
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  // What is allowed at the edges.
  host::Options o;
  std::string error;
  ASSERT_TRUE(Parse({"--size", "8192x2", "--scale", "16", "--time-of-day", "23:59:59", "--start", "12.5",
                     "-y", "--time-limit", "86400"},
                    o, error))
      << error;
  EXPECT_EQ(o.recordWidth, 8192);
  EXPECT_EQ(*o.timeOfDay, 86399);
  EXPECT_DOUBLE_EQ(o.startSeconds, 12.5);
  EXPECT_TRUE(o.force);
}

TEST(Options, TheRecordingsKindIsItsEndingInAnyCase) {
  using K = host::RecordKind;
  for (auto [file, kind] : std::vector<std::pair<std::string, K>>{
           {"", K::kNone},
           {"x.wav", K::kWav},
           {"x.Wav", K::kWav},
           {"dir.mp4/show.MKV", K::kMatroska},
           {"z.Mp4", K::kMp4},
           {"show.mkv.avi", K::kUnknown},
           {"mkv", K::kUnknown},
       }) {
    EXPECT_EQ(host::RecordKindOf(file), kind) << file;
    host::Options o;
    std::string error;
    EXPECT_EQ(Parse({"--record", file}, o, error), kind != K::kUnknown && kind != K::kNone) << file;
    if (kind != K::kUnknown && kind != K::kNone) {
      EXPECT_EQ(o.Recording(), kind) << file;
    }
  }
}

TEST(Picture, SharpScalerCopiesWholeTexelsAndBlendsOnlyAtTheirEdges) {
  // Two columns, black and white, 2 × 1 to 6 × 3: each source texel covers
  // three output columns; the blend can only touch the columns next to the edge.
  uint8_t pixels[2] = {0, 1};
  uint8_t dac[768] = {};
  dac[3] = dac[4] = dac[5] = 63;
  host::SharpScaler s;
  std::vector<uint32_t> argb(6 * 3);
  s.ScaleArgb(pixels, 2, 1, dac, 6, 3, argb.data(), 6);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(argb[y * 6 + 0], 0xFF000000u);
    EXPECT_EQ(argb[y * 6 + 1], 0xFF000000u);
    EXPECT_EQ(argb[y * 6 + 4], 0xFFFFFFFFu);
    EXPECT_EQ(argb[y * 6 + 5], 0xFFFFFFFFu);
  }
}

// The video's scale works in Y'CbCr on the encoder's planes; it must give the
// screen's picture, converted. Sizes: the default, one whose rows end off the
// vector loops' steps, and a scale down to a few rows.
TEST(Picture, VideoScaleIsTheScreenScaleInYuv) {
  struct Case {
    int srcW, srcH, dstW, dstH;
  } cases[] = {{320, 200, 1280, 960}, {640, 350, 1000, 750}, {640, 480, 64, 48}};
  uint8_t dac[768];
  for (int i = 0; i < 768; ++i) dac[i] = static_cast<uint8_t>((i * 29 + i / 3) % 64);
  uint32_t lut[256];
  host::YuvLut(dac, lut);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcW << "x" << c.srcH << " to " << c.dstW << "x" << c.dstH);
    // Blocks of colour with hard edges, as the show draws.
    std::vector<uint8_t> pixels(size_t(c.srcW) * c.srcH);
    for (int y = 0; y < c.srcH; ++y)
      for (int x = 0; x < c.srcW; ++x)
        pixels[size_t(y) * c.srcW + x] = static_cast<uint8_t>((x / 7) * 31 + (y / 5) * 17);
    host::SharpScaler s;
    std::vector<uint32_t> argb(size_t(c.dstW) * c.dstH);
    s.ScaleArgb(pixels.data(), c.srcW, c.srcH, dac, c.dstW, c.dstH, argb.data(), c.dstW);
    std::vector<uint8_t> planes(size_t(c.dstW) * c.dstH * 3 / 2);
    s.ScaleI420(pixels.data(), c.srcW, c.srcH, lut, c.dstW, c.dstH, planes.data());
    auto yuv = [](uint32_t p, double& y, double& cb, double& cr) {
      double r = ((p >> 16) & 255) / 255.0, g = ((p >> 8) & 255) / 255.0, b = (p & 255) / 255.0;
      double l = 0.2126 * r + 0.7152 * g + 0.0722 * b;
      y = 16 + 219 * l, cb = 128 + 224 * (b - l) / 1.8556, cr = 128 + 224 * (r - l) / 1.5748;
    };
    const uint8_t* cbPlane = planes.data() + size_t(c.dstW) * c.dstH;
    const uint8_t* crPlane = cbPlane + size_t(c.dstW / 2) * (c.dstH / 2);
    int worst = 0;
    for (int y = 0; y < c.dstH; y += 2)
      for (int x = 0; x < c.dstW; x += 2) {
        double sumB = 0, sumR = 0;
        for (int k = 0; k < 4; ++k) {
          int px = x + (k & 1), py = y + (k >> 1);
          double l, cb, cr;
          yuv(argb[size_t(py) * c.dstW + px], l, cb, cr);
          sumB += cb, sumR += cr;
          worst = std::max(worst, static_cast<int>(std::lround(std::fabs(planes[size_t(py) * c.dstW + px] - l))));
        }
        size_t ci = size_t(y / 2) * (c.dstW / 2) + x / 2;
        worst = std::max(worst, static_cast<int>(std::lround(std::fabs(cbPlane[ci] - sumB / 4))));
        worst = std::max(worst, static_cast<int>(std::lround(std::fabs(crPlane[ci] - sumR / 4))));
      }
    // Rounding in the two orders of work: a level or two, never a colour.
    EXPECT_LE(worst, 2);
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

// The hashes of a part of the show are those of the frames and samples that
// a run from power-on shows of it, although the run of the part replays what
// comes before it quietly: nothing scanned out, nothing mixed.
TEST(ShowRun, APartHasTheHashesOfItsStretchOfTheWholeShow) {
  for (double start : {0.5, 62.5, 158.0}) {
    SCOPED_TRACE(start);
    host::Options part;
    part.headless = true;
    part.timeOfDay = 12 * 3600;
    part.startSeconds = start;
    part.endSeconds = start + 3;
    host::ShowResult quiet = host::RunShow(part, BuiltinDataSet(), nullptr);
    ASSERT_EQ(quiet.status, 0);

    // The stretch's hashes, taken in a run of the whole show that outlives its outputs.
    host::HashSink stretch(true, static_cast<pc::Time>(start * pc::kPicosPerSecond));
    struct Stretch : host::Sink {
      explicit Stretch(host::HashSink& h) : hashes(h) {}
      void Frame(const host::Picture& p) override { hashes.Frame(p); }
      void End(const host::Picture& p) override { hashes.End(p); }
      void CardSound(pc::Time t, int rate, const int16_t* s, size_t n) override { hashes.CardSound(t, rate, s, n); }
      host::HashSink& hashes;
    };
    host::Options whole = part;
    whole.startSeconds = 0;
    host::RunHooks hooks;
    hooks.addOutputs = [&](host::Fanout& outputs, host::Player&, std::string&) {
      outputs.Add(std::make_unique<Stretch>(stretch));
      return true;
    };
    host::ShowResult all = host::RunShowWith(whole, BuiltinDataSet(), hooks);
    ASSERT_EQ(all.status, 0);
    EXPECT_EQ(quiet.frames, all.frames);
    EXPECT_EQ(quiet.frameHash, stretch.FrameHash());
    EXPECT_EQ(quiet.audioHash, stretch.AudioHash());
    EXPECT_NE(quiet.frameHash, all.frameHash) << "the part is not the whole";
  }
}

// A WAV file's rate and its sound.
struct Wav {
  uint32_t rate = 0;
  std::vector<uint8_t> data;
};

Wav ReadWav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Wav w;
  if (b.size() < 44) return w;
  w.rate = b[24] | b[25] << 8 | b[26] << 16 | uint32_t{b[27]} << 24;
  w.data.assign(b.begin() + 44, b.end());
  return w;
}

// The sound alone: at 48 kHz it lasts as long as the show to within a frame;
// at the card's rate it is the very stream that the audio hash is taken of,
// also of a part (on an instant bus, where the card has its voices from the first moment;
// otherwise the first samples at its power-on rate are silence left out).
TEST(Recording, WavFilesLastAsLongAsTheShowAndHoldTheCardsStream) {
  const test::TempDir dir("wav");
  struct Case {
    bool cardRate;
    double start, limit;
    uint32_t rate;
    bool instant;
  };
  for (Case c : {Case{false, 158, 1200, 48000, false}, Case{true, 158, 1200, 41160, false},
                 Case{true, 0, 3, 41160, false}, Case{true, 0, 3, 41160, true},
                 Case{true, 158, 1200, 41160, true}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz from " << c.start << " s" << (c.instant ? ", instant" : ""));
    host::Options o;
    o.timeOfDay = 12 * 3600;
    o.record = dir.File("sound.wav");
    o.cardRate = c.cardRate;
    o.startSeconds = c.start;
    o.timeLimitSeconds = c.limit;
    o.machine.instantBus = c.instant;
    host::ShowResult r = host::RunShow(o, BuiltinDataSet(), nullptr);
    ASSERT_EQ(r.status, c.limit < 1200 ? 70 : 0);  // 70: stopped at the time limit
    Wav w = ReadWav(o.record);
    EXPECT_EQ(w.rate, c.rate);
    EXPECT_NEAR(static_cast<double>(w.data.size() / 4) / c.rate, r.showSeconds - c.start, 1 / 70.0);
    if (c.instant) {
      EXPECT_EQ(XXH3_64bits(w.data.data(), w.data.size()), r.audioHash);
    }
  }
}

// The video files, through the ffmpeg program where it is installed: the
// show's last seconds, small, in each container. The file ends with the
// show and the closing screen's two seconds to within a frame, and holds
// the picture and the sound. (A fragmented MP4 shows the AAC coder's
// priming before 0.)
TEST(Recording, VideoFilesLastAsLongAsTheShowAndItsClosingScreen) {
  if (!test::HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed";
  for (const char* name : {"show.mkv", "show.mp4"}) {
    SCOPED_TRACE(name);
    const test::TempDir dir("recording");
    auto path = dir / name;
    host::Options o;
    o.timeOfDay = 12 * 3600;
    o.record = path.string();
    o.recordWidth = 320, o.recordHeight = 240;
    o.startSeconds = 158;
    host::ShowResult r = host::RunShow(o, BuiltinDataSet(), nullptr);
    ASSERT_EQ(r.status, 0);
    std::string text = test::Probe(path, {"-show_entries", "format=start_time,duration:stream=codec_type,width,height",
                                          "-of", "default=noprint_wrappers=1"});
    EXPECT_NE(text.find("codec_type=video"), std::string::npos) << text;
    EXPECT_NE(text.find("codec_type=audio"), std::string::npos) << text;
    EXPECT_NE(text.find("width=320"), std::string::npos) << text;
    size_t at = text.find("duration="), from = text.find("start_time=");
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_NE(from, std::string::npos) << text;
    double start = std::stod(text.substr(from + 11)), duration = std::stod(text.substr(at + 9));
    EXPECT_LE(start, 0) << text;
    EXPECT_GT(start, -0.03) << text;
    EXPECT_NEAR(start + duration, r.showSeconds - o.startSeconds + 2, 1 / 70.0) << text;
  }
}

// What a recording holds: H.264 with FLAC in Matroska and with AAC in MP4,
// and only the pictures that changed, each at the adapter's time (here
// every frame of mode 13h's 70.086 Hz), not at a constant rate; then the
// closing screen as the program left it, and that again two seconds later.
TEST(Recording, ChangedPicturesAtTheAdaptersTimesInTheirCodecs) {
  if (!test::HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed";
  const test::TempDir dir("recording");
  const double period = 800.0 * 449 / 25175000;
  for (auto [name, sound] : {std::pair{"end.mkv", "flac"}, std::pair{"end.mp4", "aac"}}) {
    SCOPED_TRACE(name);
    host::Options o;
    o.timeOfDay = 12 * 3600;
    o.record = (dir.Path() / name).string();
    o.recordWidth = 160, o.recordHeight = 120;
    o.startSeconds = 160;
    host::ShowResult r = host::RunShow(o, BuiltinDataSet(), nullptr);
    ASSERT_EQ(r.status, 0);
    auto probe = [&](const char* stream, const char* entries) {
      std::istringstream text(test::Probe(o.record, {"-select_streams", stream, "-show_entries", entries, "-of", "csv=p=0"}));
      std::vector<std::string> lines;
      for (std::string line; std::getline(text, line);) lines.push_back(line);
      return lines;
    };
    EXPECT_EQ(probe("v", "stream=codec_name"), std::vector<std::string>{"h264"});
    EXPECT_EQ(probe("a", "stream=codec_name"), std::vector<std::string>{sound});
    std::vector<double> pts;
    for (const std::string& t : probe("v", "packet=pts_time")) pts.push_back(std::stod(t));
    std::sort(pts.begin(), pts.end());
    double shown = r.showSeconds - o.startSeconds;
    ASSERT_GE(pts.size(), 4u);
    EXPECT_LE(pts.size(), static_cast<size_t>(shown / period) + 3);
    EXPECT_NEAR(pts[pts.size() - 2], shown, 0.002);
    EXPECT_NEAR(pts.back(), shown + 2, 0.002);
    for (size_t i = 1; i + 2 < pts.size(); ++i) {
      double frames = std::round((pts[i] - pts[i - 1]) / period);
      EXPECT_GE(frames, 1) << pts[i];
      EXPECT_NEAR(pts[i] - pts[i - 1], frames * period, 0.0011) << pts[i];
    }
  }
}

}  // namespace
