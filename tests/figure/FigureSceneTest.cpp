#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/FigureMachine.h"
#include "machine/DisplayServices.h"
#include "machine/VgaAdapter.h"

namespace {

using figuretest::FigureMachine;

TEST(FigurePalette, DrawsBelowEachBytesBoundAndKeepsTheFixedTop) {
  for (uint32_t seed : {1u, 77u, 123456789u, 0xFFFFFFFFu}) {
    FigureMachine f;
    ASSERT_EQ(f.Run([&] {
      pc::Current().runtime.randSeed = seed;
      ScreenPalette.fill(9);
      BuildFigurePalette();
    }), 0);
    EXPECT_EQ(ScreenPalette[0], 9);  // entry 0 is not written
    EXPECT_EQ(ScreenPalette[2], 9);
    bool reachedBound = false;
    for (int i = 3; i < 672; ++i) {
      int bound = static_cast<int>(std::lround(i * 49.0 / 767.0)) + 15;
      ASSERT_LT(ScreenPalette[static_cast<size_t>(i)], bound) << "byte " << i;
      reachedBound |= ScreenPalette[static_cast<size_t>(i)] == bound - 1;
    }
    EXPECT_TRUE(reachedBound);
    EXPECT_EQ(std::memcmp(ScreenPalette.data() + 672, FigureColours, 96), 0);
  }
  // The bounds at the ends: 15 for entry 1, 58 for entry 223.
  EXPECT_EQ(std::lround(3 * 49.0 / 767.0) + 15, 15);
  EXPECT_EQ(std::lround(671 * 49.0 / 767.0) + 15, 58);
  EXPECT_EQ(FigureColours[0][2], 48);   // entry 224
  EXPECT_EQ(FigureColours[30][0], 49);  // entry 254
}

TEST(PresentTrail, ShowsTheBufferAndDarkensItByThirtyTwo) {
  FigureMachine f;
  ASSERT_EQ(f.Run([] {
    SetVideoMode(0x13);
    ScreenBufferBlock = pc::GetMem(65535);
    PrepareRenderer();
    std::memset(ScreenBuffer, 0, 64000);
    ScreenBuffer[0] = 255;
    ScreenBuffer[1] = 20;
    ScreenBuffer[63999] = 33;
    std::vector<int> shown0, shown1, shownLast;
    for (int frame = 0; frame < 9; ++frame) {
      PresentTrail();
      shown0.push_back(pc::Peek8(kVideoMemory));
      shown1.push_back(pc::Peek8(kVideoMemory + 1));
      shownLast.push_back(pc::Peek8(kVideoMemory + 63999));
    }
    EXPECT_EQ(shown0, (std::vector<int>{255, 223, 191, 159, 127, 95, 63, 31, 0}));
    EXPECT_EQ(shown1, (std::vector<int>{20, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(shownLast, (std::vector<int>{33, 1, 0, 0, 0, 0, 0, 0, 0}));
  }), 0);
}

TEST(PresentTrail, EightMoreCopiesAfterTheLastFrameLeaveEverythingBlack) {
  FigureMachine f;
  ASSERT_EQ(f.Run([] {
    SetVideoMode(0x13);
    ScreenBufferBlock = pc::GetMem(65535);
    PrepareRenderer();
    for (int i = 0; i < 64000; ++i) ScreenBuffer[i] = static_cast<uint8_t>(i * 7 + i / 320);
    PresentTrail();  // the last frame
    for (int i = 0; i < 8; ++i) PresentTrail();
    std::vector<uint8_t> screen(64000);
    pc::PeekBlock(screen.data(), kVideoMemory, 64000);
    EXPECT_EQ(screen, std::vector<uint8_t>(64000, 0));
    EXPECT_EQ(std::vector<uint8_t>(ScreenBuffer, ScreenBuffer + 64000), std::vector<uint8_t>(64000, 0));
  }), 0);
}

// The start-up's part and the figure scene's set-up, in the show's order.
void SetUpAsTheShowDoes() {
  figuretest::TakeXmsBlock();
  LoadKeyframes();
  LoadBasePose();
  pc::Randomize();
  BuildFigurePalette();
  SetUpFigureScene();
}

TEST(FigureScene, RunsUntilTheKeyframeLimitAtTheShowsTickAndLeavesTheFigureOnScreen) {
  FigureMachine f;
  f.AddShowFiles();
  double seconds = 0;
  ASSERT_EQ(f.Run([&] {
    SetUpAsTheShowDoes();
    EXPECT_EQ(KeyframeLimit, 94);
    EXPECT_EQ(ViewShiftZ, 3200);
    KeyframeLimit = 10;  // 160 ticks instead of the show's 1,504
    pc::Time start = pc::Current().Now();
    RunFigureScene();
    seconds = pc::TimeToSeconds(pc::Current().Now() - start);
    EXPECT_EQ(KeyframeIndex, 10);
    EXPECT_LE(KeyframeTicks, 1);
    EXPECT_EQ(pc::GetIntVec(0x08), FigureTimerHandlerAddress);
    RestoreTimer();
  }), 0);
  // The handover tick and 160 figure ticks of 18.81 ms, and the last frame.
  EXPECT_GT(seconds, 3.02);
  EXPECT_LT(seconds, 3.06);
  const uint8_t* dac = f.machine->vga.Dac();
  EXPECT_EQ(dac[0] | dac[1] | dac[2], 0);
  EXPECT_EQ(std::memcmp(dac + 3, ScreenPalette.data() + 3, 765), 0);
  std::vector<uint8_t> screen(64000);
  f.machine->mem.ReadBlock(0xA0000, screen.data(), 64000);
  size_t lit = 64000 - static_cast<size_t>(std::count(screen.begin(), screen.end(), 0));
  EXPECT_GT(lit, 2000u);
}

// Every picture the display shows, as DAC indices.
struct ShownFrames : figuretest::Outputs {
  void OnFrame(pc::Machine& m, const pc::VideoFrame& f) override {
    if (!watching || f.width != 320) return;
    const uint8_t* px = m.vga.FramePixels();
    shown.emplace_back(px, px + 64000);
  }
  bool watching = false;
  std::vector<std::vector<uint8_t>> shown;
};

// On the machine the eight copies after the last frame take time, and the
// display shows them as a dissolve: frames between the last figure frame and
// black whose pixels have stepped down by 32 once or more, the top of the
// screen ahead of the bottom while a copy is under way.
TEST(FigureScene, TheTrailsFadeAfterTheLastFrameAreSeenAsADissolve) {
  FigureMachine f;
  f.AddShowFiles();
  ShownFrames frames;
  std::vector<uint8_t> last(64000);
  ASSERT_EQ(f.Run([&] {
    pc::Current().SetOutputs(&frames);
    SetUpAsTheShowDoes();
    KeyframeLimit = 2;
    RunFigureScene();
    pc::PeekBlock(last.data(), kVideoMemory, 64000);  // the last figure frame, whole
    frames.watching = true;
    for (int i = 0; i < 8; ++i) PresentTrail();
    for (int i = 0; i < 2; ++i) WaitRetrace();
    RestoreTimer();
  }), 0);
  ASSERT_GT(64000 - std::count(last.begin(), last.end(), 0), 2000);
  ASSERT_FALSE(frames.shown.empty());
  EXPECT_EQ(frames.shown.back(), std::vector<uint8_t>(64000, 0));
  std::vector<int> steps(64000, 0);  // the steps each pixel has shown
  int between = 0;
  for (const std::vector<uint8_t>& px : frames.shown) {
    bool black = std::count(px.begin(), px.end(), 0) == 64000;
    if (!black && px != last) ++between;
    for (size_t i = 0; i < 64000; ++i) {
      int k = steps[i];
      while (k <= 8 && px[i] != std::max(0, last[i] - 32 * k)) ++k;
      ASSERT_LE(k, 8) << "pixel " << i << " shows " << int(px[i]) << " of " << int(last[i]);
      steps[i] = k;
    }
  }
  EXPECT_GE(between, 3);
}

// The tools' still frame is the frame that the figure's timer handler and
// the renderer give after as many ticks.
TEST(StillFrame, MatchesTheFrameAfterAsManyTimerTicks) {
  FigureMachine f;
  f.AddShowFiles();
  ASSERT_EQ(f.Run([] {
    ASSERT_TRUE(SetUpStillFrames());
    PreparePose();
    KeyframeIndex = 0;
    KeyframeTicks = 0;
    for (int t = 0; t < 100; ++t) FigureTimerHandler();
    std::memset(ScreenBuffer, 0, 64000);
    figuretest::DrawFrame();
    std::vector<uint8_t> byHandler(ScreenBuffer, ScreenBuffer + 64000);
    RenderStillFrame(100);
    std::vector<uint8_t> still(ScreenBuffer, ScreenBuffer + 64000);
    EXPECT_EQ(still, byHandler);
    EXPECT_GT(64000 - std::count(still.begin(), still.end(), 0), 2000);
    RenderStillFrame(0);
    EXPECT_NE(std::vector<uint8_t>(ScreenBuffer, ScreenBuffer + 64000), still);
  }), 0);

  FigureMachine fragmented;
  fragmented.AddShowFiles();
  fragmented.settings.xms.largestKb = 200;
  ASSERT_EQ(fragmented.Run([] { EXPECT_FALSE(SetUpStillFrames()); }), 0);
}

}  // namespace
