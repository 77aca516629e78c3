// The I/O port bus: 8-bit and 16-bit accesses routed to the device that
// decodes the port, each taking the bus's cycle time, with an optional
// recorder of every access for tests.
#pragma once

#include <vector>

#include "pc/BusTiming.h"
#include "pc/Clock.h"
#include "pc/Types.h"

namespace pc {

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual uint8_t In8(uint16_t port) = 0;
  virtual void Out8(uint16_t port, uint8_t value) = 0;
  // Devices with a 16-bit data path answer a word access at once and return
  // true; otherwise the bus splits it into two byte accesses (port, port + 1).
  virtual bool In16(uint16_t port, uint16_t& value) { return false; }
  virtual bool Out16(uint16_t port, uint16_t value) { return false; }
};

struct PortAccess {
  Time time = 0;
  uint16_t port = 0;
  uint16_t value = 0;
  uint8_t width = 8;  // 8 or 16
  bool write = true;
  bool operator==(const PortAccess&) const = default;
};

// Sees every access the bus makes, as it is made (a bus analyser).
class PortWatcher {
 public:
  virtual ~PortWatcher() = default;
  virtual void OnPortAccess(const PortAccess& access) = 0;
};

class IoBus {
 public:
  // The clock stamps the recorded accesses.
  explicit IoBus(const Clock& clock);

  void Map(uint16_t first, uint16_t last, IoDevice* device);
  void Unmap(uint16_t first, uint16_t last);

  // In line: a port access is a lookup, a call of the device and a bus
  // cycle, and a program makes hundreds of thousands of them.
  uint8_t In8(uint16_t port) {
    IoDevice* d = devices_[port];
    // An undecoded port floats high on the ISA bus.
    uint8_t v = d != nullptr ? d->In8(port) : 0xFF;
    Log(port, v, 8, false);
    Cycles(1);
    return v;
  }
  uint16_t In16(uint16_t port) {
    IoDevice* d = devices_[port];
    uint16_t v = 0;
    if (d == nullptr || !d->In16(port, v)) return SplitIn16(port);
    Log(port, v, 16, false);
    Cycles(1);
    return v;
  }
  void Out8(uint16_t port, uint8_t value) {
    Out8Untimed(port, value);
    Cycles(1);
  }
  // Out8 in its two halves, the access and then its bus cycle, for a caller
  // that finds the bus again after the device: so that it keeps nothing in
  // registers across the device's call.
  void Out8Untimed(uint16_t port, uint8_t value) {
    if (telling_) return TellOut8(port, value);
    if (IoDevice* d = devices_[port]) d->Out8(port, value);
  }
  void Cycles(uint64_t n) {
    if (timing_ != nullptr) timing_->Spend(n);
  }
  void Out16(uint16_t port, uint16_t value) {
    Log(port, value, 16, true);
    IoDevice* d = devices_[port];
    if (d != nullptr && d->Out16(port, value)) {
      Cycles(1);
      return;
    }
    SplitOut16(port, value);
  }

  // Every access made through the bus from now on is appended to `log`
  // (nullptr stops recording).
  void Record(std::vector<PortAccess>* log) {
    log_ = log;
    telling_ = log_ != nullptr || watcher_ != nullptr;
  }
  // Every access from now on is shown to `watcher` (nullptr: none).
  void Watch(PortWatcher* watcher) {
    watcher_ = watcher;
    telling_ = log_ != nullptr || watcher_ != nullptr;
  }
  // The time each bus cycle takes (none without): the access is made, then
  // its time passes. A word access to a device without a 16-bit data path is
  // two cycles.
  void SetTiming(BusTiming* timing) { timing_ = timing; }

 private:
  // Checked in line: most accesses have nobody to tell.
  void Log(uint16_t port, uint16_t value, uint8_t width, bool write) {
    if (telling_) Tell(port, value, width, write);
  }
  void Tell(uint16_t port, uint16_t value, uint8_t width, bool write);
  [[gnu::noinline]] void TellOut8(uint16_t port, uint8_t value);
  // A word access to a device without a 16-bit data path: two byte cycles.
  uint16_t SplitIn16(uint16_t port);
  void SplitOut16(uint16_t port, uint16_t value);

  const Clock& clock_;
  BusTiming* timing_ = nullptr;
  std::vector<IoDevice*> devices_;  // one entry per port
  std::vector<PortAccess>* log_ = nullptr;
  PortWatcher* watcher_ = nullptr;
  bool telling_ = false;  // a log or a watcher
};

}  // namespace pc
