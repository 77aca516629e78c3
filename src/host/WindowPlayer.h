// The window's player, apart from the window itself: it takes the show's
// pictures and sound as a presenter, paces the machine by the sound heard,
// carries out the viewer's commands (pause, seeks, scenes, volume, the
// overlay) and draws through a screen. The screen, the sound device, the
// input and the clock are interfaces, so that the whole of it runs in a
// test without a window and without real time.
#pragma once

#include <array>
#include <csignal>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/Commands.h"
#include "host/Inspector.h"
#include "host/Overlay.h"
#include "host/Pacing.h"
#include "host/Presenter.h"
#include "host/WallClock.h"

namespace host {

// What the inspector shows: the machine at the frame seen, and the sound
// just heard (interleaved stereo, the newest last).
struct InspectorView {
  const InspectorSnapshot* snapshot = nullptr;
  const int16_t* sound = nullptr;
  size_t frames = 0;
  // False: the panel stays as it was drawn (it is brought up to date no
  // more often than the display shows it).
  bool update = true;
};

// Where the pictures are drawn.
class Screen {
 public:
  virtual ~Screen() = default;
  // The picture to draw from now on.
  virtual void Show(const Picture& picture) = 0;
  // Draws the picture with `overlay` over it and the inspector beside or
  // over it (null: none) when something changed since it last drew (the
  // picture, the overlay, the inspector, the window); true when it drew.
  virtual bool Refresh(const OverlayState* overlay, const InspectorView* inspector) = 0;
  virtual void SetFullscreen(bool on) = 0;
  // The picture drawn last as a PNG file: the mode's pixels, 4:3 as the
  // screen showed it, or (kUnset) as the window shows it; false with a reason.
  virtual bool SaveShot(const std::string& file, ShotAspect aspect, std::string& error) = 0;
  virtual double DisplayRate() const = 0;
  // What draws it, for the statistics.
  virtual std::string Name() const = 0;
};

// The sound device, fed ahead of the listener.
class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual bool IsOpen() const = 0;
  virtual int Rate() const = 0;
  virtual void Push(const int16_t* samples, size_t frames) = 0;
  virtual void NewStream() = 0;
  virtual void SetPaused(bool paused) = 0;
  virtual void SetGain(double gain) = 0;
  virtual bool Drained() = 0;
  // Frames of the stream heard by now; negative before it sounds.
  virtual double Heard() = 0;
};

// The viewer's input: keys, the pointer, the window's close button.
class Controls {
 public:
  virtual ~Controls() = default;
  // The commands of whatever happened since the last call.
  virtual void Poll(std::vector<Command>& out) = 0;
  // Waits until something happens, at most `d`.
  virtual void Wait(WallClock::Duration d) = 0;
  // Wakes a Wait from another thread.
  virtual void Wake() {}
};

class WindowPlayer : public Presenter {
 public:
  // `interrupted` tells 0, or the status of a signal that ends the program.
  WindowPlayer(const Options& options, Screen& screen, Speaker& speaker, Controls& controls,
               WallClock& clock, std::function<int()> interrupted);
  ~WindowPlayer() override;
  WindowPlayer(const WindowPlayer&) = delete;
  WindowPlayer& operator=(const WindowPlayer&) = delete;

  void Attach(Transport& transport, const Timeline& timeline) override;
  void AttachLater(Transport& transport, TimelineSource& scenes) override;
  void Observe(PlayerObserver* observer) override { observer_ = observer; }
  void LookInside(const Player& player, const StateWatch& watch) override {
    lookPlayer_ = &player;
    lookWatch_ = &watch;
  }
  int AudioRate() const override { return speaker_.Rate(); }
  void Audio(const int16_t* samples, size_t frames) override;
  void Frame(const Picture& p, bool changed) override;
  void Passed(const pc::VideoFrame& f) override { Remember(f); }
  void Finished(const Picture& p) override;

  // Commands from other threads, taken with the viewer's own.
  void Listen(CommandInbox& inbox) override;
  PlayerState State();

 private:
  void Play();
  void HoldTheEnd();
  void WaitForAKeyAtTheEnd();
  pc::Time Heard();
  // The scenes and the length as far as they are known (with `wait`, known).
  const Timeline& Scenes(bool wait);
  void CheckInterrupt();
  // Takes and carries out what the viewer asked since the last call, a
  // burst of seeks as one seek to where the last went. True when the
  // viewer quits, or sends a command that `ends` says ends the wait (the
  // rest then goes); `keys` counts the key commands carried out.
  bool TakeCommands(const std::function<bool(const Command&)>& ends = {}, size_t* keys = nullptr);
  CommandResult Execute(const Command& c, pc::Time now);
  void SetPaused(bool paused);
  void SetVolume(double db, bool muted);
  void ApplyVolume();
  // `quiet`: the overlay does not come up (a loop's seek). False when there
  // is nothing to play there.
  bool Seek(pc::Time from, pc::Time t, std::optional<WallClock::TimePoint> issued, bool quiet = false);
  void StartStream(pc::Time t);
  void ShowDue(pc::Time heard);
  bool OverlayShown();
  void ShowOverlayAWhile();
  OverlayState OverlayNow(pc::Time heard);

