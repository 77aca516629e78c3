// Runs the music player on a machine of its own and records what it writes
// to the card, decoded into voice register writes.
#pragma once

#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "machine/Shared.h"
#include "music/Music.h"
#include "pc/Machine.h"
#include "pc/Program.h"
#include "support/ModFixture.h"

namespace harness {

struct RegWrite {
  int voice;
  int reg;
  int value;
  int width;
  bool operator==(const RegWrite&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const RegWrite& w) {
  return os << "{v" << w.voice << " r" << std::hex << w.reg << " =" << w.value << std::dec << "/"
            << w.width << "}";
}

class ConsoleCapture : public pc::MachineOutputs {
 public:
  void OnConsoleLine(pc::Time, const std::string& text, uint8_t) override { lines.push_back(text); }
  bool Tracing() const override { return true; }
  void OnTrace(pc::Time, const std::string& line) override { marks.push_back(line); }
  std::vector<std::string> lines;
  std::vector<std::string> marks;
};

class Player {
 public:
  explicit Player(uint16_t base = 0x220) {
    settings.gus.basePort = base;
    files = std::make_shared<pc::MemoryFiles>();
  }
  void AddTune(const std::vector<uint8_t>& bytes, const std::string& name = "tune.mod") {
    files->Add(name, bytes);
  }
  // Runs `body` as the program after module set-up and, when `start` is set,
  // the card's detection and start. Returns the exit status.
  int Run(const std::function<void(pc::Machine&)>& body, bool start = true) {
    pc::Machine m(settings, files);
    m.SetOutputs(&out);
    return m.RunProgram([&] {
      InitSharedData();
      InitMusicModule();
      if (start) {
        GusDetect();
        GusStart();
      }
      body(m);
    });
  }
  pc::MachineSettings settings;
  std::shared_ptr<pc::MemoryFiles> files;
  ConsoleCapture out;
};

// The port accesses made while `fn` runs.
inline std::vector<pc::PortAccess> Ports(pc::Machine& m, const std::function<void()>& fn) {
  std::vector<pc::PortAccess> log;
  m.io.Record(&log);
  fn();
  m.io.Record(nullptr);
  return log;
}

// The card register writes made while `fn` runs.
inline std::vector<RegWrite> Writes(pc::Machine& m, const std::function<void()>& fn) {
  std::vector<RegWrite> w;
  int voice = -1, reg = -1;
  for (const pc::PortAccess& a : Ports(m, fn)) {
    if (!a.write) continue;
    if (a.port == GusCard.voicePort) voice = a.value;
    else if (a.port == GusCard.selectPort) reg = a.value;
    else if (a.port == GusCard.dataHighPort && a.width == 8) w.push_back({voice, reg, a.value, 8});
    else if (a.port == GusCard.dataLowPort && a.width == 16) w.push_back({voice, reg, a.value, 16});
  }
  return w;
}

// Only the writes to register `reg`.
inline std::vector<RegWrite> Only(const std::vector<RegWrite>& w, int reg) {
  std::vector<RegWrite> r;
  for (const RegWrite& x : w)
    if (x.reg == reg) r.push_back(x);
  return r;
}

// A card register read back through the ports, 16 bits wide when `wide`.
inline uint16_t ReadVoiceRegister(uint8_t voice, uint8_t reg, bool wide) {
  pc::Out8(GusCard.voicePort, voice);
  pc::Out8(GusCard.selectPort, reg);
  return wide ? pc::In16(GusCard.dataLowPort) : pc::In8(GusCard.dataHighPort);
}

// A sample of `n` bytes, each `value` (or counting up when value is 0).
inline modfixture::Sample MakeSample(size_t n, int8_t value = 0, uint8_t volume = 64) {
  modfixture::Sample s;
  s.data.resize(n);
  for (size_t i = 0; i < n; ++i) s.data[i] = value != 0 ? value : static_cast<int8_t>(i & 0x7F);
  s.volume = volume;
  return s;
}

// Plays `mod` as the only tune from its song's start for `ticks` ticks,
// then runs `after` on the machine; false when the tune was refused.
inline bool PlayTicks(const modfixture::Mod& mod, int ticks, const std::function<void(pc::Machine&)>& after) {
  Player p;
  p.AddTune(mod.Bytes());
  bool loaded = false;
  p.Run([&](pc::Machine& m) {
    if (!(loaded = LoadTune("tune.mod"))) return;
    RestartSong();
    for (int i = 0; i < ticks; ++i) MusicTick();
    after(m);
  });
  return loaded;
}

}  // namespace harness
