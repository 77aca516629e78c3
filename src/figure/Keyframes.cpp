#include <algorithm>

#include "figure/Figure.h"
#include "machine/ExtendedMemory.h"
#include "machine/Shared.h"
#include "machine/TimerChip.h"
#include "machine/VgaAdapter.h"
#include "music/Music.h"
#include "pc/Program.h"

int32_t FigurePose[FigurePoseSlots];
pc::FarPtr BasePose;
pc::FarPtr PoseStep;
uint16_t KeyframeIndex;
uint16_t KeyframeTicks;
int16_t KeyframeLimit;
pc::FarPtr HandoverTimerHandlerAddress;
pc::FarPtr FigureTimerHandlerAddress;

namespace {

constexpr uint16_t kLoadRecords = 20;  // records per move of the loader
constexpr uint16_t kLoadBytes = kLoadRecords * StepRecordBytes;
constexpr uint16_t kLoadBufferBytes = 44000;

int32_t Word(const uint8_t* p, int i) {
  const uint8_t* b = p + 4 * i;
  return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                              uint32_t{b[3]} << 24);
}

}  // namespace

void LoadBasePose() {
  pc::DosFile f;
  pc::Reset(f, "orgman");
  pc::BlockRead(f, BasePose, StepRecordBytes);
  pc::Close(f);
}

void LoadKeyframes() {
  pc::FarPtr buffer = pc::GetMem(kLoadBufferBytes);
  pc::DosFile f;
  pc::Reset(f, "anifi");
  for (uint32_t k = 0; k < KeyframeRecords / kLoadRecords; ++k) {
    pc::BlockRead(f, buffer, kLoadBytes);
    XmsMove(0, buffer.Packed(), XmsHandle, k * kLoadBytes, kLoadBytes / 2);
  }
  pc::Close(f);
  pc::FreeMem(buffer, kLoadBufferBytes);
}

void ResetPose() {
  // The copy ends with the marker; it never reads past the 543 words, and
  // slot 543 on is never written, so a pose without a marker still ends there.
  const uint8_t* base = pc::RamPointer(BasePose, StepRecordBytes);
  for (int i = 0; i < PoseWords; ++i) {
    FigurePose[i] = Word(base, i);
    if (FigurePose[i] == PoseEndMarker) break;
  }
}

void FetchPoseStep(uint16_t k) {
  // A refused move leaves the previous record in force.
  XmsMove(XmsHandle, uint32_t{k} * StepRecordBytes, 0, PoseStep.Packed(), StepRecordBytes / 2);
}

void StepPose() {
  const uint8_t* step = pc::RamPointer(PoseStep, StepRecordBytes);
  for (int i = 0; i < PoseWords; ++i) {
    FigurePose[i] = static_cast<int32_t>(static_cast<uint32_t>(FigurePose[i]) -
                                         static_cast<uint32_t>(Word(step, i)));
  }
}

void PoseTick() {
  // A new step record every 16 ticks, fetched and applied on the same tick.
  KeyframeTicks = static_cast<uint16_t>(KeyframeTicks + 1);
  if (KeyframeTicks > 15) {
    KeyframeIndex = static_cast<uint16_t>(KeyframeIndex + 1);
    FetchPoseStep(KeyframeIndex);
    KeyframeTicks = 0;
  }
  StepPose();
}

void PreparePose() {
  std::fill(std::begin(FigurePose), std::end(FigurePose), PoseEndMarker);
  ResetPose();
  FetchPoseStep(0);
}

void InstallFigureTimer() { InstallTimerHandler(HandoverTimerHandlerAddress); }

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

void RunFigureScene() {
  LoadBasePose();
  ResetPose();
  KeyframeIndex = 0;
  KeyframeTicks = 0;
  FetchPoseStep(0);
  InstallFigureTimer();
  while (int32_t{KeyframeIndex} < int32_t{KeyframeLimit}) RenderFrame();
}
