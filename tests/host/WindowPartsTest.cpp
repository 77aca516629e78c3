// The window's parts that keep time, without a window and without real
// time: a clock that moves only when the code sleeps, a screen, a sound
// device and input that record what they are asked. The pacing of the
// pictures by the sound heard, the sound ring's position and fades, the
// keys' commands, and the player's handling of a burst of seeks, a pause
// and a signal; and the whole show on the fake clock: its speeds, its
// loops and its steps.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <map>
#include <vector>

#include "host/Config.h"
#include "host/Interrupts.h"
#include "host/Pacing.h"
#include "host/Player.h"
#include "host/SceneSearch.h"
#include "host/Show.h"
#include "host/ShowRun.h"
#include "host/SoundRing.h"
#include "host/WindowPlayer.h"
#include "support/TempDir.h"
#ifdef TANZHAUS_WINDOW
#include "host/SdlInput.h"
#endif

std::shared_ptr<pc::MemoryFiles> BuiltinDataSet();

namespace {

using host::Command;
using K = Command::Kind;

pc::Time Ms(double ms) { return static_cast<pc::Time>(ms * pc::kPicosPerSecond / 1000); }

class FakeClock : public host::WallClock {
 public:
  TimePoint Now() override { return now_; }
  void Sleep(Duration d) override { now_ += d; }
  void Advance(double ms) { now_ += host::DurationOf(ms / 1000); }
  double Elapsed() const { return host::SecondsOf(now_.time_since_epoch()) * 1000; }

