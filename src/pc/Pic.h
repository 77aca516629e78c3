// The interrupt controller, the master 8259A at ports 20h and 21h: eight
// request lines mapped to vectors 08h..0Fh, as far as a DOS program of the
// time uses it.
#pragma once

#include <cstdint>

#include "pc/IoBus.h"

namespace pc {

// A request is held until the processor accepts it; an accepted request's
// line stays in service, and blocks itself and lower priorities, until the
// end-of-interrupt command (20h to port 20h).
class Pic : public IoDevice {
 public:
  static constexpr uint16_t kCommandPort = 0x20;  // OCW2/OCW3; reads the IRR or ISR
  static constexpr uint16_t kMaskPort = 0x21;     // OCW1: the interrupt mask
  static constexpr uint8_t kFirstVector = 0x08;
  // OCW2 to the command port: ends the highest-priority line in service.
  static constexpr uint8_t kNonSpecificEoi = 0x20;

  void Raise(int line) { irr_ |= static_cast<uint8_t>(1u << line); }
  // The vector the processor should take now, or -1.
  int Pending() const;
  // The processor takes the request: it moves from requested to in service.
  int Acknowledge();
  bool InService(int line) const { return (isr_ >> line) & 1; }

  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;

 private:
  uint8_t irr_ = 0;        // interrupt request register: raised, not yet taken
  uint8_t isr_ = 0;        // in-service register: taken, not yet ended
  uint8_t imr_ = 0;        // interrupt mask register
  bool readIsr_ = false;   // OCW3: the command port reads the ISR, else the IRR
};

}  // namespace pc
