// A small PC for the text scenes' tests: the program runs on it as in the
// show, a hook plays the music player's part at the end of every retrace,
// and every byte stored into video memory can be logged in order.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/Shared.h"
#include "pc/Machine.h"
#include "textscenes/TextScenes.h"

namespace textscenes_test {

struct VideoWrite {
  uint16_t offset;  // within the A000h segment
  uint8_t value;
};

// Passes every access on to the adapter and logs the program's stores.
class VideoWriteLog : public pc::MemoryWindow {
 public:
  explicit VideoWriteLog(pc::Vga& vga) : vga_(vga) {}
  uint8_t ReadMem(uint32_t address) override { return vga_.ReadMem(address); }
  void WriteMem(uint32_t address, uint8_t value) override {
    Log(address, value);
    vga_.WriteMem(address, value);
  }
  void WriteMemBlock(uint32_t address, const uint8_t* src, uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i) Log(address + i, src[i]);
    vga_.WriteMemBlock(address, src, count);
  }
  void ReadMemBlock(uint32_t address, uint8_t* dst, uint32_t count) override {
    vga_.ReadMemBlock(address, dst, count);
  }
  std::vector<VideoWrite> writes;

 private:
  void Log(uint32_t address, uint8_t value) {
    if (address < 0x10000) writes.push_back({static_cast<uint16_t>(address), value});
  }
  pc::Vga& vga_;
};

class SceneRig : public pc::MachineOutputs {
 public:
  explicit SceneRig(pc::MachineSettings settings = {})
      : files(std::make_shared<pc::MemoryFiles>()), machine(settings, files) {
    machine.SetOutputs(this);
  }
  ~SceneRig() override { machine.mem.SetVideoWindow(&machine.vga); }

  // Runs `body` as the program after the text scenes' and shared module
  // start; returns the exit status.
  int Run(const std::function<void()>& body) {
    return machine.RunProgram([&] {
      InitSharedData();
      InitTextScenesModule();
      body();
    });
  }
  void LogVideoWrites() { machine.mem.SetVideoWindow(&log); }

  void OnFrame(pc::Machine&, const pc::VideoFrame&) override {
    ++frames;
    if (onFrame) onFrame();
  }
  void OnConsoleLine(pc::Time, const std::string& text, uint8_t) override {
    console.push_back(text);
  }

  std::shared_ptr<pc::MemoryFiles> files;
  pc::Machine machine;
  VideoWriteLog log{machine.vga};
  std::function<void()> onFrame;  // at the end of every vertical retrace
  long frames = 0;
  std::vector<std::string> console;
};

}  // namespace textscenes_test