 private:
  TimePoint now_{};
};

// A small picture whose first pixel tells which it is.
struct TestPicture {
  explicit TestPicture(pc::Time t, uint8_t mark = 0) : pixels(8 * 4, mark) {
    picture.frame.time = t;
    picture.frame.width = 8;
    picture.frame.height = 4;
    picture.pixels = pixels.data();
    picture.dac = dac;
    picture.version = mark;
    picture.live = true;
  }
  std::vector<uint8_t> pixels;
  uint8_t dac[768] = {};
  host::Picture picture;
};

// ------------------------------------------------------------ pacing

class Pacing : public ::testing::Test {
 protected:
  void SetUp() override { pacer_.SetDisplayRate(60); }
  // The time of the picture due with `heard`, -1 for none.
  double DueAt(double heardMs) {
    const host::QueuedPicture* q = pacer_.Due(Ms(heardMs));
    return q ? static_cast<double>(q->frame.time) / static_cast<double>(Ms(1)) : -1;
  }
  void Enqueue(double ms) { pacer_.Enqueue(TestPicture(Ms(ms)).picture); }
  FakeClock clock_;
  host::Pacer pacer_{clock_};
};

// The first picture of a stream shows at once, though its time is still
// ahead; each later one when the sound heard reaches its time.
TEST_F(Pacing, EachPictureWhenItsSoundIsHeardTheFirstAtOnce) {
  Enqueue(1000);
  Enqueue(1014);
  Enqueue(1028);
  EXPECT_EQ(DueAt(900), 1000);
  EXPECT_TRUE(pacer_.FirstOfStream());
  clock_.Advance(20);
  EXPECT_EQ(DueAt(1013), -1) << "its sound is not heard yet";
  EXPECT_EQ(DueAt(1014), 1014);
  EXPECT_FALSE(pacer_.FirstOfStream());
  clock_.Advance(20);
  EXPECT_EQ(DueAt(1040), 1028);
  EXPECT_EQ(DueAt(1100), -1) << "nothing queued";
}

// Two pictures within one period of the display: the second waits for the
// next period; when the sound has moved past several, the newest shows and
// the others count as skipped.
TEST_F(Pacing, NoMoreOftenThanTheDisplay) {
  Enqueue(0);
  Enqueue(14);
  Enqueue(28);
  Enqueue(42);
  EXPECT_EQ(DueAt(0), 0);
  clock_.Advance(5);
  EXPECT_EQ(DueAt(14), -1) << "5 ms after the last drawing on a 60 Hz display";
  clock_.Advance(12);
  EXPECT_EQ(DueAt(14), 14);
  clock_.Advance(17);
  EXPECT_EQ(DueAt(45), 42);
  EXPECT_EQ(pacer_.Skipped(), 1u);
}

// After a seek the queue is gone and the new stream's first picture shows
// at once, even right after another drawing.
TEST_F(Pacing, TheFirstPictureAfterASeekAtOnce) {
  Enqueue(0);
  Enqueue(14);
  EXPECT_EQ(DueAt(0), 0);
  pacer_.NewStream();
  EXPECT_TRUE(pacer_.Empty());
  Enqueue(30000);
  EXPECT_EQ(DueAt(30000 - 500), 30000);
  EXPECT_TRUE(pacer_.FirstOfStream());
}

// The machine runs on while it is less than 80 ms ahead of the listener;
// beyond, it waits, at most until the next picture's time, 0.5 to 10 ms a time.
TEST_F(Pacing, TheMachineRunsAheadOfTheListenerByALittle) {
  EXPECT_FALSE(pacer_.Wait(Ms(1079), Ms(1000), false)) << "79 ms ahead";
  EXPECT_EQ(pacer_.Wait(Ms(1200), Ms(1000), false), Ms(10));
  EXPECT_EQ(pacer_.Wait(Ms(1080.1), Ms(1000), false), Ms(0.5));
  Enqueue(1003);
  Enqueue(1020);
  EXPECT_EQ(DueAt(990), 1003);
  EXPECT_EQ(pacer_.Wait(Ms(1200), Ms(1016), false), Ms(4)) << "until the next picture";
}

// ------------------------------------------------------------ the sound ring

// The position heard: nothing before 50 ms are queued, then what the device
// took less one buffer, moved on by the clock up to what the last take held.
TEST(SoundRing, HeardIsWhatTheDeviceTookLessItsBuffer) {
  host::SoundRing ring;
  ring.Configure(1000, 100);
  std::vector<int16_t> in(2 * 500, 1000), out(2 * 100);
  host::WallClock::TimePoint t{};
  ring.Push(in.data(), 40);
  ring.Fill(out.data(), 100, t);
  EXPECT_LT(ring.Heard(t), 0) << "40 ms queued: not started";
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
  ring.Push(in.data(), 460);
  ring.Fill(out.data(), 100, t);
  ring.Fill(out.data(), 100, t);
  EXPECT_EQ(ring.Heard(t), 100);
  EXPECT_EQ(ring.Heard(t + std::chrono::milliseconds(30)), 130);
  EXPECT_EQ(ring.Heard(t + std::chrono::milliseconds(300)), 200) << "no further than the last take";
  // The start fades in over 5 ms; then the samples pass at full gain.
  EXPECT_EQ(out[0], 1000);
  ring.SetPaused(true);
  ring.Fill(out.data(), 100, t);
  EXPECT_GT(out[0], 0);
  EXPECT_EQ(out[2 * 10], 0) << "faded out within 5 ms";
  ring.Fill(out.data(), 100, t);
  double held = ring.Heard(t);
  EXPECT_GT(held, 200 - 100);
  EXPECT_EQ(ring.Heard(t + std::chrono::milliseconds(500)), held) << "held while paused";
}

// A new stream fades the old one out and starts afresh: heard from 0 once
// 50 ms of it are queued.
TEST(SoundRing, ANewStreamStartsFromNothing) {
  host::SoundRing ring;
  ring.Configure(1000, 100);
  std::vector<int16_t> old(2 * 300, 2000), fresh(2 * 300, -2000), out(2 * 100);
  host::WallClock::TimePoint t{};
  ring.Push(old.data(), 300);
  ring.Fill(out.data(), 100, t);
  ring.NewStream();
  EXPECT_LT(ring.Heard(t), 0);
  ring.Push(fresh.data(), 300);
  ring.Fill(out.data(), 100, t);
  EXPECT_GT(out[0], 0) << "the old stream fading";
  EXPECT_LT(out[2 * 99], 0) << "the new one sounding";
  EXPECT_GE(ring.Heard(t), 0);
}

// ------------------------------------------------------------ the keys

#ifdef TANZHAUS_WINDOW
TEST(Keys, EachKeysCommand) {
  struct Case {
    SDL_Keycode key;
    Uint16 mod;
    Uint8 repeat;
    std::optional<K> kind;
    double value;
  } cases[] = {
      {SDLK_SPACE, KMOD_NONE, 0, K::kPause, 0},
      {SDLK_RIGHT, KMOD_NONE, 0, K::kSeekBy, 5},
      {SDLK_LEFT, KMOD_NONE, 0, K::kSeekBy, -5},
      {SDLK_RIGHT, KMOD_LSHIFT, 0, K::kSeekBy, 30},
      {SDLK_LEFT, KMOD_RSHIFT, 0, K::kSeekBy, -30},
      {SDLK_HOME, KMOD_NONE, 0, K::kSeekTo, 0},
      {SDLK_PAGEUP, KMOD_NONE, 0, K::kPreviousScene, 0},
      {SDLK_PAGEDOWN, KMOD_NONE, 0, K::kNextScene, 0},
      {SDLK_PLUS, KMOD_NONE, 0, K::kVolumeBy, 3},
      {SDLK_EQUALS, KMOD_NONE, 0, K::kVolumeBy, 3},
      {SDLK_KP_MINUS, KMOD_NONE, 0, K::kVolumeBy, -3},
      {SDLK_m, KMOD_NONE, 0, K::kMute, 0},
      {SDLK_TAB, KMOD_NONE, 0, K::kOverlay, 0},
      {SDLK_F11, KMOD_NONE, 0, K::kFullscreen, 0},
      {SDLK_RETURN, KMOD_LALT, 0, K::kFullscreen, 0},
      {SDLK_F12, KMOD_NONE, 0, K::kShot, 0},
      {SDLK_ESCAPE, KMOD_NONE, 0, K::kQuit, 0},
      {SDLK_q, KMOD_NONE, 0, K::kQuit, 0},
      {SDLK_a, KMOD_NONE, 0, K::kKey, 0},          // a key that asks for nothing
      {SDLK_TAB, KMOD_LALT, 0, std::nullopt, 0},   // the desktop's
      {SDLK_LSHIFT, KMOD_LSHIFT, 0, std::nullopt, 0},
      {SDLK_F1, KMOD_NONE, 0, K::kHelp, 0},
      {SDLK_SLASH, KMOD_LSHIFT, 0, K::kHelp, 0},   // ? on a US keyboard
      {SDLK_SPACE, KMOD_NONE, 1, std::nullopt, 0}, // held down: once
      {SDLK_RIGHT, KMOD_NONE, 1, K::kSeekBy, 5},   // held down: seeks on
      {SDLK_MINUS, KMOD_NONE, 1, K::kVolumeBy, -3},
      {SDLK_PERIOD, KMOD_NONE, 0, K::kStep, 1},
      {SDLK_COMMA, KMOD_NONE, 1, K::kStep, -1},    // held down: steps on
      {SDLK_LEFTBRACKET, KMOD_NONE, 0, K::kSpeedBy, -1},
      {SDLK_RIGHTBRACKET, KMOD_NONE, 0, K::kSpeedBy, 1},
      {SDLK_l, KMOD_NONE, 0, K::kLoopMark, 0},
      {SDLK_l, KMOD_NONE, 1, std::nullopt, 0},
      {SDLK_i, KMOD_NONE, 0, K::kInspector, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(SDL_GetKeyName(c.key)) + " mod " + std::to_string(c.mod) +
                 (c.repeat ? " repeated" : ""));
    SDL_KeyboardEvent e{};
    e.type = SDL_KEYDOWN;
    e.keysym.sym = c.key;
    e.keysym.mod = c.mod;
    e.repeat = c.repeat;
    std::optional<Command> got = host::CommandOfKey(e);
    ASSERT_EQ(got.has_value(), c.kind.has_value());
    if (!got) continue;
    EXPECT_EQ(got->kind, *c.kind);
    EXPECT_EQ(got->value, c.value);
    EXPECT_TRUE(got->fromKey);
  }
}
#endif

// ------------------------------------------------------------ the mouse

// A window of 400 x 300 with the picture in it, its foot the last 50 rows,
// the bar's track from x 20 to 380.
TEST(Mouse, TheBarSeeksAClickPausesADoubleClickFullScreen) {
  host::PointerZones z;
  z.picture = {0, 0, 400, 300};
  z.edge = {0, 250, 400, 50};
  z.barX = 20, z.barW = 360;
  auto kinds = [](const std::vector<Command>& cs) {
    std::vector<std::pair<K, double>> out;
    for (const Command& c : cs) out.emplace_back(c.kind, c.kind == K::kBarHover ? c.flag : c.value);
    return out;
  };
  using V = std::vector<std::pair<K, double>>;
  host::MouseInput mouse;
  std::vector<Command> out;
  mouse.Motion(200, 100, z, out);
  EXPECT_EQ(kinds(out), V{});
  mouse.Motion(200, 280, z, out);
  EXPECT_EQ(kinds(out), (V{{K::kBarHover, 1}})) << "over the foot: the bar shows";
  out.clear();
  mouse.Press(110, 280, 1, z, out);
  mouse.Motion(200, 120, z, out);  // dragged up, still scrubbing
  mouse.Motion(500, 120, z, out);  // past the end: the end
  mouse.Release();
  mouse.Motion(300, 120, z, out);  // let go: no more seeks
  EXPECT_EQ(kinds(out), (V{{K::kSeekFraction, 0.25}, {K::kSeekFraction, 0.5}, {K::kSeekFraction, 1},
                           {K::kBarHover, 0}}));
  out.clear();
  mouse.Press(200, 100, 1, z, out);
  mouse.Release();
  mouse.Press(200, 100, 2, z, out);
  mouse.Release();
  EXPECT_EQ(kinds(out), (V{{K::kPause, 0}, {K::kPause, 0}, {K::kFullscreen, 0}}))
      << "the double click takes its first click's pause back";
  out.clear();
  mouse.Wheel(2, out);
  mouse.Wheel(-1, out);
  EXPECT_EQ(kinds(out), (V{{K::kVolumeBy, 6}, {K::kVolumeBy, -3}}));
}

// ------------------------------------------------------------ the player

// A picture's pixels and colours, as one number.
uint64_t PictureHash(const host::Picture& p) {
  XXH3_state_t* st = XXH3_createState();
  XXH3_64bits_reset(st);
  XXH3_64bits_update(st, p.pixels, size_t(p.frame.width) * size_t(p.frame.height));
  XXH3_64bits_update(st, p.dac, 768);
  uint64_t h = XXH3_64bits_digest(st);
  XXH3_freeState(st);
  return h;
}

// Keeps every picture it is given, with its frame, its hash and when by
// the clock.
class FakeScreen : public host::Screen {
 public:
  explicit FakeScreen(FakeClock& clock) : clock_(clock) {}
  struct Shown {
    pc::Time time;
    uint64_t number, hash;
    double wall;   // seconds of the fake clock
    size_t seeks;  // made before it
  };
  void Show(const host::Picture& p) override {
    shown.push_back({p.frame.time, p.frame.number, PictureHash(p), clock_.Elapsed() / 1000, seeks});
    fresh_ = true;
  }
  bool Refresh(const host::OverlayState*, const host::InspectorView*) override {
    bool drew = fresh_;
    fresh_ = false;
    return drew;
  }
  void SetFullscreen(bool) override {}
  bool SaveShot(const std::string&, host::ShotAspect, std::string&) override { return true; }
  double DisplayRate() const override { return 60; }
  std::string Name() const override { return "fake"; }
  std::vector<Shown> shown;
  size_t seeks = 0;

