/*
 * Holds the port table, tells the log and the watcher of accesses, and splits word accesses that
 * no device takes whole into two byte accesses. A write is told before its device sees it, a read
 * only afterwards, once its value is known.
 */
#include "pc/IoBus.h"

namespace pc {

IoBus::IoBus(const Clock& clock) : clock_(clock), devices_(65536, nullptr) {}

void IoBus::Map(uint16_t first, uint16_t last, IoDevice* device) {
  // The counter is wider than a port, so a range ending at FFFFh stops instead of wrapping to 0
  // forever.
  for (uint32_t p = first; p <= last; ++p) devices_[p] = device;
}

void IoBus::Unmap(uint16_t first, uint16_t last) { Map(first, last, nullptr); }

void IoBus::Tell(uint16_t port, uint16_t value, uint8_t width, bool write) {
  PortAccess a{clock_.Now(), port, value, width, write};
  if (log_ != nullptr) log_->push_back(a);
  if (watcher_ != nullptr) watcher_->OnPortAccess(a);
}

void IoBus::TellOut8(uint16_t port, uint8_t value) {
  Tell(port, value, 8, true);
  if (IoDevice* d = devices_[port]) d->Out8(port, value);
}

uint16_t IoBus::SplitIn16(uint16_t port) {
  auto lo = static_cast<uint16_t>(devices_[port] ? devices_[port]->In8(port) : 0xFF);
  // The cast wraps: a word read at FFFFh takes its high byte from port 0.
  uint16_t next = static_cast<uint16_t>(port + 1);
  auto hi = static_cast<uint16_t>(devices_[next] ? devices_[next]->In8(next) : 0xFF);
  auto v = static_cast<uint16_t>(lo | (hi << 8));
  Log(port, v, 16, false);
  Cycles(2);
  return v;
}

// The byte-wide bus cycle pair: low byte to the port, high byte to port + 1.
void IoBus::SplitOut16(uint16_t port, uint16_t value) {
  if (IoDevice* d = devices_[port]) d->Out8(port, static_cast<uint8_t>(value & 0xFF));
  uint16_t next = static_cast<uint16_t>(port + 1);
  if (IoDevice* d2 = devices_[next]) d2->Out8(next, static_cast<uint8_t>(value >> 8));
  Cycles(2);
}

}  // namespace pc
