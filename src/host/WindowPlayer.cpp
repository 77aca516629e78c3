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
constexpr double kWatchedWaitSeconds = 0.02;  // and a save in the sources, when they are watched
constexpr pc::Time kSceneGrace = 2 * pc::kPicosPerSecond;  // Page Up within it: the scene before
constexpr size_t kLoggedFrames = 256;     // frames made ahead and not yet seen (a few, as a rule)
constexpr size_t kSpareSnapshots = 16;
constexpr int kSlowest = 3;               // 1/8

pc::Time Picos(double seconds) { return static_cast<pc::Time>(seconds * pc::kPicosPerSecond); }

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
  speedShift_ = std::clamp(static_cast<int>(std::lround(std::log2(1 / std::clamp(o.speed, 0.125, 1.0)))), 0, kSlowest);
  pacer_.SetSpeed(Speed());
  scopeRing_.assign(2 * kScopeRing, 0);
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

// Slower than 1 the sound is stretched as a tape played slower, each
// sample drawn out to 2, 4 or 8 along the line to the next: its pitch
// falls with it, and it keeps the time as at full speed.
void WindowPlayer::Audio(const int16_t* samples, size_t frames) {
  if (locate_ || frames == 0) return;
  const int16_t* out = samples;
  size_t n = frames;
  if (speedShift_ > 0) {
    const int k = 1 << speedShift_;
    n = frames * static_cast<size_t>(k);
    stretched_.resize(2 * n);
    for (size_t i = 0; i < frames; ++i) {
      for (size_t c = 0; c < 2; ++c) {
        const int a = haveLast_ ? lastSample_[c] : samples[2 * i + c], b = samples[2 * i + c];
        for (int j = 0; j < k; ++j)
          stretched_[2 * (i * static_cast<size_t>(k) + static_cast<size_t>(j)) + c] =
              static_cast<int16_t>(a + (b - a) * (j + 1) / k);
        lastSample_[c] = static_cast<int16_t>(b);
      }
      haveLast_ = true;
    }
    out = stretched_.data();
  } else {
    lastSample_[0] = samples[2 * frames - 2], lastSample_[1] = samples[2 * frames - 1];
    haveLast_ = true;
  }
  speaker_.Push(out, n);
  for (size_t i = 0; i < n; ++i) {
    const size_t at = static_cast<size_t>((pushed_ + static_cast<int64_t>(i)) % kScopeRing);
    scopeRing_[2 * at] = out[2 * i];
    scopeRing_[2 * at + 1] = out[2 * i + 1];
  }
  pushed_ += static_cast<int64_t>(n);
}

void WindowPlayer::Frame(const Picture& p, bool changed) {
  Remember(p.frame);
  if (p.frame.time < streamStart_) return;
  if (locate_) {
    if (!Located(p)) return CheckInterrupt();
    changed = true;
  }
  produced_ = p.frame.time;
  // The sound keeps the time: a machine without a card plays silence.
  if (speaker_.IsOpen()) {
    pc::Time soundEnd = SoundEnd();
    if (produced_ - soundEnd > Picos(0.05 * Speed())) {
      silence_.assign(2 * static_cast<size_t>(static_cast<pc::Int128>(produced_ - soundEnd) *
                                               speaker_.Rate() / pc::kPicosPerSecond), 0);
      Audio(silence_.data(), silence_.size() / 2);
    }
  }
  LogFrame(p.frame);
  if (changed) pacer_.Enqueue(p);
  else ++unchanged_;
  struct Delivering {
    const Picture*& at;
    ~Delivering() { at = nullptr; }
  } delivering{delivering_ = &p};
  Play();
}

