// The programmable interval timer (channel 0, ports 40h..43h) and the
// interrupt controller's master (ports 20h, 21h), as far as a DOS program of
// the time uses them.
#pragma once

#include <functional>

#include "pc/IoBus.h"
#include "pc/Scheduler.h"

namespace pc {

// Interrupt controller: eight request lines mapped to vectors 08h..0Fh.
// A request is held until the processor accepts it; an accepted request's
// line stays in service, and blocks itself and lower priorities, until the
// end-of-interrupt command (20h to port 20h).
class Pic : public IoDevice {
 public:
  void Raise(int line) { irr_ |= static_cast<uint8_t>(1u << line); }
  // The vector the processor should take now, or -1.
  int Pending() const;
  // The processor takes the request: it moves from requested to in service.
  int Acknowledge();
  bool InService(int line) const { return (isr_ >> line) & 1; }

  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;

 private:
  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t imr_ = 0;
  bool readIsr_ = false;
};

// Channel 0 of the 8253/8254, wired to interrupt line 0. The input clock runs
// at 1,193,182 Hz; a divisor of 0 counts as 65536. Periods are counted in
// input clocks from power-on, so interrupt times never drift. A divisor
// written through the control word and the low/high byte pair takes effect
// from the next period.
class Pit : public IoDevice, public EventSource {
 public:
  static constexpr int64_t kInputHz = 1'193'182;

  explicit Pit(Pic& pic) : pic_(pic) {}

  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;

  Time NextEventTime() const override { return CountToTime(periodStart_ + divisor_, kInputHz); }
  void OnEvent(Time t) override;

  // The divisor of the period now running, 1..65536.
  uint32_t Divisor() const { return divisor_; }
  // The divisor that the next period will use.
  uint32_t NextDivisor() const { return hasPending_ ? pending_ : divisor_; }
  uint64_t Interrupts() const { return interrupts_; }

  // Called with every divisor programmed (decimal 1..65536), for tracing.
  std::function<void(uint32_t)> onDivisor;

 private:
  Pic& pic_;
  int64_t periodStart_ = 0;  // input clocks since power-on
  uint32_t divisor_ = 65536;
  uint32_t pending_ = 65536;
  bool hasPending_ = false;
  uint8_t accessMode_ = 3;  // 1 low only, 2 high only, 3 low then high
  bool expectHigh_ = false;
  uint8_t lowByte_ = 0;
  uint16_t latched_ = 0;
  bool latchValid_ = false;
  bool latchHighNext_ = false;
  uint64_t interrupts_ = 0;
  // Supplies the current time for counter reads.
 public:
  std::function<Time()> now;
};

}  // namespace pc
