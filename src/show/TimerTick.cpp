#include "show/TimerTick.h"

#include "figure/Figure.h"
#include "machine/ExtendedMemory.h"
#include "machine/TimerChip.h"
#include "music/Music.h"
#include "pc/Program.h"

pc::FarPtr SavedDivideVector;
pc::FarPtr DivideErrorHandlerAddress;

namespace {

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
    XmsCall(kXmsFree, XmsRegs);
    XmsHandle = 0;
  }
}

}  // namespace

bool ShowTimerInstalled() {
  pc::FarPtr v = pc::GetIntVec(kTimerVector);
  return v == MusicTimerHandlerAddress || v == HandoverTimerHandlerAddress ||
         v == FigureTimerHandlerAddress;
}

void DivideErrorHandler() { EndOfInterrupt(); }

void InitTimerModule() {
  SavedDivideVector = pc::FarPtr{};
  DivideErrorHandlerAddress =
      pc::AddRoutine([](pc::Regs&) { DivideErrorHandler(); }, "DivideErrorHandler");
  pc::AddExitProc(GiveBackOnExit);
}
