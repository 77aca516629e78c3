// The window: a player of the show. The adapter's frames at 4:3 (sharp,
// whole multiples or smooth), the card's sound through the audio device, and
// the keys of a player: pause, seek, scenes, volume, an overlay. Each picture
// is drawn when the sound heard reaches its time; the machine runs a little
// ahead of the listener, its pictures queued until then.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>

#include "host/Overlay.h"
#include "host/Presenter.h"
#include "host/SharpScaler.h"
#include "media/Png.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLeadSeconds = 0.08;     // sound made ahead of what is heard
constexpr double kStartSeconds = 0.05;    // queued before a stream starts to sound
constexpr double kFadeSeconds = 0.005;    // pause, resume, seek and volume fade this long
constexpr double kOverlaySeconds = 2;     // the overlay after a seek, a pause, a volume change
constexpr double kCursorSeconds = 2;      // the mouse pointer after the last motion
constexpr double kVolumeStepDb = 3;
constexpr pc::Time kSceneGrace = 2 * pc::kPicosPerSecond;  // Page Up within it: the scene before

pc::Time Picos(double seconds) { return static_cast<pc::Time>(seconds * pc::kPicosPerSecond); }
pc::Time Picos(Clock::duration d) { return Picos(std::chrono::duration<double>(d).count()); }

// The video and sound libraries report missing displays and devices on
// standard error; the program says it in one line of its own instead.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(STDERR_FILENO)), null_(open("/dev/null", O_WRONLY)) {
    std::fflush(stderr);
    if (saved_ >= 0 && null_ >= 0) dup2(null_, STDERR_FILENO);
  }
  ~QuietStderr() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
    if (null_ >= 0) close(null_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_, null_;
};

// The sound device, fed from a ring that the show fills ahead of the
// listener. The device's thread takes from it; everything below ring_ is
// shared with that thread under the device's lock.
class SoundOut {
 public:
  SoundOut() = default;
  SoundOut(const SoundOut&) = delete;
  SoundOut& operator=(const SoundOut&) = delete;
  ~SoundOut() { Close(); }
  void Close() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
  }

  bool Open(const std::string& name, std::string& error) {
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      error = SDL_GetError();
      return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = [](void* self, Uint8* out, int bytes) {
      static_cast<SoundOut*>(self)->Fill(reinterpret_cast<int16_t*>(out), bytes / 4);
    };
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
      error = SDL_GetError();
      return false;
    }
    rate_ = have.freq;
    bufferFrames_ = have.samples;
    capacity_ = static_cast<size_t>(rate_);  // a second
    ring_.assign(2 * capacity_, 0);
    startFrames_ = static_cast<size_t>(kStartSeconds * rate_);
    step_ = static_cast<float>(1.0 / (kFadeSeconds * rate_));
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }
  bool IsOpen() const { return device_ != 0; }
  int Rate() const { return rate_; }

  // Appends to the stream now playing (what does not fit is dropped: the
  // machine never runs that far ahead).
  void Push(const int16_t* samples, size_t frames) {
    if (device_ == 0) return;
    SDL_LockAudioDevice(device_);
    frames = std::min(frames, capacity_ - count_);
    size_t at = (read_ + count_) % capacity_;
    for (size_t i = 0; i < frames; ++i) {
      ring_[2 * at] = samples[2 * i];
      ring_[2 * at + 1] = samples[2 * i + 1];
      at = at + 1 == capacity_ ? 0 : at + 1;
    }
    count_ += frames;
    SDL_UnlockAudioDevice(device_);
  }

  // A new stream follows (a seek): the next few milliseconds of the old one
  // fade out, the rest of it is dropped.
  void NewStream() {
    if (device_ == 0) return;
    SDL_LockAudioDevice(device_);
    fadeOut_ = started_ ? std::min(count_, static_cast<size_t>(kFadeSeconds * rate_)) : 0;
    count_ = fadeOut_;
    started_ = false;
    consumed_ = 0;
    lastTaken_ = 0;
    SDL_UnlockAudioDevice(device_);
  }

  void SetPaused(bool paused) { Locked([&] { paused_ = paused; }); }
  // Everything queued has been played.
  bool Drained() {
    bool drained = true;
    Locked([&] { drained = count_ == 0; });
    return drained;
  }
  void SetGain(double gain) { Locked([&] { target_ = static_cast<float>(gain); }); }

  // Frames of the stream heard by now; negative before it sounds.
  double Heard() {
    double heard = -1;
    Locked([&] {
      if (!started_) return;
      double since = std::chrono::duration<double>(Clock::now() - lastFill_).count() * rate_;
      heard = std::max(0.0, static_cast<double>(consumed_) - bufferFrames_ +
                                std::min<double>(lastTaken_, since));
    });
    return heard;
  }

 private:
  template <class F>
  void Locked(F f) {
    if (device_ == 0) return;
    SDL_LockAudioDevice(device_);
    f();
    SDL_UnlockAudioDevice(device_);
  }

  // The device's thread: the next `frames` frames, faded where the gain moves.
  void Fill(int16_t* out, int frames) {
    int taken = 0;
    for (int i = 0; i < frames; ++i) {
      int16_t* o = out + 2 * i;
      o[0] = o[1] = 0;
      bool old = fadeOut_ > 0;
      if (old && gain_ <= 0) {  // the old stream has faded: drop the rest of it
        read_ = (read_ + fadeOut_) % capacity_;
        count_ -= fadeOut_;
        fadeOut_ = 0;
        continue;
      }
      if (!old && !started_) {
        if (paused_ || count_ < startFrames_) continue;
        started_ = true;
        gain_ = 0;
      }
      float target = old || paused_ ? 0.0f : target_;
      if (!old && paused_ && gain_ <= 0) continue;  // held
      if (count_ == 0) continue;                    // the show is late: the clock waits
      int32_t l = ring_[2 * read_], r = ring_[2 * read_ + 1];
      read_ = read_ + 1 == capacity_ ? 0 : read_ + 1;
      --count_;
      if (old) {
        --fadeOut_;
      } else {
        ++consumed_;
        ++taken;
      }
      gain_ = gain_ < target ? std::min(target, gain_ + step_) : std::max(target, gain_ - step_);
      o[0] = static_cast<int16_t>(std::clamp<long>(std::lround(static_cast<float>(l) * gain_), -32768, 32767));
      o[1] = static_cast<int16_t>(std::clamp<long>(std::lround(static_cast<float>(r) * gain_), -32768, 32767));
    }
    lastTaken_ = taken;
    lastFill_ = Clock::now();
  }

  SDL_AudioDeviceID device_ = 0;
  int rate_ = 48000, bufferFrames_ = 1024;
  size_t capacity_ = 0, startFrames_ = 0;
  float step_ = 0;
  std::vector<int16_t> ring_;
  size_t read_ = 0, count_ = 0;
  size_t fadeOut_ = 0;  // frames at the ring's head that end the stream before
  bool started_ = false, paused_ = false;
  float gain_ = 0, target_ = 1;
  int64_t consumed_ = 0;  // frames of this stream played
  int lastTaken_ = 0;
  Clock::time_point lastFill_;
};

