#include "show/TimerTick.h"

#include "figure/Figure.h"
#include "machine/Shared.h"
#include "machine/VgaAdapter.h"
#include "music/Music.h"
#include "pc/Program.h"

pc::FarPtr SavedTimerVector;
pc::FarPtr SavedDivideVector;
pc::FarPtr MusicTimerHandlerAddress;
pc::FarPtr HandoverTimerHandlerAddress;
pc::FarPtr FigureTimerHandlerAddress;
pc::FarPtr DivideErrorHandlerAddress;

namespace {

constexpr uint8_t kTimerVector = 0x08;
constexpr uint8_t kDivideVector = 0x00;
constexpr uint16_t kPicCommand = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint16_t kTimerControl = 0x43;
constexpr uint16_t kTimerChannel0 = 0x40;
// Channel 0, low byte then high byte, mode 3 (square wave), binary count.
constexpr uint8_t kTimerMode = 0x36;

void ProgramTimer(uint16_t divisor) {
  pc::Out8(kTimerControl, kTimerMode);
  pc::Out8(kTimerChannel0, static_cast<uint8_t>(divisor & 0xFF));
  pc::Out8(kTimerChannel0, static_cast<uint8_t>(divisor >> 8));
}

void Install(pc::FarPtr handler) {
  RestartSong();
  SavedTimerVector = pc::GetIntVec(kTimerVector);
  pc::SetIntVec(kTimerVector, handler);
  ProgramTimer(ShowTimerDivisor);
}

// Gives back what the show took over when the program ends early: a fatal
// error must not leave the timer pointing into a program that is gone.
void GiveBackOnExit() {
  if (ShowTimerInstalled()) RestoreTimer();
  if (pc::GetIntVec(kDivideVector) == DivideErrorHandlerAddress) {
    pc::SetIntVec(kDivideVector, SavedDivideVector);
  }
}

}  // namespace

bool ShowTimerInstalled() {
  pc::FarPtr v = pc::GetIntVec(kTimerVector);
  return v == MusicTimerHandlerAddress || v == HandoverTimerHandlerAddress ||
         v == FigureTimerHandlerAddress;
}

void InstallMusicTimer() { Install(MusicTimerHandlerAddress); }
void InstallFigureTimer() { Install(HandoverTimerHandlerAddress); }

void RestoreTimer() {
  ProgramTimer(0);  // 0 counts as 65536: the system's 18.2 ticks a second
  pc::SetIntVec(kTimerVector, SavedTimerVector);
  SilenceVoices();
}

void MusicTimerHandler() {
  MusicTick();
  pc::Out8(kPicCommand, kEndOfInterrupt);
}

void HandoverTimerHandler() {
  pc::SetIntVec(kTimerVector, FigureTimerHandlerAddress);
  pc::Out8(kPicCommand, kEndOfInterrupt);
}

void FigureTimerHandler() {
  // DAC entry 0 to black on every tick.
  pc::Out8(kDacWriteIndex, 0);
  pc::Out8(kDacData, 0);
  pc::Out8(kDacData, 0);
  pc::Out8(kDacData, 0);
  // A new step record every 16 ticks, fetched and applied on the same tick.
  KeyframeTicks = static_cast<uint16_t>(KeyframeTicks + 1);
  if (KeyframeTicks > 15) {
    KeyframeIndex = static_cast<uint16_t>(KeyframeIndex + 1);
    FetchPoseStep(KeyframeIndex);
    KeyframeTicks = 0;
  }
  StepPose();
  TickFlag = 1;
  MusicTick();
  pc::Out8(kPicCommand, kEndOfInterrupt);
}

void DivideErrorHandler() { pc::Out8(kPicCommand, kEndOfInterrupt); }

void InitTimerModule() {
  SavedTimerVector = pc::FarPtr{};
  SavedDivideVector = pc::FarPtr{};
  MusicTimerHandlerAddress = pc::AddRoutine([](pc::Regs&) { MusicTimerHandler(); }, "MusicTimerHandler");
  HandoverTimerHandlerAddress =
      pc::AddRoutine([](pc::Regs&) { HandoverTimerHandler(); }, "HandoverTimerHandler");
  FigureTimerHandlerAddress =
      pc::AddRoutine([](pc::Regs&) { FigureTimerHandler(); }, "FigureTimerHandler");
  DivideErrorHandlerAddress =
      pc::AddRoutine([](pc::Regs&) { DivideErrorHandler(); }, "DivideErrorHandler");
  pc::AddExitProc(GiveBackOnExit);
}
