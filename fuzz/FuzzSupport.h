// What the targets share: their machine's settings, and files in buffers
// kept from one input to the next.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pc/DataSource.h"
#include "pc/Machine.h"

namespace fuzz {

// The machine every target runs on: the player's, but instant (video memory
// and ports take no bus time) and, unless the target plays sound, silent (the
// sound card keeps its voices' time but makes no samples nobody hears).
inline pc::MachineSettings Settings(bool sound = false) {
  pc::MachineSettings settings;
  settings.instantBus = true;
  settings.gus.sound = sound;
  return settings;
}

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
  pc::DosError Open(const std::vector<std::string>& path, pc::FileBytes& out) override {
    std::string key;
    for (const std::string& part : path) key += (key.empty() ? "" : "\\") + pc::LowerAscii(part);
    auto it = files_.find(key);
    if (it == files_.end()) return pc::kDosFileNotFound;
    out = it->second;
    return pc::kDosOk;
  }

 private:
  std::map<std::string, std::shared_ptr<std::vector<uint8_t>>> files_;
};

}  // namespace fuzz
