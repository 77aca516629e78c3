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

  uint8_t In8(uint16_t port);
  uint16_t In16(uint16_t port);
  void Out8(uint16_t port, uint8_t value);
  void Out16(uint16_t port, uint16_t value);

  // Every access made through the bus from now on is appended to `log`
  // (nullptr stops recording).
  void Record(std::vector<PortAccess>* log) { log_ = log; }
  // Every access from now on is shown to `watcher` (nullptr: none).
  void Watch(PortWatcher* watcher) { watcher_ = watcher; }
  // The time each bus cycle takes (none without): the access is made, then
  // its time passes. A word access to a device without a 16-bit data path is
  // two cycles.
  void SetTiming(BusTiming* timing) { timing_ = timing; }

 private:
  // Checked in line: most accesses have nobody to tell.
  void Log(uint16_t port, uint16_t value, uint8_t width, bool write) {
    if (log_ != nullptr || watcher_ != nullptr) Tell(port, value, width, write);
  }
  void Tell(uint16_t port, uint16_t value, uint8_t width, bool write);
  void Cycles(uint64_t n) {
    if (timing_ != nullptr) timing_->Spend(n);
  }

  const Clock& clock_;
  BusTiming* timing_ = nullptr;
  std::vector<IoDevice*> devices_;  // one entry per port
  std::vector<PortAccess>* log_ = nullptr;
  PortWatcher* watcher_ = nullptr;
};

}  // namespace pc
