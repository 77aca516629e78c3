// The window as a player, its keys sent through SDL's event queue with the
// dummy video and audio drivers: the show plays in real time, so each test
// watches a few seconds of it.
#include <gtest/gtest.h>

#ifdef TANZHAUS_WINDOW
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "host/Overlay.h"
#include "host/Show.h"
#include "host/ShowRun.h"

std::shared_ptr<pc::MemoryFiles> BuiltinDataSet();

namespace {

using Clock = std::chrono::steady_clock;

pc::Time Seconds(double s) { return static_cast<pc::Time>(s * pc::kPicosPerSecond); }

void PushMouse(Uint32 type, int x, int y) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.x = x, e.motion.y = y;
  } else {
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x, e.button.y = y;
  }
  SDL_PushEvent(&e);
}

void PushKey(SDL_Keycode key, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.repeat = repeat;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  e.key.timestamp = SDL_GetTicks();
  SDL_PushEvent(&e);
}

// Each step waits for a picture drawn, then sends its keys.
class Script : public host::PlayerObserver {
 public:
  struct Drawn {
    pc::Time picture, heard;
    bool overlay, inspector;
  };
  struct Seek {
    pc::Time from, to;
    size_t shownBefore;  // pictures drawn before it
  };
  struct Pause {
    bool paused;
    pc::Time at;
    Clock::time_point wall;
    size_t shownBefore;
  };
  // Runs `step` at the first picture drawn that `when` accepts.
  void Then(std::function<bool(const Drawn&)> when, std::function<void()> step) {
    steps_.push_back({std::move(when), std::move(step)});
  }
  void Shown(pc::Time picture, pc::Time heard, bool overlay, bool inspector) override {
    shown.push_back({picture, heard, overlay, inspector});
    if (next_ < steps_.size() && steps_[next_].when(shown.back())) steps_[next_++].step();
  }
  void Seeked(pc::Time from, pc::Time to) override { seeks.push_back({from, to, shown.size()}); }
  void PauseChanged(bool p, pc::Time at) override {
    pauses.push_back({p, at, Clock::now(), shown.size()});
    paused = p;
  }
  void VolumeChanged(double db, bool muted) override { volumes.emplace_back(db, muted); }
  // The first picture drawn after seek `i`.
  const Script::Drawn& AfterSeek(size_t i) const { return shown.at(seeks.at(i).shownBefore); }

  std::vector<Script::Drawn> shown;
  std::vector<Seek> seeks;
  std::vector<Pause> pauses;
  std::vector<std::pair<double, bool>> volumes;
  std::atomic<bool> paused{false};  // for a thread that waits for the pause

 private:
  struct Step {
    std::function<bool(const Script::Drawn&)> when;
    std::function<void()> step;
  };
  std::vector<Step> steps_;
  size_t next_ = 0;
};

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    o_.timeOfDay = 12 * 3600;
    o_.scale = 1;
  }
  void TearDown() override {
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_AUDIODRIVER");
  }
  // Plays the show in the window as `script` drives it.
  host::ShowResult Play(Script& script) {
    auto files = BuiltinDataSet();
    timeline_ = host::FindScenes(host::MachineSettingsOf(o_), files, Seconds(1200));
    std::string error;
    std::unique_ptr<host::Presenter> window = host::CreateWindowPresenter(o_, error);
    EXPECT_TRUE(window) << error;
    if (!window) return {};
    window->Observe(&script);
    return host::RunShow(o_, files, window.get(), timeline_);
  }
  host::Options o_;
  host::Timeline timeline_;
};

// Seeks land where they are asked to: 5 s on from what is heard, the next
// scene's start, the show's start, the scene before; their first picture is
// the one of that time. Keys that come together are one seek.
TEST_F(Window, SeeksLandOnTheirTimesAndScenes) {
  o_.endSeconds = 40;  // should the script stall
  Script s;
  auto after = [&](double t) { return [t](const Script::Drawn& x) { return x.picture >= Seconds(t); }; };
  s.Then(after(0.5), [] { PushKey(SDLK_RIGHT); });
  s.Then(after(5.5), [] { PushKey(SDLK_PAGEDOWN); });
  s.Then(after(23.3), [] {
    PushKey(SDLK_RIGHT, KMOD_NONE, 1);  // held down: 5 s on, taken with the next
    PushKey(SDLK_LEFT, KMOD_LSHIFT);    // 30 s back: the start
  });
  // The start-up's picture changes seldom; the overlay tells the time.
  s.Then([&](const Script::Drawn& x) {
    return x.heard >= Seconds(0.15) && x.heard < timeline_.scenes[1].start - Seconds(0.1);
  }, [] { PushKey(SDLK_PAGEDOWN); });  // the intro
  // Early in the intro: the scene before, the start-up.
  s.Then([&](const Script::Drawn& x) { return x.heard >= timeline_.scenes[1].start + Seconds(0.2); },
         [] { PushKey(SDLK_PAGEUP); });
  s.Then([](const Script::Drawn& x) { return x.heard >= Seconds(0.2); }, [] { PushKey(SDLK_q); });
  host::ShowResult r = Play(s);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(s.seeks.size(), 5u);
  auto lands = [&](size_t i, pc::Time to) {
    SCOPED_TRACE("seek " + std::to_string(i));
    EXPECT_EQ(s.seeks[i].to, to);
    const Script::Drawn& first = s.AfterSeek(i);
    EXPECT_GE(first.picture, to);
    EXPECT_LT(first.picture, to + Seconds(1.0 / 59)) << "the picture of the time sought";
  };
  lands(0, s.seeks[0].from + Seconds(5));
  lands(1, timeline_.scenes[2].start);  // the title fire, after the intro
  lands(2, 0);
  lands(3, timeline_.scenes[1].start);
  lands(4, 0);
  EXPECT_GT(s.seeks[0].from, Seconds(0.4));
}

