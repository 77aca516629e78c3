// The viewer's input in the window, as commands: the keys, the window's
// close button, and the mouse pointer, hidden after a while without motion
// and in full screen.
#pragma once

#include <SDL.h>

#include <optional>
#include <vector>

#include "host/Commands.h"
#include "host/SdlScreen.h"
#include "host/WindowPlayer.h"

namespace host {

// What a key asks of the player; none for a key that means nothing (a
// modifier, a shortcut of the desktop, a key held down, which repeats only
// the seeks and the volume).
std::optional<Command> CommandOfKey(const SDL_KeyboardEvent& key);

class SdlInput : public Controls {
 public:
  SdlInput(SdlScreen& screen, WallClock& clock);
  // Once SDL's video is up.
  void Start() { wakeEvent_ = SDL_RegisterEvents(1); }
  void Poll(std::vector<Command>& out) override;
  void Wait(WallClock::Duration d) override;
  void Wake() override;

 private:
  void Handle(const SDL_Event& e, std::vector<Command>& out);
  void UpdateCursor();
  SdlScreen& screen_;
  MouseInput mouse_;
  WallClock& clock_;
  Uint32 wakeEvent_;  // the event that wakes a Wait
  bool cursorShown_ = true;
  WallClock::TimePoint lastMotion_;
};

}  // namespace host