  // The frames: each one's time by its number, for the steps; the frames
  // made ahead of the listener with the machine's state at each.
  void Remember(const pc::VideoFrame& f);
  std::optional<pc::Time> FrameTime(uint64_t number) const;
  void LogFrame(const pc::VideoFrame& f);
  void CatchUp(pc::Time heard, uint64_t shown);
  // A step to frame `number`: a seek to its time, or one that finds it.
  void StepTo(uint64_t number);
  // While finding a frame: whether `p` is the one (taken as the first of a new stream).
  bool Located(const Picture& p);
  // The inspector's sound: the ring frames heard just now.
  InspectorView InspectorNow(pc::Time heard);

  // The speed, and the show time of a frame of the sound played (the
  // sound of a slower show is the same sound stretched, as a tape played slower).
  double Speed() const { return 1.0 / static_cast<double>(1 << speedShift_); }
  void SetSpeed(int shift);
  pc::Time ShowTimeOfSound(double frame) const;
  double SoundFrameAt(pc::Time t) const;
  pc::Time SoundEnd() const;

  // The loop: whether its end has been heard, and then the seek to its start.
  bool LoopDue(pc::Time heard);

  Screen& screen_;
  Speaker& speaker_;
  Controls& controls_;
  WallClock& clock_;
  std::function<int()> interrupted_;
  Pacer pacer_;
  bool quitAtEnd_;
  ShotAspect shotAspect_;

  // The overlay.
  bool overlayPinned_ = false;
  WallClock::TimePoint overlayUntil_{};
  bool hover_ = false;      // the pointer over the bar
  bool help_ = false;       // the keys shown
  bool endHidden_ = false;  // the overlay the end brought up, taken away
  bool fullscreen_ = false;
  bool inspector_ = false;
  WallClock::TimePoint panelAt_{};  // when the inspector was last brought up to date

  // The sound and the clock it keeps.
  double volumeDb_ = 0;
  bool muted_ = false;
  pc::Time streamStart_ = 0;  // the show time the stream began at (a seek's)
  pc::Time produced_ = 0;     // the newest frame's time
  pc::Time shownTime_ = 0;    // the picture drawn last
  bool shown_ = false;
  bool ended_ = false;        // the program has returned
  int64_t pushed_ = 0;        // frames of sound of the stream, as played (stretched)
  std::vector<int16_t> silence_, stretched_;
  // The speed: 1 / 2^speedShift_; and where in the stream each speed began.
  int speedShift_ = 0;
  struct SoundSpan {
    int64_t frame;  // the sound's frame it begins at
    pc::Time show;  // the show time there
    int shift;
  };
  std::deque<SoundSpan> spans_;
  int16_t lastSample_[2] = {0, 0};
  bool haveLast_ = false;
  // The sound played, the newest frames, for the inspector's scope.
  static constexpr int64_t kScopeRing = 8192, kScopeFrames = 1024;
  std::vector<int16_t> scopeRing_, scope_;
  // Without sound the wall clock keeps the time: show time wallShow_ at wallMark_.
  pc::Time wallShow_ = 0;
  WallClock::TimePoint wallMark_{};
  bool wallRunning_ = false, wallWaiting_ = true;
  bool paused_ = false;

  // The player's links.
  Transport* transport_ = nullptr;
  const Player* lookPlayer_ = nullptr;
  const StateWatch* lookWatch_ = nullptr;
  Timeline timeline_;
  TimelineSource* pendingScenes_ = nullptr;  // where timeline_ comes from, until it has
  PlayerObserver* observer_ = nullptr;
  CommandInbox* inbox_ = nullptr;
  bool restarted_ = false;
  std::vector<Command> commands_;
  std::vector<CommandInbox::Request> requests_;
  std::optional<pc::Time> seekTarget_;  // where the burst of seeks taken goes
  std::optional<uint64_t> stepTarget_;  // or the frame a burst of steps goes to
  std::optional<WallClock::TimePoint> seekIssuedAt_;

  // The frames.
  static constexpr size_t kFrameHistory = 4096;
  std::array<std::pair<uint64_t, pc::Time>, kFrameHistory> history_{};  // by number modulo the size
  struct LoggedFrame {
    pc::VideoFrame frame;
    std::unique_ptr<InspectorSnapshot> snapshot;
  };
  std::deque<LoggedFrame> logged_;
  std::vector<std::unique_ptr<InspectorSnapshot>> spareSnapshots_;
  LoggedFrame seen_;  // the frame at the time heard
  std::optional<uint64_t> locate_;    // the frame a step seeks, while its seek finds it
  std::optional<uint64_t> stepping_;  // the frame a step goes to, until its picture is shown
  const Picture* delivering_ = nullptr;  // the frame being taken, for a step to it

  // The loop from A to B, once both are marked.
  std::optional<pc::Time> loopA_, loopB_;

  // For measuring the window: how the pictures went out, how fast seeks were.
  bool stats_ = false, firstDrawn_ = false;
  uint64_t presented_ = 0, unchanged_ = 0, timed_ = 0;
  double lateSum_ = 0, lateMax_ = 0;  // how long after their sound pictures came
  std::optional<WallClock::TimePoint> seekIssued_;
  pc::Time seekFrom_ = 0;
};

}  // namespace host
