// Placeholders for the figure renderer until it is built: the buffers are
// taken and given back and the keyframe stream runs on the timer, but nothing
// is drawn.
#include "figure/Figure.h"
#include "machine/DisplayServices.h"
#include "machine/Shared.h"
#include "machine/VgaAdapter.h"
#include "pc/Program.h"
#include "show/TimerTick.h"

uint16_t KeyframeIndex;
uint16_t KeyframeTicks;
int16_t KeyframeLimit;
pc::FarPtr ScreenBufferBlock;
pc::FarPtr TextureBufferBlock;

void LoadKeyframes() {}
void LoadBasePose() {}
void FetchPoseStep(uint16_t) {}
void StepPose() {}
void BuildFigurePalette() {}

void SetUpFigureScene() {
  ScreenBufferBlock = pc::GetMem(65535);
  TextureBufferBlock = pc::GetMem(65535);
  pc::FillBlock(ScreenBufferBlock, 0, 64000);
  SetVideoMode(0x13);
  WaitRetrace();
  UploadWholePalette();
  KeyframeLimit = 94;
}

void RunFigureScene() {
  LoadBasePose();
  KeyframeIndex = 0;
  KeyframeTicks = 0;
  FetchPoseStep(0);
  InstallFigureTimer();
  while (static_cast<int32_t>(KeyframeIndex) < static_cast<int32_t>(KeyframeLimit)) {
    TickFlag = 0;
    while (TickFlag == 0) pc::Pause();
    WaitRetrace();
    PresentTrail();
  }
}

void PresentTrail() {}

void InitFigureModule() {
  KeyframeIndex = 0;
  KeyframeTicks = 0;
  KeyframeLimit = 0;
  ScreenBufferBlock = pc::FarPtr{};
  TextureBufferBlock = pc::FarPtr{};
}
