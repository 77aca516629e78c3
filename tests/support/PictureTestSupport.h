// A small PC for the picture tests: files in memory, the show's picture
// state initialised, and a timer routine that stands in for the music's cues.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/Shared.h"
#include "pc/Machine.h"
#include "pc/Program.h"
#include "music/Music.h"
#include "pictures/Pictures.h"

namespace picturetest {

struct PictureMachine {
  std::shared_ptr<pc::MemoryFiles> files = std::make_shared<pc::MemoryFiles>();
  pc::Machine machine{pc::MachineSettings{}, files};

  // Runs `body` as the program after the picture state's start-up; returns
  // the exit status.
  int Run(const std::function<void()>& body) {
    return machine.RunProgram([&] {
      InitSharedData();
      InitPicturesModule();
      body();
    });
  }
};

// A PDT file: colour component i of the header is palette[i], L at byte 50.
inline std::vector<uint8_t> MakePdt(uint8_t lineLength, const std::vector<uint8_t>& coded,
                                    const std::vector<uint8_t>& palette = {}) {
  std::vector<uint8_t> f(112, 0);
  for (size_t i = 0; i < palette.size() && i < 48; ++i) f[i] = palette[i];
  f[50] = lineLength;
  f.insert(f.end(), coded.begin(), coded.end());
  return f;
}

// Puts a routine on the timer vector that raises CueFlag on every tick, and
// calls `onWait` on each tick that finds the flag cleared: the main line is
// then spinning in a cue wait, since only the cue waits clear it. The
// BIOS's handler becomes the one RestoreTimer gives back. Call inside Run.
inline void InstallCueTimer(std::function<void()> onWait = {}) {
  SavedTimerVector = pc::GetIntVec(0x08);
  pc::FarPtr routine = pc::AddRoutine(
      [onWait](pc::Regs&) {
        if (CueFlag == 0 && onWait) onWait();
        CueFlag = 1;
        pc::Out8(0x20, 0x20);
      },
      "cue timer");
  pc::SetIntVec(0x08, routine);
}

// The DAC's 768 bytes now.
inline std::vector<uint8_t> DacCopy(pc::Machine& m) {
  return std::vector<uint8_t>(m.vga.Dac(), m.vga.Dac() + 768);
}

}  // namespace picturetest
