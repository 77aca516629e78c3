// The window's player, apart from the window itself: it takes the show's
// pictures and sound as a presenter, paces the machine by the sound heard,
// carries out the viewer's commands (pause, seeks, scenes, volume, the
// overlay) and draws through a screen. The screen, the sound device, the
// input and the clock are interfaces, so that the whole of it runs in a
// test without a window and without real time.
#pragma once

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/Commands.h"
#include "host/Overlay.h"
#include "host/Pacing.h"
#include "host/Presenter.h"
#include "host/WallClock.h"

namespace host {

// Where the pictures are drawn.
class Screen {
 public:
  virtual ~Screen() = default;
  // The picture to draw from now on.
  virtual void Show(const Picture& picture) = 0;
  // Draws the picture with `overlay` over it (null: none) when something
  // changed since it last drew (the picture, the overlay, the window); true
  // when it drew.
  virtual bool Refresh(const OverlayState* overlay) = 0;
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
  void Seek(pc::Time from, pc::Time t, std::optional<WallClock::TimePoint> issued);
  void StartStream(pc::Time t);
  void ShowDue(pc::Time heard);
  bool OverlayShown();
  void ShowOverlayAWhile();
  OverlayState OverlayNow(pc::Time heard);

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

  // The sound and the clock it keeps.
  double volumeDb_ = 0;
  bool muted_ = false;
  pc::Time streamStart_ = 0;  // the show time the stream began at (a seek's)
  pc::Time produced_ = 0;     // the newest frame's time
  pc::Time shownTime_ = 0;    // the picture drawn last
  bool shown_ = false;
  bool ended_ = false;        // the program has returned
  int64_t pushed_ = 0;        // frames of sound of the stream
  std::vector<int16_t> silence_;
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
  std::optional<WallClock::TimePoint> seekIssuedAt_;

  // For measuring the window: how the pictures went out, how fast seeks were.
  bool stats_ = false, firstDrawn_ = false;
  uint64_t presented_ = 0, unchanged_ = 0, timed_ = 0;
  double lateSum_ = 0, lateMax_ = 0;  // how long after their sound pictures came
  std::optional<WallClock::TimePoint> seekIssued_;
  pc::Time seekFrom_ = 0;
};

}  // namespace host