// What a key asks of the player.
enum class Action {
  kNone, kQuit, kFullscreen, kScreenshot, kPause, kBack, kForward, kBackFar, kForwardFar,
  kPreviousScene, kNextScene, kFromStart, kLouder, kQuieter, kMute, kOverlay,
};

Action ActionOf(const SDL_KeyboardEvent& key) {
  SDL_Keycode k = key.keysym.sym;
  bool alt = (key.keysym.mod & KMOD_ALT) != 0, shift = (key.keysym.mod & KMOD_SHIFT) != 0;
  if (k == SDLK_ESCAPE || k == SDLK_q) return Action::kQuit;
  if (k == SDLK_F11 || (alt && (k == SDLK_RETURN || k == SDLK_KP_ENTER))) return Action::kFullscreen;
  if (alt) return Action::kNone;  // Alt+Tab and the like belong to the desktop
  switch (k) {
    case SDLK_F12: return Action::kScreenshot;
    case SDLK_SPACE: return Action::kPause;
    case SDLK_LEFT: return shift ? Action::kBackFar : Action::kBack;
    case SDLK_RIGHT: return shift ? Action::kForwardFar : Action::kForward;
    case SDLK_PAGEUP: return Action::kPreviousScene;
    case SDLK_PAGEDOWN: return Action::kNextScene;
    case SDLK_HOME: return Action::kFromStart;
    case SDLK_PLUS: case SDLK_EQUALS: case SDLK_KP_PLUS: return Action::kLouder;
    case SDLK_MINUS: case SDLK_KP_MINUS: return Action::kQuieter;
    case SDLK_m: return Action::kMute;
    case SDLK_TAB: return Action::kOverlay;
    default: return Action::kNone;
  }
}

