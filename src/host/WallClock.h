// The wall clock as the window's pacing sees it: the system's steady clock,
// or in a test one that moves only when the code under test sleeps.
#pragma once

#include <chrono>

namespace host {

class WallClock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~WallClock() = default;
  virtual TimePoint Now() = 0;
  virtual void Sleep(Duration d) = 0;
};

// The process's steady clock.
WallClock& SystemClock();

inline double SecondsOf(WallClock::Duration d) { return std::chrono::duration<double>(d).count(); }
inline WallClock::Duration DurationOf(double seconds) {
  return std::chrono::duration_cast<WallClock::Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace host
