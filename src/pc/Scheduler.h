// The virtual clock. Time moves only when the program pauses (a spin loop's
// turn, a disk read); every device event on the way is delivered in time order.
#pragma once

#include <vector>

#include "pc/Types.h"

namespace pc {

class EventSource {
 public:
  virtual ~EventSource() = default;
  // Time of this source's next event; must be later than any event already
  // delivered. INT64_MAX when the source has nothing pending.
  virtual Time NextEventTime() const = 0;
  // Called exactly at NextEventTime().
  virtual void OnEvent(Time t) = 0;
};

class Scheduler {
 public:
  Time Now() const { return now_; }

  // Sources are polled in registration order; on equal times the earlier
  // registered source goes first, so runs are repeatable.
  void AddSource(EventSource* source) { sources_.push_back(source); }

  // Delivers every event due up to `target` (inclusive), then sets the clock
  // to `target`. `afterEvent` runs after each event (interrupt delivery).
  template <typename AfterEvent>
  void AdvanceTo(Time target, AfterEvent&& afterEvent) {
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
      afterEvent();
    }
    if (target > now_) now_ = target;
  }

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
};

}  // namespace pc
