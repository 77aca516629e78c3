#include "pc/Pic.h"

namespace pc {

namespace {

// Commands written to the command port.
constexpr uint8_t kSpecificEoiMask = 0xF8; // OCW2 60h..67h: ends the line in bits 2..0
constexpr uint8_t kSpecificEoi = 0x60;
constexpr uint8_t kReadIrr = 0x0A;         // OCW3: the command port reads the IRR
constexpr uint8_t kReadIsr = 0x0B;         // OCW3: the command port reads the ISR

}  // namespace

int Pic::Pending() const {
  uint8_t req = static_cast<uint8_t>(irr_ & ~imr_);
  for (int line = 0; line < 8; ++line) {
    if ((isr_ >> line) & 1) return -1;  // same or higher priority in service
    if ((req >> line) & 1) return kFirstVector + line;
  }
  return -1;
}

int Pic::Acknowledge() {
  int v = Pending();
  if (v < 0) return -1;
  int line = v - kFirstVector;
  irr_ = static_cast<uint8_t>(irr_ & ~(1u << line));
  isr_ = static_cast<uint8_t>(isr_ | (1u << line));
  return v;
}

uint8_t Pic::In8(uint16_t port) {
  if (port == kMaskPort) return imr_;
  return readIsr_ ? isr_ : irr_;
}

void Pic::Out8(uint16_t port, uint8_t value) {
  if (port == kMaskPort) {
    imr_ = value;
    return;
  }
  if (value == kNonSpecificEoi) {
    for (int line = 0; line < 8; ++line) {
      if ((isr_ >> line) & 1) {
        isr_ = static_cast<uint8_t>(isr_ & ~(1u << line));
        break;
      }
    }
  } else if ((value & kSpecificEoiMask) == kSpecificEoi) {
    isr_ = static_cast<uint8_t>(isr_ & ~(1u << (value & 7)));
  } else if (value == kReadIrr) {
    readIsr_ = false;
  } else if (value == kReadIsr) {
    readIsr_ = true;
  }
}

}  // namespace pc
