// The player's parts that need no window: the scenes the show marks, ranges
// of the show, seeks that give what a run from power-on gives, where the
// picture goes in the window, and the configuration file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "host/Config.h"
#include "host/Scenes.h"
#include "host/SharpScaler.h"
#include "host/Show.h"
#include "host/ShowRun.h"
#include "media/Png.h"
#include "support/TempDir.h"

std::shared_ptr<pc::MemoryFiles> BuiltinDataSet();

namespace {

constexpr int32_t kNoon = 12 * 3600;

pc::Time Seconds(double s) { return static_cast<pc::Time>(s * pc::kPicosPerSecond); }

host::Options Headless() {
  host::Options o;
  o.headless = true;
  o.timeOfDay = kNoon;
  return o;
}

const host::Timeline& ShowTimeline() {
  static const host::Timeline t =
      host::FindScenes(host::MachineSettingsOf(Headless()), BuiltinDataSet(), Seconds(1200));
  return t;
}

// The trace's scene lines are the scenes found, at the same times, in the
// show's order; the show's length is its exit.
TEST(Scenes, TheShowsOwnMarksAsTheTraceHasThem) {
  const test::TempDir dir("scenes");
  host::Options o = Headless();
  o.noVideo = true;
  o.traceFile = dir.File("trace.txt");
  ASSERT_EQ(host::RunShow(o, BuiltinDataSet(), nullptr).status, 0);
  std::ifstream trace(o.traceFile);
  std::vector<std::pair<double, std::string>> marked;
  double exit = 0;
  for (std::string line; std::getline(trace, line);) {
    std::istringstream in(line);
    double t;
    std::string event;
    in >> t >> std::ws;
    std::getline(in, event);
    if (!host::SceneMarked(event).empty()) marked.emplace_back(t, host::SceneMarked(event));
    if (event.rfind("exit status", 0) == 0) exit = t;
  }
  const host::Timeline& timeline = ShowTimeline();
  ASSERT_EQ(timeline.scenes.size(), marked.size());
  std::vector<std::string> names;
  for (size_t i = 0; i < marked.size(); ++i) {
    EXPECT_EQ(timeline.scenes[i].name, marked[i].second);
    EXPECT_NEAR(pc::TimeToSeconds(timeline.scenes[i].start), marked[i].first, 1e-6);
    names.push_back(timeline.scenes[i].name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"start-up", "intro", "title fire", "figure", "drum",
                                             "end scroller", "closing"}));
  EXPECT_NEAR(pc::TimeToSeconds(timeline.length), exit, 0.02);
  EXPECT_EQ(timeline.SceneAt(0), 0);
  EXPECT_EQ(timeline.SceneAt(timeline.scenes[4].start), 4);
  EXPECT_EQ(timeline.SceneAt(timeline.scenes[4].start - 1), 3);
}

