// What the targets share: their machine's settings, and files in buffers
// kept from one input to the next.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pc/DataSource.h"
#include "pc/Gus.h"
#include "pc/Machine.h"

namespace fuzz {

// The settings of every target's machine: the player's, but instant (video
// memory and ports take no bus time).
inline pc::MachineSettings Settings() {
  pc::MachineSettings settings;
  settings.instantBus = true;
  return settings;
}

// The machine every target runs on. Unless the target listens, nobody hears
// its sound card: the voices move, ramp and stop as ever, nothing is mixed.
class Machine : public pc::Machine {
 public:
  explicit Machine(std::shared_ptr<pc::DataSource> files, bool heard = false,
                   const pc::MachineSettings& settings = fuzz::Settings())
      : pc::Machine(settings, std::move(files)) {
    if (!heard && gus) gus->SkipMixingBefore(INT64_MAX);
  }
};

// Files whose buffers stay allocated: a fresh block per input, with the
// sanitizer's quarantine behind it, costs page faults on every run.
class Files : public pc::DataSource {
 public:
  // The buffer of `dosPath` ("data\fondrik.plm"), created empty.
  std::vector<uint8_t>& File(const std::string& dosPath) {
    std::shared_ptr<std::vector<uint8_t>>& file = files_[pc::LowerAscii(dosPath)];
    if (!file) file = std::make_shared<std::vector<uint8_t>>();
    return *file;
  }
  void Set(const std::string& dosPath, const uint8_t* data, size_t size) {
    File(dosPath).assign(data, data + size);
  }
  pc::DosError Open(const std::vector<std::string>& path, pc::DriveFilePtr& out) override {
    auto it = files_.find(pc::DosPathKey(path));
    if (it == files_.end()) return pc::kDosFileNotFound;
    out = pc::FileOfBytes(it->second);
    return pc::kDosOk;
  }

 private:
  std::map<std::string, std::shared_ptr<std::vector<uint8_t>>> files_;
};

}  // namespace fuzz
