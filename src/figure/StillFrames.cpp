// The figure's frames without the scene around them, for the tools and the
// benchmarks: what the start-up and the scene's set-up do for the figure,
// then any tick's frame on its own.
#include <cstring>

#include "figure/Figure.h"
#include "machine/ExtendedMemory.h"
#include "pc/Program.h"

namespace {
constexpr uint16_t kBlockKb = 260;
constexpr uint16_t kImageBytes = 64000;
}  // namespace

bool SetUpStillFrames() {
  if (!XmsDetect()) return false;
  XmsRegs.dx = kBlockKb;
  XmsCall(kXmsAllocate, XmsRegs);
  if (XmsRegs.ax != 1) return false;
  XmsHandle = XmsRegs.dx;
  LoadKeyframes();
  LoadBasePose();
  pc::Randomize();
  BuildFigurePalette();
  LoadSceneData();
  SetCamera();
  return true;
}

void CollectStillFrame(uint32_t ticks) {
  PreparePose();
  KeyframeIndex = 0;
  KeyframeTicks = 0;
  for (uint32_t t = 0; t < ticks; ++t) PoseTick();
  if (ScreenBuffer != nullptr) std::memset(ScreenBuffer, 0, kImageBytes);
  BuildViewMatrix();
  TransformPose();
  CollectFaces();
}

void RenderStillFrame(uint32_t ticks) {
  CollectStillFrame(ticks);
  DrawFaces();
}
