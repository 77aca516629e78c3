#include "show/TimerTick.h"

#include "figure/Figure.h"
#include "machine/ExtendedMemory.h"
#include "machine/Shared.h"
#include "machine/TimerChip.h"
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

constexpr uint8_t kDivideVector = 0x00;

void Install(pc::FarPtr handler) {
  RestartSong();
  SavedTimerVector = pc::GetIntVec(kTimerVector);
  pc::SetIntVec(kTimerVector, handler);
  ProgramTimer(ShowTimerDivisor);
}

// Gives back what the show took over when the program ends early: a fatal
// error must not leave the timer pointing into a program that is gone, nor
// the extended-memory block allocated, which DOS does not free and which the
// next run would then lack.
void GiveBackOnExit() {
  if (ShowTimerInstalled()) RestoreTimer();
  if (pc::GetIntVec(kDivideVector) == DivideErrorHandlerAddress) {
    pc::SetIntVec(kDivideVector, SavedDivideVector);
  }
  // The figure's handler, which calls the driver too, is out by now.
  if (XmsHandle != 0) {
    XmsRegs.dx = XmsHandle;
    XmsCall(0x0A, XmsRegs);
    XmsHandle = 0;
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
  EndOfInterrupt();
}

void HandoverTimerHandler() {
  pc::SetIntVec(kTimerVector, FigureTimerHandlerAddress);
  EndOfInterrupt();
}

void FigureTimerHandler() {
  // DAC entry 0 to black on every tick.
  pc::Out8(kDacWriteIndex, 0);
  pc::Out8(kDacData, 0);
  pc::Out8(kDacData, 0);
  pc::Out8(kDacData, 0);
  PoseTick();
  TickFlag = 1;
  MusicTick();
  EndOfInterrupt();
}

void DivideErrorHandler() { EndOfInterrupt(); }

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
