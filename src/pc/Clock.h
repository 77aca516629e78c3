// The virtual clock, the one place where a device reads the time and where
// time moves on. It moves only when the program waits (a spin loop's turn) or
// a device takes time (a disk read); every device event on the way is
// delivered in time order, and after each one the machine takes the
// interrupts it raised.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "pc/Types.h"

namespace pc {

// A device whose state changes at times of its own (the timer's periods, the
// display's retrace edges).
class EventSource {
 public:
  virtual ~EventSource() = default;
  // Time of this source's next event; must be later than any event already
  // delivered. INT64_MAX when the source has nothing pending.
  virtual Time NextEventTime() const = 0;
  // Called exactly at NextEventTime().
  virtual void OnEvent(Time t) = 0;
};

class Clock {
 public:
  Time Now() const { return now_; }

  // Sources are polled in registration order; on equal times the earlier
  // registered source goes first, so runs are repeatable.
  void AddSource(EventSource* source) { sources_.push_back(source); }
  // Runs after every event delivered (the processor takes the interrupts the
  // event raised).
  void SetAfterEvent(std::function<void()> afterEvent) { afterEvent_ = std::move(afterEvent); }

  // Delivers every event due up to `target` (inclusive), then sets the clock
  // to `target`.
  void AdvanceTo(Time target) {
    for (;;) {
      EventSource* next = nullptr;
      Time nextTime = INT64_MAX;
      for (EventSource* s : sources_) {
        Time t = s->NextEventTime();
        if (t < nextTime) {
          next = s;
          nextTime = t;
        }
      }
      if (next == nullptr || nextTime > target) break;
      if (nextTime > now_) now_ = nextTime;
      next->OnEvent(now_);
      if (afterEvent_) afterEvent_();
    }
    if (target > now_) now_ = target;
  }
  // Lets `duration` pass, with every event on the way.
  void Delay(Time duration) { AdvanceTo(now_ + duration); }

  // The time of the earliest pending event of any source.
  Time NextEventTime() const {
    Time best = INT64_MAX;
    for (EventSource* s : sources_) {
      Time t = s->NextEventTime();
      if (t < best) best = t;
    }
    return best;
  }

 private:
  Time now_ = 0;
  std::vector<EventSource*> sources_;
  std::function<void()> afterEvent_;
};

}  // namespace pc