// While paused the clock stands: the time heard at the resume is the time
// at the pause, and no later picture comes meanwhile.
TEST_F(Window, PauseHoldsTheClock) {
  Script s;
  std::thread resume;
  s.Then([](const Script::Drawn& x) { return x.picture >= Seconds(1); }, [&] {
    PushKey(SDLK_SPACE);
    resume = std::thread([&] {
      while (!s.paused) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      PushKey(SDLK_SPACE);
    });
  });
  s.Then([](const Script::Drawn& x) { return x.picture >= Seconds(1.5); }, [] { PushKey(SDLK_ESCAPE); });
  host::ShowResult r = Play(s);
  if (resume.joinable()) resume.join();
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(s.pauses.size(), 2u);
  EXPECT_TRUE(s.pauses[0].paused);
  EXPECT_FALSE(s.pauses[1].paused);
  EXPECT_GE(s.pauses[1].wall - s.pauses[0].wall, std::chrono::milliseconds(600));
  // The sound fades out over a few milliseconds before it holds.
  EXPECT_LT(s.pauses[1].at - s.pauses[0].at, Seconds(0.03));
  for (size_t i = s.pauses[0].shownBefore; i < s.pauses[1].shownBefore; ++i)
    EXPECT_LE(s.shown[i].picture, s.pauses[0].at + Seconds(0.03)) << "a later picture while paused";
}

// The overlay and the inspector are the window's own: the frames the show
// made are the same with them as without; volume keys change the volume in
// steps of 3 dB.
TEST_F(Window, TheOverlayAndTheInspectorNeverChangeTheFrames) {
  o_.endSeconds = 2;
  Script s;
  s.Then([](const Script::Drawn&) { return true; }, [] {
    PushKey(SDLK_i);
    PushKey(SDLK_TAB);
    PushKey(SDLK_MINUS);
    PushKey(SDLK_MINUS);
    PushKey(SDLK_PLUS);
    PushKey(SDLK_m);
  });
  host::ShowResult r = Play(s);
  EXPECT_EQ(r.status, 0);
  bool overlay = false, inspector = false;
  for (const Script::Drawn& x : s.shown) overlay |= x.overlay, inspector |= x.inspector;
  EXPECT_TRUE(overlay);
  EXPECT_TRUE(inspector);
  host::Options headless = o_;
  headless.headless = true;
  host::ShowResult plain = host::RunShow(headless, BuiltinDataSet(), nullptr);
  EXPECT_EQ(r.frames, plain.frames);
  EXPECT_EQ(r.frameHash, plain.frameHash);
  EXPECT_EQ(s.volumes, (std::vector<std::pair<double, bool>>{{-3, false}, {-6, false}, {-3, false}, {-3, true}}));
}

// Keys pressed together (held, or several at once) give one replay, to
// where the last of them goes.
TEST_F(Window, SeeksThatComeTogetherReplayOnce) {
  o_.startSeconds = 30;
  o_.endSeconds = 50;  // should the script stall
  Script s;
  s.Then([](const Script::Drawn& x) { return x.picture >= Seconds(30.3); }, [] {
    for (int i = 0; i < 4; ++i) PushKey(SDLK_LEFT, KMOD_NONE, i > 0);
  });
  s.Then([](const Script::Drawn& x) { return x.picture < Seconds(25); }, [] { PushKey(SDLK_q); });
  host::ShowResult r = Play(s);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(s.seeks.size(), 1u);
  EXPECT_EQ(s.seeks[0].to, s.seeks[0].from - Seconds(20));
  const Script::Drawn& first = s.AfterSeek(0);
  EXPECT_GE(first.picture, s.seeks[0].to);
  EXPECT_LT(first.picture, s.seeks[0].to + Seconds(1.0 / 59));
}

// The pointer over the picture's foot brings up the bar; a click on it
// seeks to its time, within a second of it.
TEST_F(Window, AClickOnTheBarSeeksThere) {
  o_.endSeconds = 100;  // should the script stall
  Script s;
  // The window of 320 x 240 is the picture; the bar as the overlay lays it out there.
  host::Overlay layout;
  layout.Layout(320, 240, host::OverlayState{});
  host::OverlayBar bar = layout.Bar();
  const int x = bar.x + bar.w * 3 / 10, y = bar.y + bar.h / 2;
  s.Then([](const Script::Drawn& d) { return d.picture >= Seconds(0.5); }, [&] {
    PushMouse(SDL_MOUSEMOTION, x, y);
    PushMouse(SDL_MOUSEBUTTONDOWN, x, y);
    PushMouse(SDL_MOUSEBUTTONUP, x, y);
  });
  s.Then([&](const Script::Drawn& d) { return !s.seeks.empty() && d.picture >= s.seeks[0].to; },
         [] { PushKey(SDLK_ESCAPE); });
  host::ShowResult r = Play(s);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(s.seeks.size(), 1u);
  const double want = pc::TimeToSeconds(timeline_.length) * (x - bar.x) / bar.w;
  EXPECT_NEAR(pc::TimeToSeconds(s.seeks[0].to), want, 1.0);
  EXPECT_LT(s.AfterSeek(0).picture - s.seeks[0].to, Seconds(1.0 / 59));
  bool overlay = false;
  for (const Script::Drawn& d : s.shown) overlay |= d.overlay;
  EXPECT_TRUE(overlay) << "the bar came up";
}

}  // namespace
#endif
