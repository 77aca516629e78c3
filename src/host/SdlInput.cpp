/*
 * Turns SDL's events into the player's commands. Poll empties the event queue through Handle,
 * which sends key presses to CommandOfKey and mouse events to mouse_, along with the screen's
 * zones where a position matters, and appends the resulting commands to the caller's list. Window
 * events that spoil the picture invalidate the screen instead. After the events, Poll settles
 * whether the pointer shows, so a motion just handled already counts.
 */
#include "host/SdlInput.h"

namespace host {

namespace {

constexpr double kCursorSeconds = 2;  // the mouse pointer after the last motion

Command Make(Command::Kind kind, double value = 0) {
  Command c;
  c.kind = kind;
  c.value = value;
  c.fromKey = true;
  return c;
}

}  // namespace

std::optional<Command> CommandOfKey(const SDL_KeyboardEvent& key) {
  using K = Command::Kind;
  SDL_Keycode k = key.keysym.sym;
  bool alt = (key.keysym.mod & KMOD_ALT) != 0, shift = (key.keysym.mod & KMOD_SHIFT) != 0;
  if (k >= SDLK_LCTRL && k <= SDLK_RGUI) return std::nullopt;  // a modifier alone
  // A key held down seeks on (the player takes a burst as one seek), steps
  // on and changes the volume on; the others act once.
  if (key.repeat != 0 && !alt &&
      !(k == SDLK_LEFT || k == SDLK_RIGHT || k == SDLK_PLUS || k == SDLK_EQUALS || k == SDLK_KP_PLUS ||
        k == SDLK_MINUS || k == SDLK_KP_MINUS || k == SDLK_PERIOD || k == SDLK_COMMA))
    return std::nullopt;
  // These come before the return for Alt below, so Escape, Q and F11 act with Alt held too; Enter
  // needs Alt to switch full screen.
  if (k == SDLK_ESCAPE || k == SDLK_q) return Make(K::kQuit);
  if (k == SDLK_F11 || (alt && (k == SDLK_RETURN || k == SDLK_KP_ENTER))) return Make(K::kFullscreen);
  if (alt) return std::nullopt;  // Alt+Tab and the like belong to the desktop
  switch (k) {
    case SDLK_F12: return Make(K::kShot);
    case SDLK_SPACE: return Make(K::kPause);
    case SDLK_LEFT: return Make(K::kSeekBy, shift ? -30 : -5);
    case SDLK_RIGHT: return Make(K::kSeekBy, shift ? 30 : 5);
    case SDLK_PAGEUP: return Make(K::kPreviousScene);
    case SDLK_PAGEDOWN: return Make(K::kNextScene);
    case SDLK_HOME: return Make(K::kSeekTo, 0);
    // SDL names a key without its Shift, so where + is Shift+= the key arrives as SDLK_EQUALS.
    case SDLK_PLUS: case SDLK_EQUALS: case SDLK_KP_PLUS: return Make(K::kVolumeBy, kVolumeStepDb);
    case SDLK_MINUS: case SDLK_KP_MINUS: return Make(K::kVolumeBy, -kVolumeStepDb);
    case SDLK_m: return Make(K::kMute);
    case SDLK_PERIOD: return Make(K::kStep, 1);
    case SDLK_COMMA: return Make(K::kStep, -1);
    case SDLK_LEFTBRACKET: return Make(K::kSpeedBy, -1);
    case SDLK_RIGHTBRACKET: return Make(K::kSpeedBy, 1);
    case SDLK_l: return Make(K::kLoopMark);
    case SDLK_i: return Make(K::kInspector);
    case SDLK_TAB: return Make(K::kOverlay);
    case SDLK_F1: case SDLK_QUESTION: return Make(K::kHelp);
    case SDLK_SLASH: return Make(shift ? K::kHelp : K::kKey);  // ? where it is Shift+/
    // A key with no meaning of its own is still reported as kKey, so the player learns that
    // something was pressed.
    default: return Make(K::kKey);
  }
}

// Counting the start as a motion keeps the pointer visible for the first two seconds in a window.
SdlInput::SdlInput(SdlScreen& screen, WallClock& clock)
    : screen_(screen), clock_(clock), wakeEvent_(0), lastMotion_(clock.Now()) {}

void SdlInput::Poll(std::vector<Command>& out) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) Handle(e, out);
  UpdateCursor();
}

void SdlInput::Wait(WallClock::Duration d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  // The null event leaves what arrived in the queue for the next Poll. The cast cuts 0.4 ms to 0,
  // with which SDL would not wait at all, so the wait is at least 1 ms.
  SDL_WaitEventTimeout(nullptr, static_cast<int>(std::max<decltype(ms)>(ms, 1)));
}

void SdlInput::Wake() {
  if (wakeEvent_ == 0 || wakeEvent_ == static_cast<Uint32>(-1)) return;
  SDL_Event e{};
  e.type = wakeEvent_;
  SDL_PushEvent(&e);
}

void SdlInput::Handle(const SDL_Event& e, std::vector<Command>& out) {
  // Built without Make, so unlike the quit key this command is not marked fromKey.
  if (e.type == SDL_QUIT) {
    Command quit;
    quit.kind = Command::Kind::kQuit;
    out.push_back(quit);
  }
  if (e.type == SDL_WINDOWEVENT &&
      (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
    screen_.Invalidate();
  if (e.type == SDL_MOUSEMOTION) {
    lastMotion_ = clock_.Now();
    mouse_.Motion(e.motion.x, e.motion.y, screen_.Zones(), out);
  }
  if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT)
    mouse_.Press(e.button.x, e.button.y, e.button.clicks, screen_.Zones(), out);
  if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) mouse_.Release();
  // With a flipped wheel SDL reports the opposite sign; -1 is turned back to 1, so that one
  // direction means the same on either setting.
  if (e.type == SDL_MOUSEWHEEL)
    mouse_.Wheel(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y, out);
  if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_LEAVE) mouse_.Left(out);
  if (e.type == SDL_KEYDOWN) {
    if (std::optional<Command> c = CommandOfKey(e.key)) {
      // When the key was pressed, by the event's own clock.
      c->issued = clock_.Now() - std::chrono::milliseconds(SDL_GetTicks() - e.key.timestamp);
      out.push_back(*c);
    }
  }
}

// The mouse pointer: hidden in full screen, and after a while without motion.
void SdlInput::UpdateCursor() {
  // SDL's desktop full screen flag contains this bit, so the test holds for both kinds of full
  // screen.
  bool fullscreen = (SDL_GetWindowFlags(screen_.Window()) & SDL_WINDOW_FULLSCREEN) != 0;
  bool show = !fullscreen && clock_.Now() - lastMotion_ < DurationOf(kCursorSeconds);
  // SDL is called only when the state changes, not at each Poll.
  if (show != cursorShown_) {
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    cursorShown_ = show;
  }
}

}  // namespace host
