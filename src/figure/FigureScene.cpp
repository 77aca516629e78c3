#include <algorithm>
#include <cmath>
#include <cstring>

#include "figure/Figure.h"
#include "machine/DisplayServices.h"
#include "machine/Shared.h"
#include "machine/VgaAdapter.h"
#include "pc/Program.h"

pc::FarPtr ScreenBufferBlock;
uint16_t StartTextMode;

// Blue ramp, grey ramp from white, beige to brown, blue through violet to
// red, white.
const uint8_t FigureColours[32][3] = {
    {12, 12, 48}, {9, 9, 44},   {6, 6, 40},   {4, 4, 36},   {2, 2, 32},   {1, 1, 28},
    {0, 0, 24},   {0, 0, 20},   {63, 63, 63}, {54, 54, 54}, {44, 44, 44}, {35, 35, 35},
    {26, 26, 26}, {17, 17, 17}, {8, 8, 8},    {0, 0, 0},    {63, 51, 44}, {60, 46, 38},
    {57, 42, 33}, {55, 38, 28}, {52, 34, 23}, {50, 30, 19}, {10, 20, 49}, {11, 10, 49},
    {22, 10, 49}, {33, 10, 49}, {44, 10, 49}, {49, 10, 43}, {49, 10, 32}, {49, 10, 21},
    {49, 10, 10}, {63, 63, 63},
};

namespace {

constexpr uint16_t kBlockBytes = 65535;
constexpr uint16_t kImageBytes = 64000;
constexpr uint8_t kTrailStep = 32;
constexpr int kFixedColoursByte = 224 * 3;

const char* const kTextureNames[] = {"blau",  "blau2",  "hand1",  "kexoblau", "cord",
                                     "face1", "seite1", "seite2", "hinten1",  "haar"};

}  // namespace

void LoadSceneData() {
  ScreenBufferBlock = pc::GetMem(kBlockBytes);
  TextureBufferBlock = pc::GetMem(kBlockBytes);
  pc::FillBlock(ScreenBufferBlock, 0, kImageBytes);
  TextureEnd = 0;
  TextureCount = 0;
  for (const char* name : kTextureNames) LoadTexture(name);
  PrepareRenderer();
}

void SetCamera() {
  ViewShiftY = 0;
  ViewShiftZ = 3200;
  ViewAngleX = ViewAngleY = ViewAngleZ = 0;
  KeyframeLimit = 94;
}

void BuildViewMatrix() {
  ResetMatrix();
  RotateMatrix(ViewAngleX, ViewAngleY, ViewAngleZ);
  TranslateMatrix(0, ViewShiftY, ViewShiftZ);
}

void BuildFigurePalette() {
  // Random colours whose bound grows with the byte index, so that every
  // darkening step of a trail lands on a dimmer bound; entry 0 stays black.
  for (int i = 3; i < 768; ++i) {
    auto bound = static_cast<uint32_t>(std::lround(i * 49.0 / 767.0) + 15);
    ScreenPalette[static_cast<size_t>(i)] = static_cast<uint8_t>(pc::Random(bound));
  }
  std::memcpy(ScreenPalette.data() + kFixedColoursByte, FigureColours, sizeof FigureColours);
}

void PrepareRenderer() {
  StartTextMode = pc::LastMode();
  ScreenBuffer = pc::RamPointer(ScreenBufferBlock, kBlockBytes);
  // The whole segment of the map block: the filler's texel address wraps at 64 KB.
  TextureBuffer = pc::RamPointer(TextureBufferBlock, 0x10000);
  BuildSineTable();
}

void SetUpFigureScene() {
  LoadSceneData();
  SetVideoMode(0x13);
  WaitRetrace();
  UploadWholePalette();
  PreparePose();
  SetCamera();
}

void RenderFrame() {
  BuildViewMatrix();
  // The tick has just stepped the pose; the transform reads it before the next.
  TickFlag = 0;
  while (TickFlag == 0) pc::Pause();
  TransformPose();
  CollectFaces();
  DrawFaces();
  WaitRetrace();
  PresentTrail();
}

void PresentTrail() {
  uint8_t* image = ScreenBuffer;  // a local pointer, which the byte stores cannot alias
  if (image == nullptr) return;
  pc::PokeBlock(kVideoMemory, image, kImageBytes);
  for (uint32_t i = 0; i < kImageBytes; ++i) {
    uint8_t v = image[i];
    image[i] = static_cast<uint8_t>(v >= kTrailStep ? v - kTrailStep : 0);
  }
}

void InitFigureModule() {
  BasePose = pc::StaticData(StepRecordBytes);
  PoseStep = pc::StaticData(StepRecordBytes);
  std::fill(std::begin(FigurePose), std::end(FigurePose), PoseEndMarker);
  KeyframeIndex = 0;
  KeyframeTicks = 0;
  KeyframeLimit = 0;
  TextureTable.fill(TextureEntry{});
  TextureCount = 0;
  TextureEnd = 0;
  TextureBufferBlock = pc::FarPtr{};
  TextureBuffer = nullptr;
  SineTable.fill(0);
  ViewMatrix = Matrix{};
  CameraVertices.fill(CameraVertex{0, 0, 0});
  CameraVertices[0].x = PoseEndMarker;
  ScreenPoints.fill(ScreenPoint{0, 0});
  ViewAngleX = ViewAngleY = ViewAngleZ = 0;
  ViewShiftY = ViewShiftZ = 0;
  DepthList.fill(DepthEntry{0, 0});
  DepthCount = 0;
  PolygonPoints.fill(ScreenPoint{0, 0});
  ScreenBuffer = nullptr;
  ScreenBufferBlock = pc::FarPtr{};
  StartTextMode = 0;
  HandoverTimerHandlerAddress =
      pc::AddRoutine([](pc::Regs&) { HandoverTimerHandler(); }, "HandoverTimerHandler");
  FigureTimerHandlerAddress = pc::AddRoutine([](pc::Regs&) { FigureTimerHandler(); }, "FigureTimerHandler");
}
