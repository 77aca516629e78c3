#include "pc/Timer.h"

namespace pc {

int Pic::Pending() const {
  uint8_t req = static_cast<uint8_t>(irr_ & ~imr_);
  for (int line = 0; line < 8; ++line) {
    if ((isr_ >> line) & 1) return -1;  // same or higher priority in service
    if ((req >> line) & 1) return 8 + line;
  }
  return -1;
}

int Pic::Acknowledge() {
  int v = Pending();
  if (v < 0) return -1;
  int line = v - 8;
  irr_ = static_cast<uint8_t>(irr_ & ~(1u << line));
  isr_ = static_cast<uint8_t>(isr_ | (1u << line));
  return v;
}

uint8_t Pic::In8(uint16_t port) {
  if (port == 0x21) return imr_;
  return readIsr_ ? isr_ : irr_;
}

void Pic::Out8(uint16_t port, uint8_t value) {
  if (port == 0x21) {
    imr_ = value;
    return;
  }
  if (value == 0x20) {  // non-specific end of interrupt: highest in service
    for (int line = 0; line < 8; ++line) {
      if ((isr_ >> line) & 1) {
        isr_ = static_cast<uint8_t>(isr_ & ~(1u << line));
        break;
      }
    }
  } else if ((value & 0xF8) == 0x60) {  // specific end of interrupt
    isr_ = static_cast<uint8_t>(isr_ & ~(1u << (value & 7)));
  } else if (value == 0x0A) {
    readIsr_ = false;
  } else if (value == 0x0B) {
    readIsr_ = true;
  }
}

void Pit::OnEvent(Time) {
  // The finished period is added at its old length before a waiting divisor replaces it; in the
  // other order the next period would start at the wrong clock.
  periodStart_ += divisor_;
  if (hasPending_) {
    divisor_ = pending_;
    hasPending_ = false;
  }
  ++interrupts_;
  pic_.Raise(0);
}

void Pit::Out8(uint16_t port, uint8_t value) {
  if (port == 0x43) {
    if ((value >> 6) != 0) return;  // only channel 0 is wired to anything here
    uint8_t access = (value >> 4) & 3;
    if (access == 0) {  // counter latch command
      // The product outgrows 64 bits after about 7.7 seconds of virtual time, hence the 128-bit
      // intermediate.
      int64_t clocks = now ? static_cast<int64_t>(static_cast<Int128>(now()) * kInputHz /
                                                  kPicosPerSecond)
                           : periodStart_;
      int64_t remaining = periodStart_ + divisor_ - clocks;
      // Negative when the period has run out but its event is not delivered yet.
      if (remaining < 0) remaining = 0;
      latched_ = static_cast<uint16_t>(remaining);
      latchValid_ = true;
      latchHighNext_ = false;
      return;
    }
    accessMode_ = access;
    expectHigh_ = access == 2;
    return;
  }
  if (port != 0x40) return;
  uint32_t count = 0;
  if (accessMode_ == 3) {
    if (!expectHigh_) {
      lowByte_ = value;
      expectHigh_ = true;
      return;
    }
    expectHigh_ = false;
    count = lowByte_ | (uint32_t{value} << 8);
  } else if (accessMode_ == 1) {
    count = value;
  } else {
    count = uint32_t{value} << 8;
  }
  if (count == 0) count = 65536;
  pending_ = count;
  hasPending_ = true;
  if (onDivisor) onDivisor(count);
}

uint8_t Pit::In8(uint16_t port) {
  if (port != 0x40) return 0xFF;
  uint16_t v = latched_;
  if (!latchValid_) {
    int64_t clocks =
        now ? static_cast<int64_t>(static_cast<Int128>(now()) * kInputHz / kPicosPerSecond)
            : periodStart_;
    int64_t remaining = periodStart_ + divisor_ - clocks;
    if (remaining < 0) remaining = 0;
    v = static_cast<uint16_t>(remaining);
  }
  uint8_t out = latchHighNext_ ? static_cast<uint8_t>(v >> 8) : static_cast<uint8_t>(v);
  // A latched count is held until its high byte has been read.
  if (latchHighNext_) latchValid_ = false;
  latchHighNext_ = !latchHighNext_;
  return out;
}

}  // namespace pc
