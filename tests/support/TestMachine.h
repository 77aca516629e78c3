// A machine for tests: in-memory files, recorded outputs, and a way to run a
// piece of program code on it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/Machine.h"
#include "pc/Program.h"

namespace test {

// Keeps what the machine hands out.
class RecordingOutputs : public pc::MachineOutputs {
 public:
  void OnFrame(pc::Machine& m, const pc::VideoFrame& f) override { frames.push_back(f); }
  void OnConsoleLine(pc::Time, const std::string& text, uint8_t attr) override {
    lines.push_back(text);
    attrs.push_back(attr);
  }
  void OnConsoleColours(uint8_t attr) override { lastColours = attr; }
  bool Tracing() const override { return true; }
  void OnTrace(pc::Time t, const std::string& line) override { trace.push_back(line); }

  std::vector<pc::VideoFrame> frames;
  std::vector<std::string> lines;
  std::vector<uint8_t> attrs;
  std::vector<std::string> trace;
  uint8_t lastColours = 0x07;
};

struct TestMachine {
  explicit TestMachine(pc::MachineSettings settings = {})
      : files(std::make_shared<pc::MemoryFiles>()), machine(settings, files) {
    machine.SetOutputs(&out);
  }
  // Runs `body` as the program and returns its exit status.
  int Run(const std::function<void()>& body) { return machine.RunProgram(body); }
  // Starts recording port accesses.
  std::vector<pc::PortAccess>& RecordPorts() {
    machine.io.Record(&ports);
    return ports;
  }
  // Port writes only, as (port, value) pairs.
  std::vector<std::pair<uint16_t, uint16_t>> Writes() const {
    std::vector<std::pair<uint16_t, uint16_t>> w;
    for (const auto& a : ports)
      if (a.write) w.emplace_back(a.port, a.value);
    return w;
  }

  std::shared_ptr<pc::MemoryFiles> files;
  RecordingOutputs out;
  pc::Machine machine;
  std::vector<pc::PortAccess> ports;
};

}  // namespace test
