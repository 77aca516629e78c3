// The show's player on a machine of its own, for the `mod` commands and the
// benchmarks: load a tune, run code inside the program, render it offline.
#pragma once

#include <bitset>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/Shared.h"
#include "media/Cp437.h"
#include "music/Music.h"
#include "pc/Machine.h"
#include "pc/Program.h"

namespace tool {

inline constexpr const char* kTuneDosName = "TUNE.MOD";
inline constexpr uint16_t kShowTimerDivisor = 22449;
inline constexpr size_t kLargestTune = 64u << 20;
// A render without a length stops here if the song never comes round.
inline constexpr double kLongestPass = 30 * 60;

// What the machine hands out while a tool runs the player.
class ToolOutputs : public pc::MachineOutputs {
 public:
  void OnConsoleLine(pc::Time, const std::string& text, uint8_t) override {
    lastLine = media::Cp437ToUtf8(text);
  }
  void OnAudio(pc::Time start, int rate, const int16_t* samples, size_t frames) override {
    if (onAudio) onAudio(start, rate, samples, frames);
  }
  bool Tracing() const override { return static_cast<bool>(onTrace); }
  void OnTrace(pc::Time, const std::string& line) override {
    if (onTrace) onTrace(line);
  }
  std::string lastLine;
  std::function<void(pc::Time, int, const int16_t*, size_t)> onAudio;
  std::function<void(const std::string&)> onTrace;
};

inline bool ReadHostFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0) {
    error = "cannot read " + path;
    return false;
  }
  if (static_cast<uint64_t>(size) > kLargestTune) {
    error = path + ": too large for a MOD file";
    return false;
  }
  in.seekg(0);
  out.resize(static_cast<size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), size)) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

inline std::string RefusalText(TuneRefusal r) {
  switch (r) {
    case TuneRefusal::kSixChannels: return "six-channel tunes (6CHN) are not played";
    case TuneRefusal::kUnknownSignature: return "its signature names no channel count";
    case TuneRefusal::kTooManyPatterns: return "it would need more than 127 patterns";
    default: return "refused";
  }
}

// Loads the tune `bytes` (named `name` in messages) on a machine of its own
// with the card started, then runs `body` inside the program. Returns false
// with a one-line reason when the player refuses the tune.
inline bool WithTuneBytes(std::vector<uint8_t> bytes, const std::string& name, ToolOutputs& outputs,
                          const std::function<void(pc::Machine&)>& body, std::string& error) {
  auto files = std::make_shared<pc::MemoryFiles>();
  files->Add(pc::LowerAscii(kTuneDosName), std::move(bytes));
  pc::MachineSettings settings;
  pc::Machine machine(settings, files);
  machine.SetOutputs(&outputs);
  bool returned = false, loaded = false;
  TuneRefusal refusal = TuneRefusal::kNone;
  int status = 0;
  try {
    status = machine.RunProgram([&] {
      InitSharedData();
      InitMusicModule();
      GusDetect();
      GusStart();
      loaded = LoadTune(kTuneDosName);
      returned = true;
      refusal = LastRefusal;
      if (loaded) body(machine);
      MusicShutdown();
    });
  } catch (const pc::MachineFault& fault) {
    error = name + ": the machine stopped: " + fault.what();
    return false;
  }
  if (!returned) {
    error = name + ": " +
            (status == 0 ? std::string("not a MOD file (no accepted signature at offset 1080 or 600)")
                         : outputs.lastLine);
    return false;
  }
  if (!loaded) {
    error = name + ": refused: " + RefusalText(refusal);
    return false;
  }
  if (status != 0) {
    error = name + ": " + outputs.lastLine;
    return false;
  }
  return true;
}

inline bool WithTune(const std::string& path, ToolOutputs& outputs,
                     const std::function<void(pc::Machine&)>& body, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadHostFile(path, bytes, error)) return false;
  return WithTuneBytes(std::move(bytes), path, outputs, body, error);
}

// Plays the loaded tune from the timer at the show's rate (divisor 22449,
// then whatever the tune's tempo writes) for `seconds`, or for one pass of
// the song when `seconds` is 0: until a row already played comes round.
// `recording` is true while the card's output belongs to the render.
inline void RenderLoaded(pc::Machine& m, double seconds, bool& recording, double& rendered) {
  std::bitset<256 * 64> played;
  bool passOver = false;
  pc::Time passEnd = 0;
  pc::FarPtr handler = pc::AddRoutine(
      [&](pc::Regs&) {
        MusicTick();
        if (PlayState.tick == 0 && !passOver && PlayState.orderPos >= 0 && PlayState.row >= 1) {
          size_t at = static_cast<size_t>(PlayState.orderPos & 0xFF) * 64 +
                      static_cast<size_t>((PlayState.row - 1) & 63);
          if (played[at]) {
            passOver = true;
            passEnd = m.Now();
          }
          played[at] = true;
        }
        pc::Out8(0x20, 0x20);
      },
      "RenderTimerHandler");
  RestartSong();
  m.gus->RenderUpTo(m.Now());  // the loading time stays out of the render
  recording = true;
  pc::Time start = m.Now();
  pc::Cli();
  pc::SetIntVec(0x08, handler);
  pc::Out8(0x43, 0x36);
  pc::Out8(0x40, kShowTimerDivisor & 0xFF);
  pc::Out8(0x40, kShowTimerDivisor >> 8);
  pc::Sti();
  pc::Time end;
  if (seconds > 0) {
    end = start + static_cast<pc::Time>(std::llround(seconds * pc::kPicosPerSecond));
    m.Delay(end - start);
  } else {
    pc::Time cap = start + static_cast<pc::Time>(kLongestPass * pc::kPicosPerSecond);
    while (!passOver && m.Now() < cap) pc::Pause();
    end = passOver ? passEnd : cap;
  }
  m.gus->RenderUpTo(end);
  recording = false;
  rendered = pc::TimeToSeconds(end - start);
}

inline bool RenderTune(const std::string& path, double seconds, ToolOutputs& outputs,
                       bool& recording, double& rendered, std::string& error) {
  return WithTune(path, outputs,
                  [&](pc::Machine& m) { RenderLoaded(m, seconds, recording, rendered); }, error);
}

}  // namespace tool