// A picture waiting for its time.
struct Queued {
  pc::VideoFrame frame;
  std::vector<uint8_t> pixels;
  uint8_t dac[768];
  uint64_t version = 0;
  Picture View() const {
    Picture p;
    p.frame = frame;
    p.pixels = pixels.data();
    p.dac = dac;
    p.version = version;
    p.live = true;
    return p;
  }
};

class SdlPresenter : public Presenter {
 public:
  explicit SdlPresenter(const Options& o) : scaling_(o.scaling), scaler_(o.scaling != Scaling::kSmooth) {}

  ~SdlPresenter() override {
    // For measuring the window: how the frames went out, how fast seeks were.
    if (std::getenv("TANZHAUS_WINDOW_STATS") != nullptr) {
      SDL_RendererInfo info{};
      info.name = "window surface";
      if (renderer_) SDL_GetRendererInfo(renderer_, &info);
      std::fprintf(stderr,
                   "tanzhaus: window (%s): %llu pictures drawn, %llu unchanged frames, %llu above "
                   "the display's rate; each drawn %.1f ms after its sound was heard (at most "
                   "%.1f); sound %s\n",
                   info.name ? info.name : "?", static_cast<unsigned long long>(presented_),
                   static_cast<unsigned long long>(unchanged_),
                   static_cast<unsigned long long>(skipped_),
                   timed_ > 0 ? lateSum_ / static_cast<double>(timed_) * 1000 : 0.0, lateMax_ * 1000,
                   sound_.IsOpen() ? "through the device" : "none (the wall clock)");
    }
    sound_.Close();
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  bool Open(const Options& o, std::string& error) {
    int initialised;
    {
      QuietStderr quiet;
      initialised = SDL_Init(SDL_INIT_VIDEO);
    }
    if (initialised != 0) {
      error = std::string("no display available (") + SDL_GetError() + ")";
      return false;
    }
    // SDL falls back to drivers that show nothing; unless asked for by
    // name, they count as no display.
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((driver == "dummy" || driver == "offscreen" || driver == "evdev") &&
        std::getenv("SDL_VIDEODRIVER") == nullptr) {
      error = "no display available";
      return false;
    }
    int w = o.windowWidth, h = o.windowHeight;
    if (w == 0) {
      int scale = o.scale;
      if (scale == 0) {
        SDL_DisplayMode dm;
        scale = 3;
        if (SDL_GetDesktopDisplayMode(0, &dm) == 0)
          while (scale > 1 && (320 * scale > dm.w * 9 / 10 || 240 * scale > dm.h * 9 / 10)) --scale;
      }
      w = 320 * scale, h = 240 * scale;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow("Tanzhaus", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!window_) {
      error = std::string("cannot open a window (") + SDL_GetError() + ")";
      return false;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_ || OnSoftwareGl()) {
      // Without a graphics card the finished picture goes straight into the
      // window's own surface: OpenGL rasterised by the processor, or a
      // renderer's extra copy, costs more than the scaling itself.
      if (renderer_) SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      SDL_Surface* surface = SDL_GetWindowSurface(window_);
      directSurface_ = surface != nullptr && surface->format->BytesPerPixel == 4 &&
                       surface->format->Rmask == 0x00FF0000u && surface->format->Gmask == 0x0000FF00u &&
                       surface->format->Bmask == 0x000000FFu;
      if (!directSurface_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    }
    if (!renderer_ && !directSurface_) {
      error = std::string("cannot draw into the window (") + SDL_GetError() + ")";
      return false;
    }
    fullscreen_ = o.fullscreen;
    lastMotion_ = Clock::now();
    UpdateCursor();
    SDL_DisplayMode mode;
    int hz = 60;
    if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) hz = mode.refresh_rate;
    // A little under the display's period, so that a frame due at it is drawn.
    drawInterval_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(0.97 / hz));
    std::string why;
    if (!sound_.Open(o.audioDevice, why)) {
      std::string device = o.audioDevice.empty() ? "no sound device" : "no sound device '" + o.audioDevice + "'";
      std::fprintf(stderr, "tanzhaus: %s (%s); the show plays on without sound\n", device.c_str(),
                   why.empty() ? "none found" : why.c_str());
    }
    volumeDb_ = o.volumeDb;
    ApplyVolume();
    StartStream(Picos(o.startSeconds));
    return true;
  }

  void Attach(Transport& transport, const Timeline& timeline) override {
    transport_ = &transport;
    timeline_ = timeline;
  }
  void Observe(PlayerObserver* observer) override { observer_ = observer; }

  int AudioRate() const override { return sound_.Rate(); }

  void Audio(const int16_t* samples, size_t frames) override {
    sound_.Push(samples, frames);
    pushed_ += frames;
  }

  void Frame(const Picture& p, bool changed) override {
    if (p.frame.time < streamStart_) return;
    produced_ = p.frame.time;
    // The sound keeps the time: a machine without a card plays silence.
    if (sound_.IsOpen()) {
      pc::Time soundEnd = streamStart_ + pc::CountToTime(pushed_, sound_.Rate());
      if (produced_ - soundEnd > Picos(0.05)) {
        silence_.assign(2 * static_cast<size_t>(static_cast<pc::Int128>(produced_ - soundEnd) *
                                                 sound_.Rate() / pc::kPicosPerSecond), 0);
        Audio(silence_.data(), silence_.size() / 2);
      }
    }
    if (changed) Enqueue(p);
    else ++unchanged_;
    Play();
  }

  void Finished(const Picture& p) override {
    // The closing line stays up for a few seconds, or until a key; the keys
    // that go back play the show again.
    Enqueue(p);
    produced_ = std::max(produced_, p.frame.time);
    ended_ = true;
    auto until = Clock::now() + std::chrono::seconds(4);
    while (Clock::now() < until) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) return;
        if (e.type == SDL_KEYDOWN && e.key.repeat == 0) {
          Action a = ActionOf(e.key);
          bool back = a == Action::kBack || a == Action::kBackFar || a == Action::kPreviousScene ||
                      a == Action::kFromStart;
          if (back || a == Action::kOverlay || a == Action::kFullscreen || a == Action::kScreenshot) {
            Act(a, e.key.timestamp);
            until = Clock::now() + std::chrono::seconds(4);
          } else if (e.key.keysym.sym < SDLK_LCTRL || e.key.keysym.sym > SDLK_RGUI) {
            return;  // any other key but a modifier ends it
          }
          continue;
        }
        Handle(e);
      }
      ShowDue(Heard());
      UpdateCursor();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  // ---- the player

