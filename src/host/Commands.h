// What a viewer asks of the player, from whatever sends it: a key, the
// mouse, a line on the control socket. Input turns into these, and the
// player carries them out; nothing else of the input reaches it.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/Options.h"
#include "host/WallClock.h"
#include "pc/Types.h"

namespace host {

struct Command {
  enum class Kind {
    kKey,            // a key that asks for nothing (it takes the key help away)
    kQuit,
    kFullscreen,     // full screen on or off
    kShot,           // the picture shown, into `text` (empty: a name of its time), as `aspect` says
    kPause,          // pause or play on
    kSetPaused,      // `flag`: paused
    kSeekBy,         // `value` seconds on (back when negative)
    kSeekTo,         // to `value` seconds
    kSeekFraction,   // to `value` (0..1) of the show's length
    kSeekScene,      // to the start of the scene named `text`
    kPreviousScene,  // the scene's start, or early in it the scene before
    kNextScene,
    kVolumeBy,       // `value` dB louder
    kSetVolume,      // `value` dB
    kMute,           // mute on or off
    kOverlay,        // the overlay kept up, or not
    kHelp,           // the keys on screen, or not
    kBarHover,       // `flag`: the pointer is over the progress bar
    kState,          // nothing to do: the answer tells the state (`flag`: the machine's too)
    kStep,           // `value` adapter frames on (back when negative), paused
    kSpeedBy,        // `value` steps of the speed up (+1: twice as fast) or down, 1/8 to 1
    kSetSpeed,       // `value`: 1, 1/2, 1/4 or 1/8
    kLoopMark,       // the loop's A, then its B, then none
    kSetLoop,        // `flag`: from `value` to `until` seconds, again and again; else no loop
    kInspector,      // the inspector on or off
    kSetInspector,   // `flag`: the inspector shown
  };
  Kind kind = Kind::kKey;
  double value = 0;
  double until = 0;  // a loop's end
  bool flag = false;
  std::string text;
  std::optional<ShotAspect> aspect;  // a shot's, when the command says (else the options')
  bool fromKey = false;
  // When it was asked for (a key's own time), for the seeks' statistics.
  std::optional<WallClock::TimePoint> issued;
};

// How a command went, for whoever waits for an answer.
struct CommandResult {
  bool ok = true;
  std::string error;  // why not, in words
};

// The player as the control socket reports it.
struct PlayerState {
  pc::Time time = 0, length = 0;
  std::string scene;
  bool paused = false, ended = false, muted = false, sound = false;
  double volumeDb = 0;
  double speed = 1;
  uint64_t frame = 0;  // the adapter's frame shown
  std::optional<pc::Time> loopA, loopB;  // the loop's ends: A marked, or both
  bool inspector = false;
  // Asked for in full: the machine's state as its JSON document (host/MachineState.h).
  std::string machine;
};

// Commands sent from other threads (the control socket's), each with the
// answer to give once the player has carried it out.
class CommandInbox {
 public:
  using Answer = std::function<void(const CommandResult&, const PlayerState&)>;
  struct Request {
    Command command;
    Answer answer;
  };
  void Post(Request request) {
    std::function<void()> wake;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(std::move(request));
      wake = wake_;
    }
    if (wake) wake();
  }
  // Takes everything posted so far.
  void TakeAll(std::vector<Request>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Request& r : requests_) out.push_back(std::move(r));
    requests_.clear();
  }
  // Called after each post: wakes the player from its wait.
  void SetWaker(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = std::move(wake);
  }

 private:
  std::mutex mutex_;
  std::vector<Request> requests_;
  std::function<void()> wake_;
};

// A rectangle in the window's coordinates.
struct Area {
  int x = 0, y = 0, w = 0, h = 0;
  bool Holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Where the pointer means something, in the window's coordinates.
struct PointerZones {
  Area picture;
  Area edge;              // the picture's lower edge, where the progress bar shows
  int barX = 0, barW = 1; // the bar's track across
};

// The mouse as a player reads it: a click on the bar seeks, dragging
// scrubs, a click elsewhere pauses, a double click toggles full screen (and
// takes the pause of its first click back), the wheel changes the volume.
class MouseInput {
 public:
  void Motion(int x, int y, const PointerZones& zones, std::vector<Command>& out);
  void Press(int x, int y, int clicks, const PointerZones& zones, std::vector<Command>& out);
  void Release();
  void Wheel(int steps, std::vector<Command>& out);
  // The pointer left the window.
  void Left(std::vector<Command>& out);

 private:
  void Hover(bool over, std::vector<Command>& out);
  static double FractionAt(int x, const PointerZones& zones);
  bool dragging_ = false, hover_ = false, firstPaused_ = false;
  double dragged_ = -1;
};

constexpr double kVolumeStepDb = 3;

}  // namespace host
