#include "pc/Pit.h"

namespace pc {

void Pit::OnEvent(Time) {
  // The period that just ended used the old divisor, so it is added before a pending one replaces
  // it.
  periodStart_ += divisor_;
  if (hasPending_) {
    divisor_ = pending_;
    hasPending_ = false;
  }
  ++interrupts_;
  pic_.Raise(0);
}

uint16_t Pit::Remaining() const {
  // The product would overflow 64 bits after about 7.7 seconds of machine time.
  auto clocks = static_cast<int64_t>(static_cast<Int128>(clock_.Now()) * kInputHz / kPicosPerSecond);
  int64_t remaining = periodStart_ + divisor_ - clocks;
  if (remaining < 0) remaining = 0;
  // A full 65536 wraps to 0 in 16 bits.
  return static_cast<uint16_t>(remaining);
}

void Pit::Out8(uint16_t port, uint8_t value) {
  if (port == kModePort) {
    if ((value >> 6) != 0) return;  // only channel 0 is wired to anything here
    auto access = static_cast<uint8_t>((value >> 4) & 3);
    if (access == kLatch) {  // counter latch command
      latched_ = Remaining();
      latchValid_ = true;
      latchHighNext_ = false;
      return;
    }
    access_ = access;
    expectHigh_ = access == kHighOnly;
    counting_ = false;
    hasPending_ = false;
    // NextEventTime now reports no event until a count arrives.
    ScheduleChanged();
    return;
  }
  if (port != kChannel0Port) return;
  uint32_t count = 0;
  if (access_ == kLowThenHigh) {
    if (!expectHigh_) {
      lowByte_ = value;
      expectHigh_ = true;
      return;
    }
    expectHigh_ = false;
    count = lowByte_ | (uint32_t{value} << 8);
  } else if (access_ == kLowOnly) {
    count = value;
  } else {
    count = uint32_t{value} << 8;
  }
  if (count == 0) count = 65536;
  if (counting_) {
    pending_ = count;
    hasPending_ = true;
  } else {
    Start(count);
  }
  if (onDivisor) onDivisor(count);
}

void Pit::Start(uint32_t count) {
  // The count is loaded at the next edge of the input clock.
  Int128 scaled = static_cast<Int128>(clock_.Now()) * kInputHz;
  // Rounds up: at 1 ps the period starts at clock 1, at 0 ps at clock 0.
  periodStart_ = static_cast<int64_t>((scaled + kPicosPerSecond - 1) / kPicosPerSecond);
  divisor_ = count;
  counting_ = true;
  ScheduleChanged();
}

uint8_t Pit::In8(uint16_t port) {
  if (port != kChannel0Port) return 0xFF;
  uint16_t v = latchValid_ ? latched_ : Remaining();
  uint8_t out = latchHighNext_ ? static_cast<uint8_t>(v >> 8) : static_cast<uint8_t>(v);
  // The latch is held until its high byte has been read, so both bytes come from the same moment.
  if (latchHighNext_) latchValid_ = false;
  latchHighNext_ = !latchHighNext_;
  return out;
}

}  // namespace pc