 private:
  FakeClock& clock_;
  bool fresh_ = false;
};

// No device: the wall clock keeps the time.
class NoSpeaker : public host::Speaker {
 public:
  bool IsOpen() const override { return false; }
  int Rate() const override { return 48000; }
  void Push(const int16_t*, size_t) override {}
  void NewStream() override {}
  void SetPaused(bool) override {}
  void SetGain(double) override {}
  bool Drained() override { return true; }
  double Heard() override { return -1; }
};

// Hands out one burst of commands a poll, as a script says.
class ScriptedControls : public host::Controls {
 public:
  explicit ScriptedControls(FakeClock& clock) : clock_(clock) {}
  void Poll(std::vector<Command>& out) override {
    ++polls;
    if (bursts.empty()) return;
    for (const Command& c : bursts.front()) out.push_back(c);
    bursts.pop_front();
  }
  void Wait(host::WallClock::Duration d) override {
    ++waits;
    clock_.Sleep(d);
  }
  std::deque<std::vector<Command>> bursts;
  int polls = 0, waits = 0;

 private:
  FakeClock& clock_;
};

// A seek back replays a new machine: thrown up through the show.
struct Replayed {};

class RecordingTransport : public host::Transport {
 public:
  void Seek(pc::Time t) override {
    seeks.push_back(t);
    if (replays) throw Replayed{};
  }
  std::vector<pc::Time> seeks;
  bool replays = false;
};

Command Key(K kind, double value = 0) {
  Command c;
  c.kind = kind;
  c.value = value;
  c.fromKey = true;
  return c;
}

class Player : public ::testing::Test {
 protected:
  Player() : screen_(clock_), controls_(clock_) {
    timeline_.length = Ms(180000);
    timeline_.scenes = {{"start-up", 0}, {"intro", Ms(3000)}, {"figure", Ms(40000)}};
  }
  std::unique_ptr<host::WindowPlayer> Make() {
    auto p = std::make_unique<host::WindowPlayer>(options_, screen_, speaker_, controls_, clock_,
                                                  [this] { return interrupted_(); });
    p->Attach(transport_, timeline_);
    return p;
  }
  host::Options options_;
  FakeClock clock_;
  FakeScreen screen_;
  NoSpeaker speaker_;
  ScriptedControls controls_;
  RecordingTransport transport_;
  host::Timeline timeline_;
  std::function<int()> interrupted_ = [] { return 0; };
};

// Keys pressed while the machine was busy come in one burst: one seek, to
// where the last of them goes, each counted from where the one before went.
TEST_F(Player, ABurstOfSeeksIsOneSeekToTheLast) {
  auto player = Make();
  controls_.bursts.push_back({Key(K::kSeekBy, 5), Key(K::kSeekBy, 5), Key(K::kNextScene), Key(K::kSeekBy, -5)});
  player->Frame(TestPicture(Ms(1000)).picture, true);
  ASSERT_EQ(transport_.seeks.size(), 1u);
  // From 0 (nothing heard yet), 10 s on is in the intro; the next scene, 5 s back.
  EXPECT_EQ(transport_.seeks[0], Ms(40000 - 5000));
  EXPECT_TRUE(screen_.shown.empty()) << "a picture of the time before the seek";
}

// The screen the program left stays until the viewer quits: a seek ahead
// from there finds nothing left, a seek back plays again. With
// --quit-at-end it goes after 4 s, or at a key.
TEST_F(Player, TheEndStaysUntilTheViewerQuits) {
  options_.startSeconds = 179;
  auto player = Make();
  controls_.bursts = {{}, {Key(K::kSeekBy, 30)}, {}, {Key(K::kHelp)}, {Key(K::kQuit)}, {Key(K::kQuit)}};
  player->Frame(TestPicture(Ms(179000)).picture, true);
  player->Finished(TestPicture(Ms(180000)).picture);
  EXPECT_TRUE(transport_.seeks.empty()) << "nothing after the end";
  EXPECT_TRUE(controls_.bursts.empty()) << "the key help's Escape only took the keys away";
  EXPECT_TRUE(player->State().ended);

  controls_.bursts = {{}, {Key(K::kSeekBy, -5)}};
  transport_.replays = true;
  EXPECT_THROW(player->Finished(TestPicture(Ms(180000)).picture), Replayed);
  ASSERT_EQ(transport_.seeks.size(), 1u);
  EXPECT_LT(transport_.seeks[0], Ms(180000));
  EXPECT_FALSE(player->State().ended);
}

TEST_F(Player, WithQuitAtEndTheEndGoesAfterAWhileOrAtAKey) {
  options_.startSeconds = 179;
  options_.quitAtEnd = true;
  auto player = Make();
  player->Frame(TestPicture(Ms(179000)).picture, true);
  double at = clock_.Elapsed();
  player->Finished(TestPicture(Ms(180000)).picture);
  EXPECT_NEAR(clock_.Elapsed() - at, 4000, 20);
  // A key ends the wait; a command the socket sent meanwhile is answered all the same.
  host::CommandInbox inbox;
  player->Listen(inbox);
  int answered = 0;
  Command state;
  state.kind = K::kState;
  inbox.Post({state, [&](const host::CommandResult& r, const host::PlayerState& s) {
                answered += r.ok && s.ended;
              }});
  controls_.bursts = {{Key(K::kOverlay)}, {Key(K::kKey)}};
  player->Finished(TestPicture(Ms(180000)).picture);
  EXPECT_TRUE(controls_.bursts.empty());
  EXPECT_LT(clock_.Elapsed() - at, 4000 + 100);
  EXPECT_EQ(answered, 1);
  inbox.Post({state, [&](const host::CommandResult& r, const host::PlayerState&) { answered += r.ok; }});
  controls_.bursts = {{Key(K::kKey)}};
  player->Finished(TestPicture(Ms(180000)).picture);
  EXPECT_EQ(answered, 2) << "taken with the key that ended the wait";
}

// While paused the player waits for input without running the machine; a
// signal ends it within the wait's 50 ms, with the signal's status.
TEST_F(Player, ASignalEndsAPauseAtOnce) {
  auto player = Make();
  controls_.bursts.push_back({Key(K::kPause)});
  double signalAt = 3000;
  interrupted_ = [&] { return clock_.Elapsed() >= signalAt ? 128 + SIGTERM : 0; };
  try {
    player->Frame(TestPicture(0).picture, true);
    FAIL() << "the paused player went on";
  } catch (const pc::HostStop& stop) {
    EXPECT_EQ(stop.status, 143);
    EXPECT_EQ(stop.reason, "terminated");
  }
  EXPECT_LT(clock_.Elapsed() - signalAt, 50.001);
  EXPECT_GT(controls_.waits, 50) << "waiting for input, not sleeping";
  EXPECT_TRUE(transport_.seeks.empty());
}

// ------------------------------------------------------------ the player's settings

// The player's settings in the configuration file, as on the command line.
TEST(PlayerSettings, ShotAspectQuitAtEndAndSpeedInTheFile) {
  test::TempDir dir("player-settings");
  std::string file = dir.File("tanzhaus.conf");
  std::ofstream(file) << "shot-aspect = 4:3\nquit-at-end\nspeed = 1/4\n";
  host::Options o;
  std::string error;
  ASSERT_TRUE(host::ReadConfig(file, o, error)) << error;
  EXPECT_EQ(o.shotAspect, host::ShotAspect::kFourThree);
  EXPECT_TRUE(o.quitAtEnd);
  EXPECT_EQ(o.speed, 0.25);
  std::ofstream(file) << "shot-aspect = 16:9\n";
  EXPECT_FALSE(host::ReadConfig(file, o, error));
  EXPECT_EQ(error, file + ":1: bad value '16:9' for --shot-aspect: 4:3 (as the screen showed it) or pixels (the mode's own)");
  std::ofstream(file) << "quit-at-end = maybe\n";
  EXPECT_FALSE(host::ReadConfig(file, o, error));
  EXPECT_EQ(error, file + ":1: quit-at-end takes no value, or yes or no");
}

// ------------------------------------------------------------ the scenes found meanwhile

// The search in a process of its own finds what the run in this one finds;
// its answer survives the way back, and a damaged answer is none.
TEST(SceneSearch, FindsWhatTheRunHereFinds) {
  host::Options o;
  o.timeOfDay = 12 * 3600;
  pc::MachineSettings settings = host::MachineSettingsOf(o);
  const pc::Time limit = Ms(1200000);
  host::Timeline here = host::FindScenes(settings, BuiltinDataSet(), limit);
  host::SceneSearch search(settings, BuiltinDataSet(), limit);
  const host::Timeline* found = search.Get(true);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->status, 0);
  EXPECT_EQ(found->length, here.length);
  ASSERT_EQ(found->scenes.size(), here.scenes.size());
  for (size_t i = 0; i < here.scenes.size(); ++i) {
    EXPECT_EQ(found->scenes[i].name, here.scenes[i].name);
    EXPECT_EQ(found->scenes[i].start, here.scenes[i].start);
  }
  EXPECT_EQ(search.Get(false), found) << "kept";
  host::Timeline back;
  for (const char* bad : {"", "0\n", "0 5\nx intro\n", "0 5\n12\n", "0 5\n 12 intro\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(host::ParseTimelineText(bad, back));
  }
}

// ------------------------------------------------------------ the whole show on the fake clock

constexpr int kRate = 48000;

// A sound device that plays what it is given at its rate by the fake
// clock, from once 50 ms are queued; it keeps every stream it was given.
class ClockedSpeaker : public host::Speaker {
 public:
  explicit ClockedSpeaker(FakeClock& clock) : clock_(clock) {}
  bool IsOpen() const override { return true; }
  int Rate() const override { return kRate; }
  void Push(const int16_t* samples, size_t frames) override {
    streams.back().insert(streams.back().end(), samples, samples + 2 * frames);
    StartWhenQueued();
  }
  void NewStream() override {
    streams.emplace_back();
    started_ = false;
  }
  void SetPaused(bool paused) override {
    if (paused == paused_) return;
    if (paused) held_ = Heard();
    paused_ = paused;
    if (!paused && started_) Start(held_);
    StartWhenQueued();
  }
  void SetGain(double) override {}
  bool Drained() override { return started_ && Heard() >= static_cast<double>(Queued()); }
  double Heard() override {
    if (!started_) return -1;
    if (paused_) return held_;
    return std::min(static_cast<double>(Queued()), host::SecondsOf(clock_.Now() - startAt_) * kRate);
  }
  std::vector<std::vector<int16_t>> streams{1};