TEST(Scenes, NamesWholeOrTheirStartInAnyCase) {
  const host::Timeline& t = ShowTimeline();
  struct Case {
    const char* name;
    int scene;  // -1: refused
  } cases[] = {{"drum", 4}, {"DRUM", 4}, {"end", 5}, {"title fire", 2}, {"t", 2},
               {"intro", 1}, {"i", 1}, {"", -1}, {"fire", -1}, {"drums", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Time start = -1;
    std::string error;
    bool found = host::FindScene(c.name, t, start, error);
    EXPECT_EQ(found, c.scene >= 0);
    if (found) EXPECT_EQ(start, t.scenes[size_t(c.scene)].start);
    else EXPECT_NE(error.find("start-up, intro, title fire"), std::string::npos) << error;
  }
}

TEST(Scenes, RangesFromScenesSecondsAndDurations) {
  const host::Timeline& t = ShowTimeline();
  auto resolve = [&](std::vector<std::string> args, host::Options& o, std::string& error) {
    std::vector<char*> argv;
    std::string name = "tanzhaus";
    argv.push_back(name.data());
    for (auto& a : args) argv.push_back(a.data());
    return host::ParseOptions(static_cast<int>(argv.size()), argv.data(), o, error) &&
           host::ResolveRange(o, t, error);
  };
  double drum = pc::TimeToSeconds(t.scenes[4].start), end = pc::TimeToSeconds(t.scenes[5].start);
  struct Case {
    std::vector<std::string> args;
    double start, end;  // end < 0: none; start < 0: refused
  } cases[] = {
      {{"--start", "drum", "--duration", "5"}, drum, drum + 5},
      {{"--start", "drum", "--end", "end"}, drum, end},
      {{"--start", "12.5", "--end", "20"}, 12.5, 20},
      {{"--start", "title"}, pc::TimeToSeconds(t.scenes[2].start), -1},
      {{"--end", "figure"}, 0, pc::TimeToSeconds(t.scenes[3].start)},
      {{"--start", "drum", "--end", "figure"}, -1, 0},
      {{"--start", "30", "--end", "20"}, -1, 0},
      {{"--end", "5", "--duration", "5"}, -1, 0},
      {{"--duration", "0"}, -1, 0},
      {{"--start", "nothing"}, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    host::Options o;
    std::string error;
    bool ok = resolve(c.args, o, error);
    ASSERT_EQ(ok, c.start >= 0) << error;
    if (!ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_DOUBLE_EQ(o.startSeconds, c.start);
    EXPECT_EQ(o.endSeconds.has_value(), c.end >= 0);
    if (c.end >= 0) {
      EXPECT_DOUBLE_EQ(*o.endSeconds, c.end);
    }
  }
}

// A show stopped at its end: the frames and the sound of the range only.
TEST(Scenes, AnEndStopsTheShowWithItsOutputsComplete) {
  const test::TempDir dir("range");
  host::Options o = Headless();
  o.startSeconds = 1;
  o.endSeconds = 3;
  o.record = dir.File("range.wav");
  host::ShowResult r = host::RunShow(o, BuiltinDataSet(), nullptr);
  EXPECT_EQ(r.status, 0);
  EXPECT_NEAR(r.showSeconds, 3, 0.02);
  // 2 s of sound at 48 kHz after the 44-byte header.
  EXPECT_NEAR(static_cast<double>(std::filesystem::file_size(o.record) - 44) / 4, 96000, 48);
  // The start-up's text mode at 70 Hz, then the intro's 59.94 Hz: the frames before 3 s.
  double intro = pc::TimeToSeconds(ShowTimeline().scenes[1].start);
  EXPECT_NEAR(static_cast<double>(r.frames), intro * 70.09 + (3 - intro) * 59.94, 2);
}

// ------------------------------------------------------------ seeks

// Plays the show as a window would, without one: at `at` it asks for a
// seek to `to`, then keeps the first picture and a second of sound after it.
class SeekingPresenter : public host::Presenter {
 public:
  SeekingPresenter(pc::Time at, pc::Time to) : at_(at), to_(to) {}
  void Attach(host::Transport& t, const host::Timeline&) override { transport_ = &t; }
  void Frame(const host::Picture& p, bool) override {
    if (!seeked_ && p.frame.time >= at_) {
      seeked_ = true;
      transport_->Seek(to_);
      return;
    }
    if (!seeked_) return;
    if (picture.empty()) {
      EXPECT_GE(p.frame.time, to_);
      pictureTime = p.frame.time;
      media::IndexedToRgb(p.pixels, p.frame.width, p.frame.height, p.dac, picture);
      width = p.frame.width, height = p.frame.height;
    }
    if (sound.size() >= 2 * 48000) throw pc::HostStop{0, ""};
  }
  void Audio(const int16_t* s, size_t n) override {
    if (seeked_) sound.insert(sound.end(), s, s + 2 * n);
  }
  int AudioRate() const override { return 48000; }
  void Finished(const host::Picture&) override {}

  std::vector<uint8_t> picture;
  int width = 0, height = 0;
  pc::Time pictureTime = 0;
  std::vector<int16_t> sound;

 private:
  pc::Time at_, to_;
  bool seeked_ = false;
  host::Transport* transport_ = nullptr;
};

std::vector<int16_t> ReadWavSamples(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  return samples;
}

// Ahead in the same machine, back by a replay from power-on (also into the
// figure scene, whose frames depend on every frame before): the picture at
// the seek's time is the one `--shot` takes there, and the sound from it on
// is what a run that starts there records, bit for bit.
TEST(Seek, ThePictureAndTheSoundOfARunFromPowerOn) {
  const test::TempDir dir("seek");
  struct Case {
    double at, to;
  } cases[] = {{2, 31.25}, {40, 31.25}, {62.5, 50.1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + " -> " + std::to_string(c.to));
    host::Options plain = Headless();
    std::string shot = dir.File("shot.png");
    plain.shots.push_back({c.to, shot});
    plain.startSeconds = c.to;
    plain.endSeconds = c.to + 1.1;
    plain.record = dir.File("plain.wav");
    ASSERT_EQ(host::RunShow(plain, BuiltinDataSet(), nullptr).status, 0);
    int w, h;
    std::vector<uint8_t> want;
    std::string error;
    ASSERT_TRUE(media::ReadPng(shot, w, h, want, error)) << error;
    std::vector<int16_t> wantSound = ReadWavSamples(plain.record);
    ASSERT_GE(wantSound.size(), 2u * 48000);

    host::Options o = Headless();
    SeekingPresenter seeking(Seconds(c.at), Seconds(c.to));
    host::ShowResult r = host::RunShow(o, BuiltinDataSet(), &seeking);
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(seeking.picture.empty());
    EXPECT_LT(seeking.pictureTime - Seconds(c.to), Seconds(1.0 / 59));
    EXPECT_EQ(seeking.width, w);
    EXPECT_EQ(seeking.height, h);
    EXPECT_TRUE(seeking.picture == want) << "the picture at the seek's time";
    ASSERT_GE(seeking.sound.size(), 2u * 48000);
    size_t differ = 0;
    for (size_t i = 0; i < 2 * 48000; ++i) differ += seeking.sound[i] != wantSound[i];
    EXPECT_EQ(differ, 0u) << "samples of the first second after the seek";
  }
}

// ------------------------------------------------------------ the window's picture

TEST(Placement, FourThreeOrWholeMultiplesNearIt) {
  struct Case {
    bool whole;
    int srcW, srcH, ww, wh;
    host::Placement want;
  } cases[] = {
      {false, 320, 200, 1280, 960, {0, 0, 1280, 960}},
      {false, 640, 350, 1920, 1080, {240, 0, 1440, 1080}},
      {false, 320, 200, 1000, 1000, {0, 125, 1000, 750}},
      // 4 x 4 blocks: 16:10, a fifth off 4:3, and the largest.
      {true, 320, 200, 1280, 960, {0, 80, 1280, 800}},
      // 5 x 6 blocks: exactly 4:3.
      {true, 320, 200, 1600, 1200, {0, 0, 1600, 1200}},
      {true, 640, 480, 1920, 1080, {320, 60, 1280, 960}},
      // Text mode: 720 x 400 at 1 x 1 is nearer 4:3 than 1 x 2.
      {true, 720, 400, 1280, 960, {280, 280, 720, 400}},
      // Smaller than the picture: the picture scaled down to 4:3.
      {true, 640, 480, 320, 240, {0, 0, 320, 240}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.srcW) + "x" + std::to_string(c.srcH) + " in " +
                 std::to_string(c.ww) + "x" + std::to_string(c.wh) + (c.whole ? " whole" : ""));
    host::Placement p = host::PlacePicture(c.whole, c.srcW, c.srcH, c.ww, c.wh);
    EXPECT_EQ(p, c.want) << p.x << "," << p.y << " " << p.w << "x" << p.h;
  }
}

// Whole multiples are exact: every source pixel a block of one colour; the
// smooth scale blends even at a whole multiple.
TEST(Placement, WholeMultiplesCopyPixelsSmoothBlendsThem) {
  const int w = 4, h = 2;
  uint8_t pixels[w * h] = {0, 1, 0, 1, 1, 0, 1, 0};
  uint8_t dac[768] = {};
  dac[3] = dac[4] = dac[5] = 63;
  std::vector<uint32_t> out(size_t(5 * w) * 6 * h);
  host::SharpScaler sharp;
  sharp.ScaleArgb(pixels, w, h, dac, 5 * w, 6 * h, out.data(), 5 * w);
  for (int y = 0; y < 6 * h; ++y)
    for (int x = 0; x < 5 * w; ++x)
      ASSERT_EQ(out[size_t(y) * 5 * w + x], pixels[(y / 6) * w + x / 5] ? 0xFFFFFFFFu : 0xFF000000u)
          << x << "," << y;
  host::SharpScaler smooth(false);
  smooth.ScaleArgb(pixels, w, h, dac, 5 * w, 6 * h, out.data(), 5 * w);
  int between = 0;
  for (uint32_t v : out) between += v != 0xFFFFFFFFu && v != 0xFF000000u;
  EXPECT_GT(between, 5 * w * 6 * h / 4);
}

// ------------------------------------------------------------ the configuration file

TEST(Config, SettingsUnderTheCommandLine) {
  const test::TempDir dir("config");
  std::filesystem::create_directories(dir / "tanzhaus");
  std::string file = (dir / "tanzhaus" / "tanzhaus.conf").string();
  std::ofstream(file) << "# kept settings\n\nscaling = integer\nvolume=-9  # quieter\n"
                         "audio-device Some Card\nfullscreen\nwindow 800x600\n";
  struct Home {
    explicit Home(const char* path) { setenv("XDG_CONFIG_HOME", path, 1); }
    ~Home() { unsetenv("XDG_CONFIG_HOME"); }
  } home(dir.Path().c_str());
  EXPECT_EQ(host::ConfigPath(), file);
  auto run = [&](std::vector<std::string> args, host::Options& o, std::string& error) {
    args.insert(args.begin(), "tanzhaus");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    auto argc = static_cast<int>(argv.size());
    return host::ParseOptions(argc, argv.data(), o, error) &&
           host::ApplyConfig(argc, argv.data(), o, error);
  };
  host::Options o;
  std::string error;
  ASSERT_TRUE(run({"--volume", "-3"}, o, error)) << error;
  EXPECT_EQ(o.scaling, host::Scaling::kInteger);
  EXPECT_DOUBLE_EQ(o.volumeDb, -3);
  EXPECT_EQ(o.audioDevice, "Some Card");
  EXPECT_TRUE(o.fullscreen);
  EXPECT_EQ(o.windowWidth, 800);
  // A window asked for on the command line is no full screen.
  host::Options windowed;
  ASSERT_TRUE(run({"--scale", "2"}, windowed, error)) << error;
  EXPECT_FALSE(windowed.fullscreen);
  EXPECT_EQ(windowed.windowWidth, 0);
  EXPECT_EQ(windowed.scale, 2);
  // Runs without the window leave the file alone.
  host::Options headless;
  ASSERT_TRUE(run({"--headless"}, headless, error));
  EXPECT_EQ(headless.scaling, host::Scaling::kSharp);

  struct Bad {
    const char* text;
    const char* says;
  } bads[] = {{"volume = 5\n", ":1: bad value '5'"},
              {"\nscaling = round\n", ":2: bad value 'round'"},
              {"headless\n", ":1: 'headless' is not a setting"},
              {"# fine\nvolume\n", ":2: volume needs a value"},
              {"fullscreen = maybe\n", ":1: fullscreen takes"}};
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.text);
    std::ofstream(file) << b.text;
    host::Options bad;
    EXPECT_FALSE(run({}, bad, error));
    EXPECT_EQ(error.rfind(file, 0), 0u) << error;
    EXPECT_NE(error.find(b.says), std::string::npos) << error;
  }

  // A byte-order mark is no part of the first line.
  std::ofstream(file) << "\xEF\xBB\xBFscaling = smooth\n";
  host::Options marked;
  std::string warning;
  ASSERT_TRUE(host::ReadConfig(file, marked, error, &warning)) << error;
  EXPECT_EQ(marked.scaling, host::Scaling::kSmooth);
  EXPECT_EQ(warning, "");
  // A file that cannot be read or is no text is left out with a warning,
  // and nothing waits on a pipe in its place.
  struct Unread {
    const char* what;
    std::function<void()> make;
    std::string says;
  } unreads[] = {
      {"binary", [&] { std::ofstream(file, std::ios::binary) << std::string("scaling = smooth\n\0\x01\x02", 20); },
       file + " is not a settings file: it is not text; its settings are left out"},
      {"not UTF-8", [&] { std::ofstream(file) << "audio-device Kl\xe4nge\n"; },
       file + " is not a settings file: it is not text; its settings are left out"},
      {"too long", [&] { std::ofstream(file) << std::string(100000, '#'); },
       file + " is not a settings file: it is longer than 64 KB; its settings are left out"},
      {"a folder", [&] { std::filesystem::create_directory(file); },
       "cannot read " + file + ": it is a folder; its settings are left out"},
      {"a pipe", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); },
       "cannot read " + file + ": it is not a plain file; its settings are left out"},
  };
  for (const Unread& u : unreads) {
    SCOPED_TRACE(u.what);
    std::filesystem::remove(file);
    u.make();
    host::Options left;
    warning.clear();
    EXPECT_TRUE(host::ReadConfig(file, left, error, &warning)) << error;
    EXPECT_EQ(warning, u.says);
    EXPECT_EQ(left.scaling, host::Scaling::kSharp);
    std::filesystem::remove(file);
  }
}

}  // namespace
