// The virtual clock, the one place where a device reads the time and where
// time moves on. It moves only when the program waits (a spin loop's turn), a
// device takes time (a disk read) or a transfer goes over a bus; every device
// event on the way is delivered in time order, and the machine takes the
// interrupts it raised.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "pc/Types.h"

namespace pc {

class Clock;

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

 protected:
  // To be called whenever NextEventTime() changes other than through
  // OnEvent (the chip was reprogrammed): the clock keeps the earliest event.
  inline void ScheduleChanged();

 private:
  friend class Clock;
  Clock* clock_ = nullptr;
};

class Clock {
 public:
  Time Now() const { return now_; }

  // Sources are polled in registration order; on equal times the earlier
  // registered source goes first, so runs are repeatable.
  void AddSource(EventSource* source) {
    sources_.push_back(source);
    source->clock_ = this;
    Forget();
  }
  // Runs after the events are delivered (the processor takes the interrupts
  // they raised).
  void SetAfterEvent(std::function<void()> afterEvent) { afterEvent_ = std::move(afterEvent); }

  // Delivers every event due up to `target` (inclusive), each followed by the
  // interrupts it raised, then sets the clock to `target`.
  void AdvanceTo(Time target) { Advance(target, true); }
  // Lets `duration` pass, with every event on the way.
  void Delay(Time duration) { AdvanceTo(now_ + duration); }
  // A bus transfer of `duration`: the events on the way come at their times,
  // but the interrupts they raise are taken when the transfer is over, as the
  // processor takes them between instructions.
  void Spend(Time duration) {
    Time target = now_ + duration;
    // One comparison when the next event is known and further off (an
    // unknown one compares as the earliest time of all).
    if (target < nextTime_) {
      now_ = target;
      return;
    }
    Advance(target, false);
  }

  // The time of the earliest pending event of any source.
  Time NextEventTime() const {
    if (!known_) Find();
    return nextTime_;
  }
  void ScheduleChanged() { Forget(); }

 private:
  void Forget() const {
    known_ = false;
    nextTime_ = INT64_MIN;
  }

  // Out of line, both: a bus cycle that meets no event is a comparison.
  [[gnu::noinline]] void Find() const {
    next_ = nullptr;
    nextTime_ = INT64_MAX;
    for (EventSource* s : sources_) {
      Time t = s->NextEventTime();
      if (t < nextTime_) {
        next_ = s;
        nextTime_ = t;
      }
    }
    known_ = true;
  }

  [[gnu::noinline]] void Advance(Time target, bool interruptsAfterEach) {
    bool raised = false;
    for (;;) {
      Time nextTime = NextEventTime();
      EventSource* next = next_;
      if (next == nullptr || nextTime > target) break;
      if (nextTime > now_) now_ = nextTime;
      Forget();
      next->OnEvent(now_);
      Forget();  // also if something asked for the next event meanwhile
      if (!interruptsAfterEach) raised = true;
      else if (afterEvent_) afterEvent_();
    }
    if (target > now_) now_ = target;
    if (raised && afterEvent_) afterEvent_();
  }

  Time now_ = 0;
  std::vector<EventSource*> sources_;
  std::function<void()> afterEvent_;
  // The earliest event, kept until a source delivers or is reprogrammed;
  // while it is not known, its time reads INT64_MIN.
  mutable bool known_ = false;
  mutable EventSource* next_ = nullptr;
  mutable Time nextTime_ = INT64_MIN;
};

inline void EventSource::ScheduleChanged() {
  if (clock_ != nullptr) clock_->ScheduleChanged();
}

}  // namespace pc