 private:
  size_t Queued() const { return streams.back().size() / 2; }
  void StartWhenQueued() {
    if (!started_ && !paused_ && Queued() >= kRate / 20) Start(0);
  }
  void Start(double from) {
    started_ = true;
    startAt_ = clock_.Now() - host::DurationOf(from / kRate);
  }
  FakeClock& clock_;
  bool started_ = false, paused_ = false;
  double held_ = 0;
  host::WallClock::TimePoint startAt_{};
};

// Input that a test's function gives at every poll.
class CallbackControls : public host::Controls {
 public:
  explicit CallbackControls(FakeClock& clock) : clock_(clock) {}
  void Poll(std::vector<Command>& out) override {
    if (poll) poll(out);
  }
  void Wait(host::WallClock::Duration d) override { clock_.Sleep(d); }
  std::function<void(std::vector<Command>&)> poll;

 private:
  FakeClock& clock_;
};

class CountSeeks : public host::PlayerObserver {
 public:
  explicit CountSeeks(FakeScreen& screen) : screen_(screen) {}
  void Seeked(pc::Time, pc::Time) override { ++screen_.seeks; }

 private:
  FakeScreen& screen_;
};

// A plain run from power-on, watched from `from` (as after a seek there) to
// `to`: its changed pictures by frame number, and its sound at 48 kHz.
struct PlainRun {
  struct Frame {
    pc::Time time;
    uint64_t hash;
  };
  std::map<uint64_t, Frame> pictures;
  std::vector<int16_t> sound;
};

PlainRun PlayPlainly(pc::Time from, pc::Time to) {
  class Keep : public host::Sink {
   public:
    explicit Keep(PlainRun& run) : run_(run) {}
    void Frame(const host::Picture& p) override {
      if (!p.live) return;
      if (seen_.Compare(p).Any()) run_.pictures[p.frame.number] = {p.frame.time, PictureHash(p)};
      seen_.Seen(p);
    }
    int SoundRate() const override { return kRate; }
    void Sound(const int16_t* s, size_t frames) override { run_.sound.insert(run_.sound.end(), s, s + 2 * frames); }

   private:
    PlainRun& run_;
    host::PictureChange seen_;
  };
  PlainRun run;
  host::Options o;
  o.timeOfDay = 12 * 3600;
  host::Fanout outputs(from, true);
  outputs.Add(std::make_unique<Keep>(run));
  outputs.SetEnd(to);
  host::Player player(outputs);
  pc::Time ended = 0;
  player.Play(host::MachineSettingsOf(o), BuiltinDataSet(), from, true, ended);
  return run;
}

const host::Timeline& NoonScenes() {
  static const host::Timeline timeline = [] {
    host::Options o;
    o.timeOfDay = 12 * 3600;
    return host::FindScenes(host::MachineSettingsOf(o), BuiltinDataSet(), Ms(1200000));
  }();
  return timeline;
}

// The window's player with the fakes, on the show itself.
class FakeWindow : public ::testing::Test {
 protected:
  FakeWindow() : screen_(clock_), speaker_(clock_), controls_(clock_), seeks_(screen_) {
    o_.timeOfDay = 12 * 3600;
  }
  host::ShowResult Play(bool sound = true) {
    player_ = std::make_unique<host::WindowPlayer>(o_, screen_, sound ? static_cast<host::Speaker&>(speaker_) : none_,
                                                   controls_, clock_, [] { return 0; });
    player_->Observe(&seeks_);
    return host::RunShow(o_, BuiltinDataSet(), player_.get(), NoonScenes());
  }
  host::Options o_;
  FakeClock clock_;
  FakeScreen screen_;
  ClockedSpeaker speaker_;
  NoSpeaker none_;
  CallbackControls controls_;
  CountSeeks seeks_;
  std::unique_ptr<host::WindowPlayer> player_;
};

// Slower, each picture comes as late as the speed says, by the sound heard
// or by the clock without sound, and the sound lasts as much longer (drawn
// out as a tape is).
TEST_F(FakeWindow, ASlowerSpeedTakesAsMuchLonger) {
  struct Case {
    double speed;
    bool sound;
  } cases[] = {{1, true}, {0.5, true}, {0.125, true}, {0.5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("speed " + std::to_string(c.speed) + (c.sound ? "" : " without sound"));
    screen_.shown.clear();
    speaker_.streams.assign(1, {});
    o_.startSeconds = 50;
    o_.endSeconds = 51;
    o_.speed = c.speed;
    const double start = clock_.Elapsed() / 1000;
    ASSERT_EQ(Play(c.sound).status, 0);
    ASSERT_GT(screen_.shown.size(), 10u);
    for (const FakeScreen::Shown& s : screen_.shown) {
      const double due = (pc::TimeToSeconds(s.time) - 50) / c.speed;
      if (&s == &screen_.shown.front()) continue;  // the first at once
      EXPECT_NEAR(s.wall - start, due, 0.04) << "the picture of " << pc::TimeToSeconds(s.time);
    }
    const FakeScreen::Shown& last = screen_.shown.back();
    EXPECT_GT(pc::TimeToSeconds(last.time), 50.85);
    EXPECT_NEAR(last.wall - start, (pc::TimeToSeconds(last.time) - 50) / c.speed, 0.04)
        << "a second of show in " << 1 / c.speed << " s";
    if (c.sound) {
      const double seconds = static_cast<double>(speaker_.streams.back().size() / 2) / kRate;
      EXPECT_NEAR(seconds * c.speed, 1, 0.1) << "the sound of a second drawn out";
    }
  }
}

// A loop plays from A to B again and again, each pass the pictures and the
// sound of a plain run from power-on watched from A.
TEST_F(FakeWindow, ALoopsPassesAreAlikeAndAPlainRuns) {
  const pc::Time a = Ms(45500), b = Ms(46300);
  o_.startSeconds = 45;
  bool set = false;
  controls_.poll = [&](std::vector<Command>& out) {
    Command c;
    if (!set) {
      set = true;
      c.kind = K::kSetLoop, c.flag = true, c.value = 45.5, c.until = 46.3;
      out.push_back(c);
    } else if (screen_.seeks >= 3 || clock_.Elapsed() > 20000) {
      c.kind = K::kQuit;
      out.push_back(c);
    }
  };
  ASSERT_EQ(Play().status, 0);
  ASSERT_EQ(screen_.seeks, 3u) << "three passes begun";
  const PlainRun plain = PlayPlainly(a, b + Ms(200));
  std::vector<std::pair<pc::Time, uint64_t>> passes[2];
  for (const FakeScreen::Shown& s : screen_.shown) {
    if (s.seeks < 1 || s.seeks > 2 || s.time >= b) continue;
    passes[s.seeks - 1].emplace_back(s.time, s.hash);
    auto it = plain.pictures.find(s.number);
    ASSERT_NE(it, plain.pictures.end()) << "frame " << s.number;
    EXPECT_EQ(it->second.time, s.time);
    EXPECT_EQ(it->second.hash, s.hash) << "frame " << s.number << " as from power-on";
  }
  EXPECT_GT(passes[0].size(), 40u);
  EXPECT_EQ(passes[0], passes[1]);
  EXPECT_GE(passes[0].front().first, a);
  EXPECT_LT(passes[0].front().first, a + Ms(15));
  // The streams: before the loop, then one a pass.
  ASSERT_GE(speaker_.streams.size(), 4u);
  const size_t n = 2 * static_cast<size_t>(pc::TimeToSeconds(b - a) * kRate);
  for (size_t pass : {speaker_.streams.size() - 3, speaker_.streams.size() - 2}) {
    const std::vector<int16_t>& heard = speaker_.streams[pass];
    ASSERT_GE(heard.size(), n);
    ASSERT_GE(plain.sound.size(), n);
    EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + static_cast<long>(n), plain.sound.begin()))
        << "pass " << pass << "'s sound";
  }
}