  // Until the machine may run on: draws what is due, takes the keys, and
  // waits while the machine is far enough ahead of the listener or paused.
  void Play() {
    for (;;) {
      PollEvents();
      if (restarted_) {  // a seek ahead: the machine runs on to it
        restarted_ = false;
        return;
      }
      if (wallWaiting_) {  // without sound the clock starts at the stream's first frame
        wallWaiting_ = false;
        wallMark_ = Clock::now();
        wallRunning_ = !paused_;
      }
      pc::Time heard = Heard();
      ShowDue(heard);
      UpdateCursor();
      if (paused_) {
        SDL_WaitEventTimeout(nullptr, 100);
        continue;
      }
      pc::Time wait = produced_ - heard - Picos(kLeadSeconds);
      if (wait < 0) return;
      if (!queue_.empty()) wait = std::min(wait, queue_.front().frame.time - heard);
      if (OverlayShown()) wait = std::min(wait, Picos(0.05));
      wait = std::clamp<pc::Time>(wait, Picos(0.0005), Picos(0.01));
      std::this_thread::sleep_for(std::chrono::nanoseconds(wait / 1000));
    }
  }

  // The show time being heard (without sound: the wall clock's).
  pc::Time Heard() {
    if (sound_.IsOpen()) {
      // After the program's end the last picture comes once the sound is out.
      if (ended_ && sound_.Drained()) return produced_;
      double f = sound_.Heard();
      if (f < 0) return streamStart_;
      return streamStart_ + static_cast<pc::Time>(f * pc::kPicosPerSecond / sound_.Rate());
    }
    return wallShow_ + (wallRunning_ ? Picos(Clock::now() - wallMark_) : 0);
  }

