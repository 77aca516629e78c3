// The programmable interval timer, channel 0 of the 8253/8254 (ports 40h and
// 43h), wired to interrupt line 0, as far as a DOS program of the time uses it.
#pragma once

#include <cstdint>
#include <functional>

#include "pc/Clock.h"
#include "pc/IoBus.h"
#include "pc/Pic.h"

namespace pc {

// The input clock runs at 1,193,182 Hz; a divisor of 0 counts as 65536.
// Periods are counted in input clocks from power-on, so interrupt times never
// drift. A control word stops the channel until its count has been written:
// the channel then starts counting it at the next input clock, as the 8254
// does. A count written without a control word before it takes effect when
// the period under way ends.
class Pit : public IoDevice, public EventSource {
 public:
  static constexpr int64_t kInputHz = 1'193'182;
  static constexpr uint16_t kChannel0Port = 0x40;
  static constexpr uint16_t kModePort = 0x43;  // the control word

  Pit(Pic& pic, const Clock& clock) : pic_(pic), clock_(clock) {}

  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;

  Time NextEventTime() const override {
    return counting_ ? CountToTime(periodStart_ + divisor_, kInputHz) : INT64_MAX;
  }
  void OnEvent(Time t) override;

  // The divisor of the period now running, 1..65536.
  uint32_t Divisor() const { return divisor_; }
  // The divisor that the next period will use.
  uint32_t NextDivisor() const { return hasPending_ ? pending_ : divisor_; }
  uint64_t Interrupts() const { return interrupts_; }

  // Called with every divisor programmed (decimal 1..65536), for tracing.
  std::function<void(uint32_t)> onDivisor;

 private:
  // The control word's read/load field (bits 5..4).
  enum Access : uint8_t { kLatch = 0, kLowOnly = 1, kHighOnly = 2, kLowThenHigh = 3 };

  // Input clocks left in the period now running.
  uint16_t Remaining() const;
  // A count complete after a control word: the channel starts counting it.
  void Start(uint32_t count);

  Pic& pic_;
  const Clock& clock_;

  int64_t periodStart_ = 0;  // input clocks since power-on
  uint32_t divisor_ = 65536;
  uint32_t pending_ = 65536;
  bool hasPending_ = false;
  bool counting_ = true;  // the BIOS left the channel counting 65536
  uint8_t access_ = kLowThenHigh;
  bool expectHigh_ = false;
  uint8_t lowByte_ = 0;
  uint16_t latched_ = 0;
  bool latchValid_ = false;
  bool latchHighNext_ = false;
  uint64_t interrupts_ = 0;
};

}  // namespace pc
