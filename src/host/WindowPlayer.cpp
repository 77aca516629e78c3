#include "host/WindowPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/Interrupts.h"

namespace host {

namespace {

constexpr double kOverlaySeconds = 2;  // the overlay after a seek, a pause, a volume change
constexpr double kPausedWaitSeconds = 0.05;  // how soon a paused player notices a signal
constexpr pc::Time kSceneGrace = 2 * pc::kPicosPerSecond;  // Page Up within it: the scene before

pc::Time Picos(double seconds) { return static_cast<pc::Time>(seconds * pc::kPicosPerSecond); }
pc::Time Picos(WallClock::Duration d) { return Picos(SecondsOf(d)); }

bool IsBack(const Command& c) {
  using K = Command::Kind;
  return (c.kind == K::kSeekBy && c.value < 0) || c.kind == K::kPreviousScene ||
         (c.kind == K::kSeekTo && c.value == 0);
}

}  // namespace

WindowPlayer::WindowPlayer(const Options& o, Screen& screen, Speaker& speaker, Controls& controls,
                           WallClock& clock, std::function<int()> interrupted)
    : screen_(screen), speaker_(speaker), controls_(controls), clock_(clock),
      interrupted_(std::move(interrupted)), pacer_(clock), quitAtEnd_(o.quitAtEnd), shotAspect_(o.shotAspect),
      stats_(std::getenv("TANZHAUS_WINDOW_STATS") != nullptr) {
  pacer_.SetDisplayRate(screen_.DisplayRate());
  fullscreen_ = o.fullscreen;
  volumeDb_ = o.volumeDb;
  ApplyVolume();
  StartStream(Picos(o.startSeconds));
}

WindowPlayer::~WindowPlayer() {
  if (inbox_ != nullptr) inbox_->SetWaker({});
  if (!stats_) return;
  std::fprintf(stderr,
               "tanzhaus: window (%s): %llu pictures drawn, %llu unchanged frames, %llu above "
               "the display's rate; each drawn %.1f ms after its sound was heard (at most "
               "%.1f); sound %s\n",
               screen_.Name().c_str(), static_cast<unsigned long long>(presented_),
               static_cast<unsigned long long>(unchanged_),
               static_cast<unsigned long long>(pacer_.Skipped()),
               timed_ > 0 ? lateSum_ / static_cast<double>(timed_) * 1000 : 0.0, lateMax_ * 1000,
               speaker_.IsOpen() ? "through the device" : "none (the wall clock)");
}

void WindowPlayer::Attach(Transport& transport, const Timeline& timeline) {
  transport_ = &transport;
  timeline_ = timeline;
}

void WindowPlayer::AttachLater(Transport& transport, TimelineSource& scenes) {
  transport_ = &transport;
  pendingScenes_ = &scenes;
  Scenes(false);
}

const Timeline& WindowPlayer::Scenes(bool wait) {
  if (pendingScenes_ != nullptr) {
    if (const Timeline* t = pendingScenes_->Get(wait)) {
      timeline_ = *t;
      pendingScenes_ = nullptr;
    }
  }
  return timeline_;
}

void WindowPlayer::Listen(CommandInbox& inbox) {
  inbox_ = &inbox;
  inbox.SetWaker([this] { controls_.Wake(); });
}

void WindowPlayer::Audio(const int16_t* samples, size_t frames) {
  speaker_.Push(samples, frames);
  pushed_ += static_cast<int64_t>(frames);
}

void WindowPlayer::Frame(const Picture& p, bool changed) {
  if (p.frame.time < streamStart_) return;
  produced_ = p.frame.time;
  // The sound keeps the time: a machine without a card plays silence.
  if (speaker_.IsOpen()) {
    pc::Time soundEnd = streamStart_ + pc::CountToTime(pushed_, speaker_.Rate());
    if (produced_ - soundEnd > Picos(0.05)) {
      silence_.assign(2 * static_cast<size_t>(static_cast<pc::Int128>(produced_ - soundEnd) *
                                               speaker_.Rate() / pc::kPicosPerSecond), 0);
      Audio(silence_.data(), silence_.size() / 2);
    }
  }
  if (changed) pacer_.Enqueue(p);
  else ++unchanged_;
  Play();
}

void WindowPlayer::Finished(const Picture& p) {
  pacer_.Enqueue(p);
  produced_ = std::max(produced_, p.frame.time);
  ended_ = true;
  if (quitAtEnd_) WaitForAKeyAtTheEnd();
  else HoldTheEnd();
}

// The screen the program left stays, as it stayed on the machine, until the
// viewer quits; seeks back play the show again from there.
void WindowPlayer::HoldTheEnd() {
  endHidden_ = false;
  for (;;) {
    CheckInterrupt();
    if (TakeCommands()) return;
    ShowDue(Heard());
    controls_.Wait(DurationOf(kPausedWaitSeconds));
  }
}

// The closing line stays up for a few seconds, or until a key; the keys
// that go back play the show again.
void WindowPlayer::WaitForAKeyAtTheEnd() {
  using K = Command::Kind;
  auto ends = [](const Command& c) {
    return c.fromKey && !(IsBack(c) || c.kind == K::kOverlay || c.kind == K::kFullscreen || c.kind == K::kShot);
  };
  auto until = clock_.Now() + std::chrono::seconds(4);
  while (clock_.Now() < until) {
    CheckInterrupt();
    size_t keys = 0;
    if (TakeCommands(ends, &keys)) return;
    if (keys > 0) until = clock_.Now() + std::chrono::seconds(4);
    ShowDue(Heard());
    clock_.Sleep(std::chrono::milliseconds(10));
  }
}

// Until the machine may run on: draws what is due, takes the commands, and
// waits while the machine is far enough ahead of the listener or paused.
void WindowPlayer::Play() {
  for (;;) {
    CheckInterrupt();
    if (TakeCommands()) throw pc::HostStop{0, ""};
    if (restarted_) {  // a seek ahead: the machine runs on to it
      restarted_ = false;
      return;
    }
    if (wallWaiting_) {  // without sound the clock starts at the stream's first frame
      wallWaiting_ = false;
      wallMark_ = clock_.Now();
      wallRunning_ = !paused_;
    }
    pc::Time heard = Heard();
    ShowDue(heard);
    if (paused_) {
      controls_.Wait(DurationOf(kPausedWaitSeconds));
      continue;
    }
    std::optional<pc::Time> wait = pacer_.Wait(produced_, heard, OverlayShown());
    if (!wait) return;
    clock_.Sleep(std::chrono::nanoseconds(*wait / 1000));
  }
}

void WindowPlayer::CheckInterrupt() {
  if (int status = interrupted_ ? interrupted_() : 0; status != 0)
    throw pc::HostStop{status, InterruptReason(status)};
}

// The show time being heard (without sound: the wall clock's).
pc::Time WindowPlayer::Heard() {
  if (speaker_.IsOpen()) {
    // After the program's end the last picture comes once the sound is out.
    if (ended_ && speaker_.Drained()) return produced_;
    double f = speaker_.Heard();
    if (f < 0) return streamStart_;
    return streamStart_ + static_cast<pc::Time>(f * pc::kPicosPerSecond / speaker_.Rate());
  }
  return wallShow_ + (wallRunning_ ? Picos(clock_.Now() - wallMark_) : 0);
}

bool WindowPlayer::TakeCommands(const std::function<bool(const Command&)>& ends, size_t* keys) {
  commands_.clear();
  requests_.clear();
  controls_.Poll(commands_);
  if (inbox_ != nullptr) inbox_->TakeAll(requests_);
  if (commands_.empty() && requests_.empty()) return false;
  const pc::Time now = Heard();
  bool quit = false;
  // A burst of seeks is one: each from where the one before it went.
  seekTarget_.reset();
  for (const Command& c : commands_) {
    // While the keys are shown, a key takes them away and does nothing else.
    if (help_ && c.fromKey) {
      help_ = false;
      continue;
    }
    if (ends && ends(c)) {
      quit = true;
      break;
    }
    if (c.fromKey && keys != nullptr) ++*keys;
    quit |= c.kind == Command::Kind::kQuit;
    Execute(c, now);
  }
  // Whoever sent a command hears of it, also when the viewer has just quit.
  for (CommandInbox::Request& r : requests_) {
    quit |= r.command.kind == Command::Kind::kQuit;
    CommandResult result = Execute(r.command, now);
    PlayerState state = State();
    // Taken here, between two of the machine's steps.
    if (r.command.kind == Command::Kind::kState && r.command.flag)
      state.machine = lookPlayer_ != nullptr ? StateJson(*lookPlayer_, *lookWatch_) : "null";
    r.answer(result, state);
  }
  if (quit) return true;
  if (seekTarget_) Seek(now, *seekTarget_, seekIssuedAt_);
  return false;
}

CommandResult WindowPlayer::Execute(const Command& c, pc::Time now) {
  using K = Command::Kind;
  CommandResult result;
  pc::Time base = seekTarget_ ? *seekTarget_ : now;
  const Timeline& timeline = Scenes(c.kind == K::kSeekFraction || c.kind == K::kSeekScene ||
                                    c.kind == K::kPreviousScene || c.kind == K::kNextScene);
  auto seekTo = [&](pc::Time t) {
    if (!seekTarget_) seekIssuedAt_ = c.issued;
    seekTarget_ = t;
  };
  switch (c.kind) {
    case K::kKey:
    case K::kQuit:
    case K::kState:
      break;
    case K::kBarHover: hover_ = c.flag; break;
    case K::kHelp: help_ = !help_; break;
    case K::kFullscreen:
      fullscreen_ = !fullscreen_;
      screen_.SetFullscreen(fullscreen_);
      break;
    case K::kShot: {
      std::string file = c.text;
      if (file.empty()) {
        char name[64];
        std::snprintf(name, sizeof name, "tanzhaus-%08.3fs.png", pc::TimeToSeconds(shownTime_));
        file = name;
      }
      if (!shown_) {
        result = {false, "no picture has been shown yet"};
      } else if (screen_.SaveShot(file, c.aspect ? *c.aspect : shotAspect_, result.error)) {
        std::fprintf(stderr, "tanzhaus: saved %s\n", file.c_str());
      } else {
        result.ok = false;
        std::fprintf(stderr, "tanzhaus: %s\n", result.error.c_str());
      }
      break;
    }
    case K::kPause: SetPaused(!paused_); break;
    case K::kSetPaused: SetPaused(c.flag); break;
    case K::kSeekBy: seekTo(base + Picos(c.value)); break;
    case K::kSeekTo: seekTo(Picos(c.value)); break;
    case K::kSeekFraction:
      seekTo(static_cast<pc::Time>(std::clamp(c.value, 0.0, 1.0) * static_cast<double>(timeline.length)));
      break;
    case K::kSeekScene: {
      pc::Time start = 0;
      if (FindScene(c.text, timeline, start, result.error)) seekTo(start);
      else result.ok = false;
      break;
    }
    case K::kPreviousScene: {
      // Early in a scene, the one before; later, this one from its start.
      int i = timeline.SceneAt(base);
      if (i > 0 && base - timeline.scenes[size_t(i)].start < kSceneGrace) --i;
      seekTo(i >= 0 ? timeline.scenes[size_t(i)].start : 0);
      break;
    }
    case K::kNextScene: {
      size_t i = static_cast<size_t>(timeline.SceneAt(base) + 1);
      if (i < timeline.scenes.size()) seekTo(timeline.scenes[i].start);
      break;
    }
    case K::kVolumeBy: SetVolume(volumeDb_ + c.value, false); break;
    case K::kSetVolume: SetVolume(c.value, false); break;
    case K::kMute: SetVolume(volumeDb_, !muted_); break;
    case K::kOverlay:
      // The overlay that the end brought up goes; otherwise it is kept up, or not.
      if (ended_ && !quitAtEnd_ && !endHidden_ && !overlayPinned_) endHidden_ = true;
      else overlayPinned_ = !overlayPinned_;
      overlayUntil_ = {};
      break;
  }
  return result;
}

void WindowPlayer::SetPaused(bool paused) {
  if (paused == paused_) return;
  pc::Time at = Heard();
  if (paused) {
    wallShow_ = at;
    wallRunning_ = false;
  } else if (!wallWaiting_) {
    wallMark_ = clock_.Now();
    wallRunning_ = true;
  }
  paused_ = paused;
  speaker_.SetPaused(paused);
  ShowOverlayAWhile();
  if (observer_) observer_->PauseChanged(paused, at);
}

void WindowPlayer::SetVolume(double db, bool muted) {
  volumeDb_ = std::clamp(db, kMinVolumeDb, kMaxVolumeDb);
  muted_ = muted;
  ApplyVolume();
  ShowOverlayAWhile();
  if (observer_) observer_->VolumeChanged(volumeDb_, muted_);
}

void WindowPlayer::ApplyVolume() { speaker_.SetGain(muted_ ? 0.0 : std::pow(10.0, volumeDb_ / 20)); }

// Plays on from `t` (heard now: `from`): what is queued goes, the sound fades
// out, and the machine runs on or replays up to `t`.
void WindowPlayer::Seek(pc::Time from, pc::Time t, std::optional<WallClock::TimePoint> issued) {
  if (transport_ == nullptr) return;
  const Timeline& timeline = Scenes(true);
  pc::Time length = timeline.length > 0 ? timeline.length : INT64_MAX;
  t = std::clamp<pc::Time>(t, 0, length);
  if (ended_ && t >= produced_) return;  // nothing left to play there
  ShowOverlayAWhile();
  if (observer_) observer_->Seeked(from, t);
  seekIssued_ = issued ? *issued : clock_.Now();
  seekFrom_ = from;
  pacer_.NewStream();
  StartStream(t);
  transport_->Seek(t);
  restarted_ = true;
}

void WindowPlayer::StartStream(pc::Time t) {
  streamStart_ = produced_ = t;
  ended_ = false;
  pushed_ = 0;
  wallShow_ = t;
  wallRunning_ = false;
  wallWaiting_ = true;
  speaker_.NewStream();
}

// Draws the newest picture whose time has come (the first after a seek at
// once), no more often than the display shows them, and the overlay.
void WindowPlayer::ShowDue(pc::Time heard) {
  bool first = false;
  if (const QueuedPicture* q = pacer_.Due(heard)) {
    first = pacer_.FirstOfStream();
    if (!first) {
      double late = pc::TimeToSeconds(heard - q->frame.time);
      lateSum_ += late, lateMax_ = std::max(lateMax_, late), ++timed_;
    }
    screen_.Show(q->View());
    shownTime_ = q->frame.time;
    shown_ = true;
    ++presented_;
  }
  bool overlay = OverlayShown();
  OverlayState state;
  if (overlay) state = OverlayNow(heard);
  if (!screen_.Refresh(overlay ? &state : nullptr)) return;
  if (stats_ && !firstDrawn_) {
    // On the system's clock, for whoever measures how soon the window shows the show.
    firstDrawn_ = true;
    double since1970 = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::fprintf(stderr, "tanzhaus: the first picture drawn at %.6f s on the system clock\n", since1970);
  }
  if (first && seekIssued_) {
    if (stats_)
      std::fprintf(stderr, "tanzhaus: seek from %.2f s to %.2f s: %.0f ms from the key to the picture\n",
                   pc::TimeToSeconds(seekFrom_), pc::TimeToSeconds(streamStart_),
                   SecondsOf(clock_.Now() - *seekIssued_) * 1000);
    seekIssued_.reset();
  }
  if (observer_) observer_->Shown(shownTime_, heard, overlay);
}

bool WindowPlayer::OverlayShown() {
  return overlayPinned_ || hover_ || help_ || (ended_ && !quitAtEnd_ && !endHidden_) ||
         clock_.Now() < overlayUntil_;
}

void WindowPlayer::ShowOverlayAWhile() { overlayUntil_ = clock_.Now() + DurationOf(kOverlaySeconds); }

OverlayState WindowPlayer::OverlayNow(pc::Time heard) {
  const Timeline& timeline = Scenes(false);
  OverlayState s;
  s.now = heard;
  s.length = timeline.length;
  int i = timeline.SceneAt(heard);
  if (i >= 0) s.scene = timeline.scenes[size_t(i)].name;
  for (const Scene& scene : timeline.scenes) s.marks.push_back(scene.start);
  s.volumeDb = volumeDb_;
  s.muted = muted_;
  s.paused = paused_;
  s.ended = ended_;
  s.noSound = !speaker_.IsOpen();
  s.help = help_;
  return s;
}

PlayerState WindowPlayer::State() {
  const Timeline& timeline = Scenes(true);
  PlayerState s;
  s.time = Heard();
  s.length = timeline.length;
  int i = timeline.SceneAt(s.time);
  if (i >= 0) s.scene = timeline.scenes[size_t(i)].name;
  s.paused = paused_;
  s.ended = ended_;
  s.muted = muted_;
  s.volumeDb = volumeDb_;
  s.sound = speaker_.IsOpen();
  return s;
}

}  // namespace host