  void PollEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) Handle(e);
  }

  void Handle(const SDL_Event& e) {
    if (e.type == SDL_QUIT) throw pc::HostStop{0, ""};
    if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                      e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
      allDirty_ = true;  // the window system lost or resized what was drawn
    }
    if (e.type == SDL_MOUSEMOTION) {
      lastMotion_ = Clock::now();
      UpdateCursor();
    }
    // A key held down acts once.
    if (e.type == SDL_KEYDOWN && e.key.repeat == 0) Act(ActionOf(e.key), e.key.timestamp);
  }

  void Act(Action a, Uint32 keyTicks) {
    const pc::Time now = Heard();
    switch (a) {
      case Action::kNone: return;
      case Action::kQuit: throw pc::HostStop{0, ""};
      case Action::kFullscreen:
        fullscreen_ = !fullscreen_;
        SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        UpdateCursor();
        return;
      case Action::kScreenshot: return Screenshot();
      case Action::kPause: return SetPaused(!paused_);
      case Action::kBack: return Seek(now, now - Picos(5), keyTicks);
      case Action::kForward: return Seek(now, now + Picos(5), keyTicks);
      case Action::kBackFar: return Seek(now, now - Picos(30), keyTicks);
      case Action::kForwardFar: return Seek(now, now + Picos(30), keyTicks);
      case Action::kFromStart: return Seek(now, 0, keyTicks);
      case Action::kPreviousScene: {
        // Early in a scene, the one before; later, this one from its start.
        int i = timeline_.SceneAt(now);
        if (i > 0 && now - timeline_.scenes[size_t(i)].start < kSceneGrace) --i;
        return Seek(now, i >= 0 ? timeline_.scenes[size_t(i)].start : 0, keyTicks);
      }
      case Action::kNextScene: {
        size_t i = static_cast<size_t>(timeline_.SceneAt(now) + 1);
        if (i < timeline_.scenes.size()) Seek(now, timeline_.scenes[i].start, keyTicks);
        return;
      }
      case Action::kLouder: return SetVolume(volumeDb_ + kVolumeStepDb, false);
      case Action::kQuieter: return SetVolume(volumeDb_ - kVolumeStepDb, false);
      case Action::kMute: return SetVolume(volumeDb_, !muted_);
      case Action::kOverlay:
        overlayPinned_ = !overlayPinned_;
        overlayUntil_ = {};
        return;
    }
  }

  void SetPaused(bool paused) {
    if (paused == paused_) return;
    pc::Time at = Heard();
    if (paused) {
      wallShow_ = at;
      wallRunning_ = false;
    } else if (!wallWaiting_) {
      wallMark_ = Clock::now();
      wallRunning_ = true;
    }
    paused_ = paused;
    sound_.SetPaused(paused);
    ShowOverlayAWhile();
    if (observer_) observer_->PauseChanged(paused, at);
  }

  void SetVolume(double db, bool muted) {
    volumeDb_ = std::clamp(db, kMinVolumeDb, kMaxVolumeDb);
    muted_ = muted;
    ApplyVolume();
    ShowOverlayAWhile();
    if (observer_) observer_->VolumeChanged(volumeDb_, muted_);
  }

  void ApplyVolume() { sound_.SetGain(muted_ ? 0.0 : std::pow(10.0, volumeDb_ / 20)); }

  // Plays on from `t` (heard now: `from`): what is queued goes, the sound fades out, and the
  // machine runs on or replays up to `t`.
  void Seek(pc::Time from, pc::Time t, Uint32 keyTicks) {
    if (transport_ == nullptr) return;
    pc::Time length = timeline_.length > 0 ? timeline_.length : INT64_MAX;
    t = std::clamp<pc::Time>(t, 0, length);
    if (ended_ && t >= produced_) return;  // nothing left to play there
    ShowOverlayAWhile();
    if (observer_) observer_->Seeked(from, t);
    seekKeyTicks_ = keyTicks;
    seekFrom_ = from;
    seekTimed_ = true;
    ClearQueue();
    StartStream(t);
    transport_->Seek(t);
    restarted_ = true;
  }

  void StartStream(pc::Time t) {
    streamStart_ = produced_ = t;
    streamShown_ = false;
    ended_ = false;
    pushed_ = 0;
    wallShow_ = t;
    wallRunning_ = false;
    wallWaiting_ = true;
    sound_.NewStream();
  }

  // ---- the pictures

  void Enqueue(const Picture& p) {
    Queued q;
    if (!spare_.empty()) {
      q = std::move(spare_.back());
      spare_.pop_back();
    }
    q.frame = p.frame;
    q.pixels.assign(p.pixels, p.pixels + size_t(p.frame.width) * p.frame.height);
    std::memcpy(q.dac, p.dac, sizeof q.dac);
    q.version = p.version;
    queue_.push_back(std::move(q));
  }

  void Recycle(Queued&& q) {
    if (spare_.size() < 8) spare_.push_back(std::move(q));
  }

  void ClearQueue() {
    while (!queue_.empty()) {
      Recycle(std::move(queue_.front()));
      queue_.pop_front();
    }
    if (pending_) Recycle(std::move(*pending_));
    pending_.reset();
  }

  // Draws the newest picture whose time has come (the first after a seek at
  // once), no more often than the display shows them, and the overlay.
  void ShowDue(pc::Time heard) {
    while (!queue_.empty()) {
      bool first = !streamShown_;
      if (!first && queue_.front().frame.time > heard) break;
      if (pending_) {
        ++skipped_;
        Recycle(std::move(*pending_));
      }
      pending_ = std::move(queue_.front());
      queue_.pop_front();
      streamShown_ = true;
      if (first) {
        firstOfStream_ = true;
        break;
      }
    }
    auto now = Clock::now();
    bool draw = allDirty_ || OverlayDue(now);
    // On a 60 Hz display a 70 Hz mode loses one frame in seven, evenly.
    if (pending_ && (firstOfStream_ || !drawn_ || now - lastDraw_ >= drawInterval_)) {
      lastDraw_ = drawn_ && !firstOfStream_ ? std::max(lastDraw_ + drawInterval_, now - drawInterval_) : now;
      drawn_ = true;
      if (!firstOfStream_) {
        double late = pc::TimeToSeconds(heard - pending_->frame.time);
        lateSum_ += late, lateMax_ = std::max(lateMax_, late), ++timed_;
      }
      Upload(pending_->View());
      Recycle(std::move(*pending_));
      pending_.reset();
      draw = true;
      ++presented_;
    }
    if (!draw || frame_.empty()) return;
    Draw(heard);
    if (firstOfStream_) {
      firstOfStream_ = false;
      if (seekTimed_ && std::getenv("TANZHAUS_WINDOW_STATS") != nullptr)
        std::fprintf(stderr, "tanzhaus: seek from %.2f s to %.2f s: %u ms from the key to the picture\n",
                     pc::TimeToSeconds(seekFrom_), pc::TimeToSeconds(streamStart_),
                     SDL_GetTicks() - seekKeyTicks_);
      seekTimed_ = false;
    }
    if (observer_) observer_->Shown(uploadedTime_, heard, OverlayShown());
  }

  // The picture drawn last, as a PNG named for its time.
  void Screenshot() {
    if (frame_.empty()) return;
    media::IndexedToRgb(frame_.data(), width_, height_, uploaded_.Dac(), rgb_);
    char name[64];
    std::snprintf(name, sizeof name, "tanzhaus-%08.3fs.png", pc::TimeToSeconds(uploadedTime_));
    std::string error;
    if (media::WritePng(name, width_, height_, rgb_.data(), error)) std::fprintf(stderr, "tanzhaus: saved %s\n", name);
    else std::fprintf(stderr, "tanzhaus: %s\n", error.c_str());
  }

  // Keeps the frame to draw (also when the window is resized or exposed).
  void Upload(const Picture& p) {
    // Which rows differ from the picture drawn last: only their part of the
    // window is drawn again (a new size or new colours redraw it all).
    PictureChange::Diff d = uploaded_.Compare(p);
    const int w = p.frame.width, h = p.frame.height;
    if (d.size || d.colours || dirtyRows_.size() != static_cast<size_t>(h)) {
      allDirty_ = true;
      dirtyRows_.assign(static_cast<size_t>(h), 0);
    }
    for (int r = 0; d.pixels && !allDirty_ && r < h; ++r)
      dirtyRows_[static_cast<size_t>(r)] |=
          std::memcmp(&frame_[size_t(r) * w], p.pixels + size_t(r) * w, size_t(w)) != 0;
    uploaded_.Seen(p);
    uploadedTime_ = p.frame.time;
    width_ = w, height_ = h;
    frame_.assign(p.pixels, p.pixels + size_t(w) * h);
  }

  // ---- the overlay

  bool OverlayShown() const { return overlayPinned_ || Clock::now() < overlayUntil_; }
  void ShowOverlayAWhile() {
    overlayUntil_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(kOverlaySeconds));
  }

  OverlayState OverlayNow(pc::Time heard) const {
    OverlayState s;
    s.now = heard;
    s.length = timeline_.length;
    int i = timeline_.SceneAt(heard);
    if (i >= 0) s.scene = timeline_.scenes[size_t(i)].name;
    for (const Scene& scene : timeline_.scenes) s.marks.push_back(scene.start);
    s.volumeDb = volumeDb_;
    s.muted = muted_;
    s.paused = paused_;
    return s;
  }

  // Whether the overlay must be drawn again (or taken away) now.
  bool OverlayDue(Clock::time_point) {
    if (!OverlayShown()) return overlayDrawn_;
    if (!overlayDrawn_) return true;
    SDL_Rect r = Target();
    overlay_.Layout(r.w, r.h, OverlayNow(Heard()));
    return overlay_.Changed();
  }

  // ---- drawing

  // The size the picture is scaled to: in the window surface, or in the
  // texture, which beyond 1920x1440 holds half of it for the renderer to
  // double (not in whole multiples, which stay exact).
  SDL_Rect Target() {
    int ww = 0, wh = 0;
    if (directSurface_) {
      SDL_Surface* surface = SDL_GetWindowSurface(window_);
      if (surface != nullptr) ww = surface->w, wh = surface->h;
      return PictureRect(ww, wh);
    }
    SDL_GetRendererOutputSize(renderer_, &ww, &wh);
    SDL_Rect r = PictureRect(ww, wh);
    if (int64_t{r.w} * r.h > 1920 * 1440 && scaling_ != Scaling::kInteger) r.w /= 2, r.h /= 2;
    r.w = std::max(r.w, 1), r.h = std::max(r.h, 1);
    return r;
  }

  SDL_Rect PictureRect(int ww, int wh) const {
    Placement p = PlacePicture(scaling_ == Scaling::kInteger, width_, height_, ww, wh);
    return SDL_Rect{p.x, p.y, p.w, p.h};
  }

  void Draw(pc::Time heard) {
    if (frame_.empty()) return;
    if (directSurface_) DrawIntoSurface(heard);
    else DrawWithRenderer(heard);
    std::fill(dirtyRows_.begin(), dirtyRows_.end(), 0);
    allDirty_ = false;
  }

  // The overlay over w x h pixels, when it is shown.
  void DrawOverlay(uint32_t* pixels, int pitch, int w, int h, pc::Time heard) {
    overlayDrawn_ = OverlayShown();
    if (!overlayDrawn_) return;
    OverlayBand band = overlay_.Layout(w, h, OverlayNow(heard));
    overlay_.Draw(pixels, pitch);
    band_ = band;
  }

  void DrawWithRenderer(pc::Time heard) {
    int ww, wh;
    SDL_GetRendererOutputSize(renderer_, &ww, &wh);
    SDL_Rect dst = PictureRect(ww, wh);
    // The scale is done here, into a texture the renderer only copies: cheap
    // without a GPU.
    SDL_Rect t = Target();
    int dw = dst.w, tw = t.w, th = t.h;
    if (!texture_ || tw != textureW_ || th != textureH_) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, tw, th);
      SDL_SetTextureScaleMode(texture_, tw == dw ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
      textureW_ = tw, textureH_ = th;
    }
    void* locked;
    int pitch;
    if (SDL_LockTexture(texture_, nullptr, &locked, &pitch) == 0) {
      auto* pixels = static_cast<uint32_t*>(locked);
      scaler_.ScaleArgb(frame_.data(), width_, height_, uploaded_.Dac(), tw, th, pixels, pitch / 4);
      DrawOverlay(pixels, pitch / 4, tw, th, heard);
      SDL_UnlockTexture(texture_);
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    SDL_RenderPresent(renderer_);
  }

  void DrawIntoSurface(pc::Time heard) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);  // anew: a resize replaces it
    if (surface == nullptr || surface->format->BytesPerPixel != 4) return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    SDL_Rect dst = PictureRect(surface->w, surface->h);
    if (surface != lastSurface_ || surface->w != surfaceW_ || surface->h != surfaceH_ ||
        dst.w != lastDst_.w || dst.h != lastDst_.h)
      allDirty_ = true;
    lastSurface_ = surface, surfaceW_ = surface->w, surfaceH_ = surface->h, lastDst_ = dst;
    if (allDirty_ && (dst.w != surface->w || dst.h != surface->h)) {
      // The bands beside the picture.
      SDL_Rect bands[4] = {{0, 0, surface->w, dst.y},
                           {0, dst.y + dst.h, surface->w, surface->h - dst.y - dst.h},
                           {0, dst.y, dst.x, dst.h},
                           {dst.x + dst.w, dst.y, surface->w - dst.x - dst.w, dst.h}};
      for (const SDL_Rect& b : bands)
        if (b.w > 0 && b.h > 0) SDL_FillRect(surface, &b, 0);
    }
    auto* base = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                             size_t(dst.y) * surface->pitch + size_t(dst.x) * 4);
    const int pitch = surface->pitch / 4;
    bool all = allDirty_;
    if (!all) {
      // The rows under the overlay, as it was and as it will be, are drawn
      // afresh from the picture.
      auto mark = [&](OverlayBand b) {
        if (b.height > 0)
          scaler_.MarkSourceRows(width_, height_, dst.w, dst.h, b.top, b.height, dirtyRows_.data());
      };
      if (overlayDrawn_) mark(band_);
      if (OverlayShown()) mark(overlay_.Layout(dst.w, dst.h, OverlayNow(heard)));
    }
    scaler_.ScaleArgb(frame_.data(), width_, height_, uploaded_.Dac(), dst.w, dst.h, base, pitch,
                      all ? nullptr : dirtyRows_.data(), &written_);
    DrawOverlay(base, pitch, dst.w, dst.h, heard);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (all) {
      SDL_UpdateWindowSurface(window_);
    } else if (!written_.empty()) {
      rects_.clear();
      for (const auto& [first, count] : written_) rects_.push_back(SDL_Rect{dst.x, dst.y + first, dst.w, count});
      SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
    }
  }

  // True when the renderer is OpenGL rasterised in software.
  bool OnSoftwareGl() const {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) != 0 || info.name == nullptr) return false;
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (getString == nullptr) return false;
    const auto* name = reinterpret_cast<const char*>(getString(0x1F01));  // GL_RENDERER
    return name != nullptr && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") ||
                               std::strstr(name, "Software"));
  }

  // The mouse pointer: hidden in full screen, and after a while without motion.
  void UpdateCursor() {
    bool show = !fullscreen_ && Clock::now() - lastMotion_ < std::chrono::duration<double>(kCursorSeconds);
    if (show != cursorShown_) {
      SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
      cursorShown_ = show;
    }
  }

  // The window and its drawing.
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  bool directSurface_ = false;
  SDL_Texture* texture_ = nullptr;
  Scaling scaling_;
  int width_ = 0, height_ = 0, textureW_ = 0, textureH_ = 0;
  std::vector<uint8_t> frame_;  // the picture drawn last (its colours in uploaded_)
  PictureChange uploaded_;
  pc::Time uploadedTime_ = 0;
  std::vector<uint8_t> dirtyRows_;  // source rows changed since the last drawing
  bool allDirty_ = true;
  SDL_Surface* lastSurface_ = nullptr;
  int surfaceW_ = 0, surfaceH_ = 0;
  SDL_Rect lastDst_{};
  std::vector<std::pair<int, int>> written_;
  std::vector<SDL_Rect> rects_;
  SharpScaler scaler_;
  Overlay overlay_;
  OverlayBand band_;  // where the overlay was drawn last
  bool overlayDrawn_ = false;
  bool overlayPinned_ = false;
  Clock::time_point overlayUntil_;
  bool fullscreen_ = false;
  bool cursorShown_ = true;
  Clock::time_point lastMotion_;
  std::vector<uint8_t> rgb_;
  Clock::duration drawInterval_{};
  Clock::time_point lastDraw_;
  bool drawn_ = false;
  uint64_t presented_ = 0, unchanged_ = 0, skipped_ = 0, timed_ = 0;
  double lateSum_ = 0, lateMax_ = 0;  // how long after their sound pictures came

  // The pictures waiting for their time, the one due next, spare buffers.
  std::deque<Queued> queue_;
  std::optional<Queued> pending_;
  std::vector<Queued> spare_;

  // The sound and the clock it keeps.
  SoundOut sound_;
  double volumeDb_ = 0;
  bool muted_ = false;
  pc::Time streamStart_ = 0;   // the show time the stream began at (a seek's)
  pc::Time produced_ = 0;      // the newest frame's time
  bool streamShown_ = false;   // the stream's first picture is drawn
  bool firstOfStream_ = false;
  bool ended_ = false;         // the program has returned
  int64_t pushed_ = 0;         // frames of sound of the stream
  std::vector<int16_t> silence_;
  // Without sound the wall clock keeps the time: show time wallShow_ at wallMark_.
  pc::Time wallShow_ = 0;
  Clock::time_point wallMark_;
  bool wallRunning_ = false, wallWaiting_ = true;
  bool paused_ = false;

  // The player's links.
  Transport* transport_ = nullptr;
  Timeline timeline_;
  PlayerObserver* observer_ = nullptr;
  bool restarted_ = false;
  bool seekTimed_ = false;
  Uint32 seekKeyTicks_ = 0;
  pc::Time seekFrom_ = 0;
};

}  // namespace

std::unique_ptr<Presenter> CreateWindowPresenter(const Options& options, std::string& error) {
  auto p = std::make_unique<SdlPresenter>(options);
  if (!p->Open(options, error)) return nullptr;
  return p;
}

bool ListAudioDevices(std::vector<std::string>& names, std::string& error) {
  {
    QuietStderr quiet;
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
      error = std::string("no sound available (") + SDL_GetError() + ")";
      return false;
    }
  }
  int n = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < n; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
  SDL_Quit();
  return true;
}

}  // namespace host
