/*
 * Turns pointer events into commands appended to the caller's list, and carries none of them out.
 * A press on the picture's lower edge seeks and starts a drag; Motion then asks for a seek at each
 * new fraction until Release ends it. The hover state goes out only when it changes, and stays on
 * through a drag that leaves the edge.
 */
#include "host/Commands.h"

#include <algorithm>

namespace host {

namespace {

void Emit(std::vector<Command>& out, Command::Kind kind, double value = 0, bool flag = false) {
  Command c;
  c.kind = kind;
  c.value = value;
  c.flag = flag;
  out.push_back(c);
}

}  // namespace

double MouseInput::FractionAt(int x, const PointerZones& zones) {
  // Example: x = 150 with barX = 100 and barW = 200 gives 0.25; a width of 0 counts as 1.
  return std::clamp(static_cast<double>(x - zones.barX) / std::max(1, zones.barW), 0.0, 1.0);
}

void MouseInput::Hover(bool over, std::vector<Command>& out) {
  if (over == hover_) return;
  hover_ = over;
  Emit(out, Command::Kind::kBarHover, 0, over);
}

void MouseInput::Motion(int x, int y, const PointerZones& zones, std::vector<Command>& out) {
  Hover(dragging_ || zones.edge.Holds(x, y), out);
  if (!dragging_) return;
  // Scrubbing: a seek for every new place (the player replays only the last of a burst).
  double f = FractionAt(x, zones);
  if (f == dragged_) return;
  dragged_ = f;
  Emit(out, Command::Kind::kSeekFraction, f);
}

void MouseInput::Press(int x, int y, int clicks, const PointerZones& zones, std::vector<Command>& out) {
  if (zones.edge.Holds(x, y)) {
    if (clicks != 1) return;
    dragging_ = true;
    dragged_ = FractionAt(x, zones);
    Emit(out, Command::Kind::kSeekFraction, dragged_);
    return;
  }
  if (clicks == 1) {
    firstPaused_ = zones.picture.Holds(x, y);
    if (firstPaused_) Emit(out, Command::Kind::kPause);
  } else if (clicks == 2) {
    // The second pause undoes the first click's; outside the picture there was none to undo.
    if (firstPaused_) Emit(out, Command::Kind::kPause);
    firstPaused_ = false;
    Emit(out, Command::Kind::kFullscreen);
  }
}

void MouseInput::Release() {
  dragging_ = false;
  dragged_ = -1;
}

void MouseInput::Wheel(int steps, std::vector<Command>& out) {
  if (steps != 0) Emit(out, Command::Kind::kVolumeBy, kVolumeStepDb * steps);
}

void MouseInput::Left(std::vector<Command>& out) {
  if (!dragging_) Hover(false, out);
}

}  // namespace host
