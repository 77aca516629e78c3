/*
 * Plays a tune inside a simulated PC and reports the outcome as true or false with a one-line
 * reason. RenderTune passes RenderLoaded as the body to WithTune, which reads the file and hands
 * its bytes to WithTuneBytes; that starts the card, loads the tune and runs the body within the
 * same program. The body must run there because it uses the player's state and the machine's
 * interrupts. The caller's `recording` flag is switched around the stretch of audio that belongs
 * to the render.
 */
#include "recipe/TuneRunner.h"

#include <bitset>
#include <cmath>
#include <memory>

#include "machine/Shared.h"
#include "machine/TimerChip.h"
#include "media/Cp437.h"
#include "music/Music.h"
#include "pc/Program.h"
#include "recipe/HostFile.h"

namespace recipe {

namespace {

std::string RefusalText(TuneRefusal r) {
  switch (r) {
    case TuneRefusal::kSixChannels: return "six-channel tunes (6CHN) are not played";
    case TuneRefusal::kUnknownSignature: return "its signature names no channel count";
    case TuneRefusal::kTooManyPatterns: return "it would need more than 127 patterns";
    default: return "refused";
  }
}

}  // namespace

// Keeps just the latest line, which WithTuneBytes uses as the reason when the program ends early.
void PlayerOutputs::OnConsoleLine(pc::Time, const std::string& text, uint8_t) {
  lastLine = media::Cp437ToUtf8(text);
}

bool WithTuneBytes(std::vector<uint8_t> bytes, const std::string& name, PlayerOutputs& outputs,
                   const std::function<void(pc::Machine&)>& body, std::string& error) {
  auto files = std::make_shared<pc::MemoryFiles>();
  files->Add(pc::LowerAscii(kTuneDosName), std::move(bytes));
  pc::MachineSettings settings;
  pc::Machine machine(settings, files);
  machine.SetOutputs(&outputs);
  // `returned` stays false if the program ends inside LoadTune, which sets that case apart from a
  // tune that was refused and came back with `loaded` false.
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
  // Tested before `loaded`, which is false in this case too although no refusal was recorded.
  if (!returned) {
    error = name + ": " +
            (status == 1 ? std::string("not a MOD file (no accepted signature at offset 1080 or 600)")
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

bool ReadTuneFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  // One byte more than the largest tune tells a larger file.
  if (!ReadHostFile(path, bytes, error, kLargestTune + 1)) return false;
  if (bytes.size() > kLargestTune) {
    error = path + ": too large for a MOD file";
    return false;
  }
  return true;
}

bool WithTune(const std::string& path, PlayerOutputs& outputs, const std::function<void(pc::Machine&)>& body,
              std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadTuneFile(path, bytes, error)) return false;
  return WithTuneBytes(std::move(bytes), path, outputs, body, error);
}

void RenderLoaded(pc::Machine& m, double seconds, bool& recording, double& rendered) {
  // One bit for each of 64 rows in 256 order positions.
  std::bitset<256 * 64> played;
  bool passOver = false;
  pc::Time passEnd = 0;
  pc::FarPtr handler = pc::AddRoutine(
      [&](pc::Regs&) {
        MusicTick();
        // At tick 0 the row counter is one past the row to mark: order position 2 with row 5 gives
        // bit 2 * 64 + 4 = 132, and row 64 gives row 63. `passOver` latches, so `passEnd` keeps
        // the time of the first repeat.
        if (PlayState.tick == 0 && !passOver && PlayState.orderPos >= 0 && PlayState.row >= 1) {
          size_t at = static_cast<size_t>(PlayState.orderPos & 0xFF) * 64 +
                      static_cast<size_t>((PlayState.row - 1) & 63);
          if (played[at]) {
            passOver = true;
            passEnd = m.Now();
          }
          played[at] = true;
        }
        EndOfInterrupt();
      },
      "RenderTimerHandler");
  RestartSong();
  m.gus->RenderUpTo(m.Now());  // the loading time stays out of the render
  recording = true;
  pc::Time start = m.Now();
  // Interrupts stay off until both the vector and the divisor are set, so no tick arrives between
  // the two.
  pc::Cli();
  pc::SetIntVec(kTimerVector, handler);
  ProgramTimer(ShowTimerDivisor);
  pc::Sti();
  pc::Time end;
  if (seconds > 0) {
    end = start + static_cast<pc::Time>(std::llround(seconds * pc::kPicosPerSecond));
    m.Delay(end - start);
  } else {
    pc::Time cap = start + static_cast<pc::Time>(kLongestPass * pc::kPicosPerSecond);
    while (!passOver && m.Now() < cap) pc::Pause();
    // The repeat's own time is used, since the waiting loop may notice it later.
    end = passOver ? passEnd : cap;
  }
  // The card must be rendered up to `end` before the flag drops, or the last samples would miss
  // the recording.
  m.gus->RenderUpTo(end);
  recording = false;
  rendered = pc::TimeToSeconds(end - start);
}

bool RenderTune(const std::string& path, double seconds, PlayerOutputs& outputs, bool& recording,
                double& rendered, std::string& error) {
  return WithTune(path, outputs, [&](pc::Machine& m) { RenderLoaded(m, seconds, recording, rendered); },
                  error);
}

}  // namespace recipe
