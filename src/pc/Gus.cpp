#include "pc/Gus.h"

namespace pc {

Gus::Gus(const GusSettings& settings, std::function<Time()> now)
    : settings_(settings), now_(std::move(now)) {}

void Gus::MapPorts(IoBus& bus) {
  bus.Map(settings_.basePort, static_cast<uint16_t>(settings_.basePort + 0x0F), this);
  bus.Map(static_cast<uint16_t>(settings_.basePort + 0x100),
          static_cast<uint16_t>(settings_.basePort + 0x10F), this);
}

uint8_t Gus::In8(uint16_t) { return 0xFF; }
void Gus::Out8(uint16_t, uint8_t) {}
void Gus::RenderUpTo(Time) {}

}  // namespace pc