// Steps of a frame, while paused: on and back give the picture seen before,
// a step taken before the one before has landed goes on from it; steps of
// many frames, on past what the machine made and back past what
// the window remembers, land on their frame, its picture that of a plain run.
TEST_F(FakeWindow, StepsLandOnTheirFrames) {
  o_.startSeconds = 90;
  int stage = 0;
  uint64_t f0 = 0, target = 0, h0 = 0, hOn = 0, hBack = 0;
  double pausedAt = 0;
  std::map<uint64_t, uint64_t> landed;  // frame: the picture's hash shown there
  auto step = [&](std::vector<Command>& out, int64_t frames) {
    target = static_cast<uint64_t>(static_cast<int64_t>(player_->State().frame) + frames);
    out.push_back(Key(K::kStep, static_cast<double>(frames)));
  };
  controls_.poll = [&](std::vector<Command>& out) {
    host::PlayerState st = player_->State();
    if (clock_.Elapsed() > 30000) {
      ADD_FAILURE() << "stuck at stage " << stage;
      out.push_back(Key(K::kQuit));
      return;
    }
    const bool there = !screen_.shown.empty() && st.frame == target && screen_.shown.back().number <= target;
    switch (stage) {
      case 0:
        if (screen_.shown.size() < 5) return;
        out.push_back(Key(K::kPause));
        pausedAt = clock_.Elapsed();
        ++stage;
        return;
      case 1:
        // Once the picture due at the pause has been drawn.
        if (!st.paused || clock_.Elapsed() < pausedAt + 100) return;
        f0 = st.frame;
        h0 = screen_.shown.back().hash;
        step(out, 1);
        stage = 10;
        return;
      case 10:
        // At once, before the first has landed: on from where it goes.
        out.push_back(Key(K::kStep, 1));
        target = f0 + 2;
        stage = 2;
        return;
      case 2:
        if (!there) return;
        hOn = screen_.shown.back().hash;
        landed[target] = hOn;
        step(out, -2);
        ++stage;
        return;
      case 3:
        if (!there) return;
        hBack = screen_.shown.back().hash;
        step(out, 150);
        ++stage;
        return;
      case 4:
        if (!there) return;
        landed[target] = screen_.shown.back().hash;
        step(out, -5000);
        ++stage;
        return;
      case 5:
        if (!there) return;
        landed[target] = screen_.shown.back().hash;
        out.push_back(Key(K::kQuit));
        ++stage;
        return;
    }
  };
  ASSERT_EQ(Play().status, 0);
  ASSERT_EQ(stage, 6);
  EXPECT_EQ(hBack, h0) << "on and back: the picture of frame " << f0;
  EXPECT_TRUE(player_->State().paused) << "steps keep the pause";
  const PlainRun plain = PlayPlainly(0, Ms(93000));
  for (const auto& [frame, hash] : landed) {
    // The picture shown at a frame is the newest that changed up to it.
    auto it = plain.pictures.upper_bound(frame);
    ASSERT_NE(it, plain.pictures.begin());
    EXPECT_EQ(std::prev(it)->second.hash, hash) << "frame " << frame;
  }
  EXPECT_EQ(landed.size(), 3u);
  EXPECT_NE(hOn, h0);
}

// A step past the end has the screen the program left; a step back from
// there plays the frame before it again.
TEST_F(FakeWindow, AStepPastTheEndHasTheEnd) {
  o_.startSeconds = 163.8;
  int stage = 0;
  uint64_t end = 0;
  controls_.poll = [&](std::vector<Command>& out) {
    host::PlayerState st = player_->State();
    if (clock_.Elapsed() > 30000) {
      ADD_FAILURE() << "stuck at stage " << stage;
      out.push_back(Key(K::kQuit));
    } else if (stage == 0 && !screen_.shown.empty()) {
      out.push_back(Key(K::kStep, 1000));
      ++stage;
    } else if (stage == 1 && st.ended && screen_.shown.size() == 2) {  // the start, then the end
      end = st.frame;
      out.push_back(Key(K::kStep, -1));
      ++stage;
    } else if (stage == 2 && !st.ended && st.frame == end - 1) {
      out.push_back(Key(K::kQuit));
      ++stage;
    }
  };
  ASSERT_EQ(Play().status, 0);
  EXPECT_EQ(stage, 3);
  EXPECT_TRUE(player_->State().paused);
}

}  // namespace