void WindowPlayer::Finished(const Picture& p) {
  // A step that sought a frame past the end has the end.
  locate_.reset();
  stepping_.reset();
  Remember(p.frame);
  LogFrame(p.frame);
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
    CheckData();
    pc::Time heard = Heard();
    if (LoopDue(heard)) continue;
    ShowDue(heard);
    controls_.Wait(IdleWait());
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
    CheckData();
    pc::Time heard = Heard();
    if (LoopDue(heard)) continue;
    ShowDue(heard);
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
    CheckData();
    if (wallWaiting_) {  // without sound the clock starts at the stream's first frame
      wallWaiting_ = false;
      wallMark_ = clock_.Now();
      wallRunning_ = !paused_;
    }
    pc::Time heard = Heard();
    if (LoopDue(heard)) continue;
    ShowDue(heard);
    if (paused_) {
      controls_.Wait(IdleWait());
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

WallClock::Duration WindowPlayer::IdleWait() const {
  return DurationOf(dataWatch_ != nullptr ? kWatchedWaitSeconds : kPausedWaitSeconds);
}

void WindowPlayer::CheckData() {
  if (dataWatch_ == nullptr) return;
  std::optional<DataChange> change = dataWatch_->Poll();
  if (!change) return;
  // The terminal has each fault in full, as a run without the watch names them.
  for (const std::string& e : change->errors) std::fprintf(stderr, "%s\n", e.c_str());
  if (!change->note.empty() && change->errors.empty()) std::fprintf(stderr, "tanzhaus: %s\n", change->note.c_str());
  dataError_ = change->error;
  if (!change->note.empty()) {
    dataNote_ = change->note;
    noteUntil_ = clock_.Now() + DurationOf(kOverlaySeconds);
  }
  if (!change->files || transport_ == nullptr) return;
  ++rebuilds_;
  if (change->scenes != nullptr) {
    pendingScenes_ = change->scenes;
    Scenes(false);
  }
  // Paused, the frame seen comes again, made of the new data; playing, the
  // show goes on from what is heard.
  const pc::Time t = paused_ && shown_ ? shownTime_ : Heard();
  locate_.reset();
  stepping_.reset();
  if (observer_) observer_->Reloaded(t);
  seekIssued_.reset();
  reloading_ = true;
  pacer_.NewStream();
  StartStream(t);
  transport_->Reload(std::move(change->files), t);
}

// The show time being heard (without sound: the wall clock's).
pc::Time WindowPlayer::Heard() {
  if (speaker_.IsOpen()) {
    // After the program's end the last picture comes once the sound is out.
    if (ended_ && speaker_.Drained()) return produced_;
    double f = speaker_.Heard();
    if (f < 0) return streamStart_;
    return ShowTimeOfSound(f);
  }
  return wallShow_ + (wallRunning_ ? Picos(SecondsOf(clock_.Now() - wallMark_) * Speed()) : 0);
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
  stepTarget_.reset();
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
    // Only `state` answers with the state (which waits for the scenes, when
    // a search is still under way).
    PlayerState state;
    if (r.command.kind == Command::Kind::kState) state = State();
    // The machine as at the frame seen, as the inspector shows it (before
    // any, as it is now, between two of its steps).
    if (r.command.kind == Command::Kind::kState && r.command.flag)
      state.machine = seen_.snapshot      ? StateJson(seen_.snapshot->state)
                      : lookPlayer_ != nullptr ? StateJson(*lookPlayer_, *lookWatch_)
                                               : "null";
    r.answer(result, state);
  }
  if (quit) return true;
  if (stepTarget_) StepTo(*stepTarget_);
  else if (seekTarget_) Seek(now, *seekTarget_, seekIssuedAt_);
  return false;
}

CommandResult WindowPlayer::Execute(const Command& c, pc::Time now) {
  using K = Command::Kind;
  CommandResult result;
  pc::Time base = seekTarget_ ? *seekTarget_ : now;
  const Timeline& timeline = Scenes(c.kind == K::kSeekFraction || c.kind == K::kSeekScene ||
                                    c.kind == K::kPreviousScene || c.kind == K::kNextScene);
  auto seekTo = [&](pc::Time t) {
    if (!seekTarget_ && !stepTarget_) seekIssuedAt_ = c.issued;
    seekTarget_ = t;
    stepTarget_.reset();
    stepping_.reset();
    locate_.reset();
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
    case K::kStep: {
      // A frame on or back from the one seen (or the burst's), paused.
      if (!paused_) SetPaused(true);
      // From the burst's frame, or the one a step under way goes to.
      const int64_t from = static_cast<int64_t>(stepTarget_ ? *stepTarget_ : stepping_ ? *stepping_ : seen_.frame.number);
      if (!seekTarget_ && !stepTarget_) seekIssuedAt_ = c.issued;
      stepTarget_ = static_cast<uint64_t>(std::max<int64_t>(1, from + static_cast<int64_t>(c.value)));
      seekTarget_.reset();
      break;
    }
    case K::kSpeedBy: SetSpeed(speedShift_ - static_cast<int>(c.value)); break;
    case K::kSetSpeed: SetSpeed(static_cast<int>(std::lround(std::log2(1 / c.value)))); break;
    case K::kLoopMark:
      // A, then B (the two in their order), then no loop.
      if (!loopA_) {
        loopA_ = now;
      } else if (!loopB_) {
        if (now == *loopA_) break;
        loopB_ = std::max(now, *loopA_);
        loopA_ = std::min(now, *loopA_);
      } else {
        loopA_.reset(), loopB_.reset();
      }
      ShowOverlayAWhile();
      break;
    case K::kSetLoop:
      loopA_.reset(), loopB_.reset();
      if (c.flag) loopA_ = Picos(c.value), loopB_ = Picos(c.until);
      ShowOverlayAWhile();
      break;
    case K::kInspector: inspector_ = !inspector_; break;
    case K::kSetInspector: inspector_ = c.flag; break;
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
bool WindowPlayer::Seek(pc::Time from, pc::Time t, std::optional<WallClock::TimePoint> issued, bool quiet) {
  if (transport_ == nullptr) return false;
  const Timeline& timeline = Scenes(true);
  pc::Time length = timeline.length > 0 ? timeline.length : INT64_MAX;
  t = std::clamp<pc::Time>(t, 0, length);
  if (ended_ && t >= produced_) return false;  // nothing left to play there
  if (!quiet) ShowOverlayAWhile();
  if (observer_) observer_->Seeked(from, t);
  seekIssued_ = issued ? *issued : clock_.Now();
  seekFrom_ = from;
  pacer_.NewStream();
  StartStream(t);
  transport_->Seek(t);
  restarted_ = true;
  // A seek to the frame being taken (a step to the machine's last) starts
  // its stream with that frame.
  if (delivering_ != nullptr && delivering_->frame.time >= t) {
    produced_ = delivering_->frame.time;
    LogFrame(delivering_->frame);
    pacer_.Enqueue(*delivering_);
  }
  return true;
}

void WindowPlayer::StartStream(pc::Time t) {
  streamStart_ = produced_ = t;
  ended_ = false;
  pushed_ = 0;
  spans_.assign(1, SoundSpan{0, t, speedShift_});
  haveLast_ = false;
  for (LoggedFrame& f : logged_)
    if (f.snapshot && spareSnapshots_.size() < kSpareSnapshots) spareSnapshots_.push_back(std::move(f.snapshot));
  logged_.clear();
  wallShow_ = t;
  wallRunning_ = false;
  wallWaiting_ = true;
  speaker_.NewStream();
}

// ---- the frames and the steps

void WindowPlayer::Remember(const pc::VideoFrame& f) { history_[f.number % kFrameHistory] = {f.number, f.time}; }

std::optional<pc::Time> WindowPlayer::FrameTime(uint64_t number) const {
  const auto& [n, t] = history_[number % kFrameHistory];
  if (number == 0 || n != number) return std::nullopt;
  return t;
}

void WindowPlayer::LogFrame(const pc::VideoFrame& f) {
  LoggedFrame e;
  e.frame = f;
  if (pc::Machine* m = lookPlayer_ != nullptr ? lookPlayer_->Playing() : nullptr) {
    if (!spareSnapshots_.empty()) {
      e.snapshot = std::move(spareSnapshots_.back());
      spareSnapshots_.pop_back();
    } else {
      e.snapshot = std::make_unique<InspectorSnapshot>();
    }
    GatherInspector(*m, *lookWatch_, *e.snapshot);
  }
  logged_.push_back(std::move(e));
  if (logged_.size() > kLoggedFrames) CatchUp(logged_.front().frame.time, logged_.front().frame.number);
}

// The frames whose time has come (and those up to the picture shown first
// in a stream) are seen; the newest is the one the inspector shows.
void WindowPlayer::CatchUp(pc::Time heard, uint64_t shown) {
  while (!logged_.empty() && (logged_.front().frame.time <= heard || logged_.front().frame.number <= shown)) {
    if (seen_.snapshot && spareSnapshots_.size() < kSpareSnapshots) spareSnapshots_.push_back(std::move(seen_.snapshot));
    seen_ = std::move(logged_.front());
    logged_.pop_front();
  }
}

// A step is a seek to the frame's time when it is known (a seek back
// replays, one to the frame the machine has just made runs it on); else a
// seek to a time before the frame, after which the machine runs on to it
// unseen and the stream begins there.
void WindowPlayer::StepTo(uint64_t number) {
  const pc::Time now = Heard();
  stepping_ = number;
  locate_.reset();
  if (std::optional<pc::Time> t = FrameTime(number)) {
    if (!Seek(now, *t, seekIssuedAt_)) stepping_.reset();
    return;
  }
  if (ended_ && number > seen_.frame.number) return stepping_.reset();  // nothing after the end
  pc::Time before;
  if (number > seen_.frame.number) {
    before = produced_ + 1;
  } else {
    // Back past the frames remembered: a period of 59 Hz a frame (none is
    // longer) and a little more; should it land past the frame after all,
    // that frame is known then and sought.
    const auto back = static_cast<pc::Time>(seen_.frame.number - number + 1);
    before = std::max<pc::Time>(0, seen_.frame.time - back * (pc::kPicosPerSecond / 59) - Picos(0.05));
  }
  locate_ = number;
  if (!Seek(now, before, seekIssuedAt_)) locate_.reset(), stepping_.reset();
}

bool WindowPlayer::Located(const Picture& p) {
  if (p.frame.number < *locate_) return false;
  const uint64_t wanted = *locate_;
  locate_.reset();
  // Past it (it came before the time sought): now it is known.
  if (p.frame.number > wanted)
    if (std::optional<pc::Time> t = FrameTime(wanted)) {
      Seek(streamStart_, *t, std::nullopt, true);
      return false;
    }
  pacer_.NewStream();
  StartStream(p.frame.time);
  if (transport_ != nullptr) transport_->Seek(p.frame.time);
  return true;
}

// ---- the speed

void WindowPlayer::SetSpeed(int shift) {
  shift = std::clamp(shift, 0, kSlowest);
  if (shift == speedShift_) return;
  const pc::Time at = Heard(), end = SoundEnd();
  if (wallRunning_) wallShow_ = at, wallMark_ = clock_.Now();
  speedShift_ = shift;
  if (spans_.back().frame == pushed_) spans_.back() = SoundSpan{pushed_, end, shift};
  else spans_.push_back(SoundSpan{pushed_, end, shift});
  pacer_.SetSpeed(Speed());
  ShowOverlayAWhile();
}

pc::Time WindowPlayer::ShowTimeOfSound(double frame) const {
  auto span = spans_.begin();
  for (auto it = spans_.begin(); it != spans_.end() && static_cast<double>(it->frame) <= frame; ++it) span = it;
  const double seconds = (frame - static_cast<double>(span->frame)) / speaker_.Rate() / (1 << span->shift);
  return span->show + Picos(seconds);
}

double WindowPlayer::SoundFrameAt(pc::Time t) const {
  auto span = spans_.begin();
  for (auto it = spans_.begin(); it != spans_.end() && it->show <= t; ++it) span = it;
  return static_cast<double>(span->frame) +
         pc::TimeToSeconds(t - span->show) * speaker_.Rate() * (1 << span->shift);
}

pc::Time WindowPlayer::SoundEnd() const {
  const SoundSpan& last = spans_.back();
  return last.show + (pc::CountToTime(pushed_ - last.frame, speaker_.Rate()) >> last.shift);
}

// ---- the loop

bool WindowPlayer::LoopDue(pc::Time heard) {
  if (!loopB_ || paused_) return false;
  if (heard < *loopB_ && !(ended_ && heard >= produced_)) return false;
  Seek(heard, *loopA_, std::nullopt, true);
  return true;
}

InspectorView WindowPlayer::InspectorNow(pc::Time heard) {
  InspectorView v;
  v.snapshot = seen_.snapshot.get();
  // The sound just heard; at a stream's start, the sound about to be.
  const int64_t heardFrame = std::clamp<int64_t>(static_cast<int64_t>(SoundFrameAt(heard)), 0, pushed_);
  const int64_t begin = std::max<int64_t>({0, heardFrame - kScopeFrames, pushed_ - kScopeRing});
  const int64_t end = std::min(pushed_, begin + kScopeFrames);
  scope_.resize(2 * static_cast<size_t>(std::max<int64_t>(0, end - begin)));
  for (int64_t f = begin; f < end; ++f) {
    const size_t at = static_cast<size_t>(f % kScopeRing), i = static_cast<size_t>(f - begin);
    scope_[2 * i] = scopeRing_[2 * at];
    scope_[2 * i + 1] = scopeRing_[2 * at + 1];
  }
  v.sound = scope_.data();
  v.frames = scope_.size() / 2;
  return v;
}

// Draws the newest picture whose time has come (the first after a seek at
// once), no more often than the display shows them, and the overlay.
void WindowPlayer::ShowDue(pc::Time heard) {
  bool first = false;
  uint64_t shownNumber = 0;
  if (const QueuedPicture* q = pacer_.Due(heard)) {
    shownNumber = q->frame.number;
    first = pacer_.FirstOfStream();
    if (first) stepping_.reset();
    if (!first) {
      double late = pc::TimeToSeconds(heard - q->frame.time);
      lateSum_ += late, lateMax_ = std::max(lateMax_, late), ++timed_;
    }
    screen_.Show(q->View());
    shownTime_ = q->frame.time;
    shown_ = true;
    ++presented_;
  }
  CatchUp(heard, shownNumber);
  while (spans_.size() > 1 && spans_[1].show <= heard) spans_.pop_front();
  bool overlay = OverlayShown();
  OverlayState state;
  if (overlay) state = OverlayNow(heard);
  InspectorView inspector;
  if (inspector_) {
    // With every picture drawn, and at half the display's rate while none
    // is (not just before the next picture, which would draw twice).
    const WallClock::TimePoint wall = clock_.Now();
    inspector.update = shownNumber != 0 || wall - panelAt_ >= DurationOf(2 / screen_.DisplayRate());
    if (inspector.update) {
      inspector = InspectorNow(heard);
      panelAt_ = wall;
    } else {
      inspector.snapshot = seen_.snapshot.get();
    }
  }
  if (!screen_.Refresh(overlay ? &state : nullptr, inspector_ && inspector.snapshot ? &inspector : nullptr)) return;
  if (stats_ && !firstDrawn_) {
    // On the system's clock, for whoever measures how soon the window shows the show.
    firstDrawn_ = true;
    double since1970 = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::fprintf(stderr, "tanzhaus: the first picture drawn at %.6f s on the system clock\n", since1970);
  }
  if (first && reloading_) {
    reloading_ = false;
    if (stats_) {
      double since1970 = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
      std::fprintf(stderr, "tanzhaus: the first picture of the new data drawn at %.6f s on the system clock\n",
                   since1970);
    }
  }
  if (first && seekIssued_) {
    if (stats_)
      std::fprintf(stderr, "tanzhaus: seek from %.2f s to %.2f s: %.0f ms from the key to the picture\n",
                   pc::TimeToSeconds(seekFrom_), pc::TimeToSeconds(streamStart_),
                   SecondsOf(clock_.Now() - *seekIssued_) * 1000);
    seekIssued_.reset();
  }
  if (observer_) observer_->Shown(shownTime_, heard, overlay, inspector_ && inspector.snapshot != nullptr);
}

bool WindowPlayer::OverlayShown() {
  return overlayPinned_ || hover_ || help_ || (ended_ && !quitAtEnd_ && !endHidden_) ||
         clock_.Now() < overlayUntil_ || !dataError_.empty() || clock_.Now() < noteUntil_;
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
  s.frame = seen_.frame.number;
  s.speed = Speed();
  s.loopA = loopA_;
  s.loopB = loopB_;
  if (!dataError_.empty()) s.note = dataError_, s.noteIsError = true;
  else if (clock_.Now() < noteUntil_) s.note = dataNote_;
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
  s.speed = Speed();
  s.frame = seen_.frame.number;
  s.loopA = loopA_;
  s.loopB = loopB_;
  s.inspector = inspector_;
  s.watching = dataWatch_ != nullptr;
  s.rebuilds = rebuilds_;
  s.dataError = dataError_;
  return s;
}

}  // namespace host
