// The time that transfers over one of the machine's buses take (the video
// memory's local bus, the ISA bus's I/O cycles). The processor's own work
// takes none; a transfer takes a fixed period, and the fraction of a
// picosecond that a period leaves is carried exactly, so n transfers always
// take the time of n periods and nothing drifts over a long show.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pc/Clock.h"
#include "pc/Types.h"

namespace pc {

class BusTiming {
 public:
  explicit BusTiming(Clock& clock) : clock_(clock) {}
  BusTiming(const BusTiming&) = delete;
  BusTiming& operator=(const BusTiming&) = delete;

  // Each transfer takes num / den picoseconds; a num or den of 0 makes the
  // bus take no time at all.
  void SetPeriod(uint64_t num, uint64_t den) {
    if (num == 0 || den == 0) num = 0, den = 1;
    num_ = num;
    den_ = den;
    whole_ = static_cast<Time>(num / den);
    part_ = num % den;
    carry_ = 0;
  }
  bool Instant() const { return num_ == 0; }
  // Transfers made so far.
  uint64_t Transfers() const { return transfers_; }

  // `n` transfers, one after another: their time passes after them, with
  // the interrupts that come due taken at the end.
  void Spend(uint64_t n) {
    transfers_ += n;
    if (num_ == 0 || n == 0) return;
    Time t;
    if (n == 1) {
      t = whole_;
      // A whole number of picoseconds a period (the port bus's) carries nothing.
      if (part_ != 0) {
        carry_ += part_;
        if (carry_ >= den_) carry_ -= den_, ++t;
      }
    } else if (uint64_t fraction, whole; !__builtin_mul_overflow(n, part_, &fraction) &&
               !__builtin_add_overflow(fraction, carry_, &fraction) &&
               !__builtin_mul_overflow(n, static_cast<uint64_t>(whole_), &whole) && whole < kHalf) {
      t = static_cast<Time>(whole + fraction / den_);
      carry_ = fraction % den_;
    } else {
      Int128 total = static_cast<Int128>(n) * num_ + carry_;
      t = static_cast<Time>(total / den_);
      carry_ = static_cast<uint64_t>(total % den_);
    }
    clock_.Spend(t);
  }

  // `n` transfers whose effect is not seen piece by piece (a video BIOS
  // clearing the screen): the events on the way come at their times, and so
  // do the interrupts they raise.
  void SpendThrough(uint64_t n) {
    while (n > 0) {
      uint64_t k = StartingBeforeNextEvent(n);
      Spend(k);
      n -= k;
    }
  }

  // How many of the next `n` transfers begin before the clock's next event
  // (at least one: the one under way when the event comes). A block of
  // transfers made in pieces of this many lets each event (a retrace, a timer
  // interrupt) fall between the transfers it falls between on the machine.
  uint64_t StartingBeforeNextEvent(uint64_t n) const {
    if (num_ == 0 || n <= 1) return n;
    Time event = clock_.NextEventTime();
    if (event == INT64_MAX) return n;
    Time ahead = event - clock_.Now();
    if (ahead <= 0) return 1;
    // Transfer i starts (i * num + carry) / den picoseconds from now (rounded
    // down); the first to start at or after the event is the next piece's.
    uint64_t first, reach;
    if (!__builtin_mul_overflow(static_cast<uint64_t>(ahead), den_, &reach) && reach < kHalf && num_ < kHalf) {
      first = (reach - carry_ + num_ - 1) / num_;
    } else {
      Int128 wideReach = static_cast<Int128>(ahead) * den_ - carry_;
      Int128 wide = (wideReach + num_ - 1) / num_;
      first = wide < static_cast<Int128>(n) ? static_cast<uint64_t>(wide) : n;
    }
    return std::clamp<uint64_t>(first, 1, n);
  }

 private:
  // Sums below this stay exact in 64 bits.
  static constexpr uint64_t kHalf = uint64_t{1} << 62;

  Clock& clock_;
  uint64_t num_ = 0;
  uint64_t den_ = 1;
  Time whole_ = 0;     // num / den
  uint64_t part_ = 0;  // num % den
  uint64_t carry_ = 0; // the fraction carried, in 1/den picoseconds
  uint64_t transfers_ = 0;
};

}  // namespace pc
