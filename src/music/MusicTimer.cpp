// The timer that ticks the player: a show handler installed with the song
// restarted at the show's rate, and the system's handler and rate given back
// with the voices silenced.
#include "machine/TimerChip.h"
#include "music/Music.h"
#include "pc/Program.h"

pc::FarPtr SavedTimerVector;
pc::FarPtr MusicTimerHandlerAddress;

void InstallTimerHandler(pc::FarPtr handler) {
  RestartSong();
  SavedTimerVector = pc::GetIntVec(kTimerVector);
  pc::SetIntVec(kTimerVector, handler);
  ProgramTimer(ShowTimerDivisor);
}

void InstallMusicTimer() { InstallTimerHandler(MusicTimerHandlerAddress); }

void RestoreTimer() {
  ProgramTimer(0);  // 0 counts as 65536: the system's 18.2 ticks a second
  pc::SetIntVec(kTimerVector, SavedTimerVector);
  SilenceVoices();
}

void MusicTimerHandler() {
  MusicTick();
  EndOfInterrupt();
}

void InitMusicTimer() {
  SavedTimerVector = pc::FarPtr{};
  MusicTimerHandlerAddress = pc::AddRoutine([](pc::Regs&) { MusicTimerHandler(); }, "MusicTimerHandler");
}
