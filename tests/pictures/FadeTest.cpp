/*
 * Checks the palette steps one at a time, then the whole fades made of such steps. The step cases
 * need no machine: they set the global ScreenPalette and TargetPalette, call one step and compare.
 * The fade tests run inside PictureMachine, fill TargetPalette before the fade starts, and judge
 * it by the recorded port writes, the elapsed time and copies of the DAC taken at cues and after
 * the fade.
 */
#include <gtest/gtest.h>

#include "support/PictureTestSupport.h"
#include "machine/DisplayServices.h"

using picturetest::DacCopy;
using picturetest::InstallCueTimer;
using picturetest::PictureMachine;

namespace {

// One component of one palette entry, found at index 3 * entry + component, with its screen and
// target values before the step and the screen value wanted after it.
struct StepCase {
  const char* name;
  void (*step)();
  int entry, component;
  uint8_t screen, target;
  uint8_t expected;
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }


// ScreenPalette entry 0 during the cases: the goal of StepToColour0.
constexpr uint8_t kColour0 = 30;

class FadeStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(FadeStep, MovesOneComponentByTheRule) {
  const StepCase& c = GetParam();
  // Every other component sits on its goal, so nothing else may move.
  ScreenPalette.fill(kColour0);
  TargetPalette.fill(kColour0);
  ScreenPalette[3 * c.entry + c.component] = c.screen;
  TargetPalette[3 * c.entry + c.component] = c.target;
  // Taken after the case's own value is set, so that only the expected change has to be patched in
  // before the palettes are compared whole.
  Palette before = ScreenPalette;
  c.step();
  EXPECT_EQ(ScreenPalette[3 * c.entry + c.component], c.expected);
  before[3 * c.entry + c.component] = c.expected;
  EXPECT_EQ(ScreenPalette, before);
}

// The Up and Down steps test only for equality with the target, not for direction: Up takes 20 to
// 21 though its target is 10. Entry 16 is the first one outside the 16-colour steps, and
// StepToTarget15 leaves out entry 0 as well. The Colour0 cases give a target of 0 to show that it
// is ignored: 10 rises and 40 falls towards 30.
INSTANTIATE_TEST_SUITE_P(
    Rules, FadeStep,
    ::testing::Values(
        StepCase{"Up16Rises", StepUp16, 5, 1, 10, 20, 11},
        StepCase{"Up16RisesPastItsTarget", StepUp16, 5, 1, 20, 10, 21},
        StepCase{"Up16StopsOnTarget", StepUp16, 15, 2, 7, 7, 7},
        StepCase{"Up16LeavesEntry16", StepUp16, 16, 0, 10, 20, 10},
        StepCase{"Up256ReachesEntry255", StepUp256, 255, 2, 0, 63, 1},
        StepCase{"Down16Falls", StepDown16, 15, 0, 20, 0, 19},
        StepCase{"Down16StopsOnTarget", StepDown16, 3, 0, 0, 0, 0},
        StepCase{"Down16LeavesEntry16", StepDown16, 16, 1, 20, 0, 20},
        StepCase{"Down256ReachesEntry200", StepDown256, 200, 1, 5, 0, 4},
        StepCase{"Colour0Rises", StepToColour0, 3, 0, 10, 0, 11},
        StepCase{"Colour0Falls", StepToColour0, 3, 1, 40, 0, 39},
        StepCase{"Colour0Equal", StepToColour0, 15, 2, kColour0, 0, kColour0},
        StepCase{"Colour0LeavesEntry16", StepToColour0, 16, 0, 10, 0, 10},
        StepCase{"Target15Rises", StepToTarget15, 1, 0, 10, 20, 11},
        StepCase{"Target15Falls", StepToTarget15, 15, 2, 20, 10, 19},
        StepCase{"Target15LeavesEntry0", StepToTarget15, 0, 0, 10, 20, 10},
        StepCase{"Target15LeavesEntry16", StepToTarget15, 16, 0, 10, 20, 10}),
    [](const ::testing::TestParamInfo<StepCase>& param) { return std::string(param.param.name); });

// The colours of a picture: component i is (base + 7i) mod 64.
void SetPictureTarget(uint8_t base) {
  // Entries from 16 on are black. With base 10 the first entry is 10, 17, 24, and component 8
  // wraps from 66 to 2.
  TargetPalette.fill(0);
  for (int i = 0; i < 48; ++i) TargetPalette[i] = static_cast<uint8_t>((base + 7 * i) % 64);
}

TEST(Fades, FadeOutBlackOnABlackPaletteStillTakes64Frames) {
  PictureMachine pm;
  std::vector<pc::PortAccess> log;
  pc::Time start = 0, end = 0, period = 0;
  ASSERT_EQ(pm.Run([&] {
    SetPlanarMode(0x10);
    TargetPalette.fill(9);
    period = pm.machine.vga.FramePeriod();
    pm.machine.io.Record(&log);
    start = pm.machine.Now();
    FadeOutBlack();
    end = pm.machine.Now();
    pm.machine.io.Record(nullptr);
  }), 0);
  int uploads = 0;
  // Writing 0 to port 3C8h sets the DAC's write index to its first entry, so each such write marks
  // the start of one palette upload.
  for (const pc::PortAccess& a : log) uploads += a.write && a.port == 0x3C8 && a.value == 0;
  EXPECT_EQ(uploads, 64);
  // It starts on a retrace, and each step ends on the start of the next one.
  EXPECT_GT(end - start, 63 * period + period / 2);
  // Together the bounds allow 63.5 to 64.5 frame periods, which only a wait for one retrace per
  // step can meet.
  EXPECT_LT(end - start, 64 * period + period / 2);
  for (uint8_t v : TargetPalette) ASSERT_EQ(v, 0);
}

TEST(Fades, FadeInOutBlackHoldsThePictureUntilTheNextCue) {
  PictureMachine pm;
  std::vector<std::vector<uint8_t>> dacAtCue;
  std::vector<Palette> targetAtCue;
  int uploads = 0;
  std::vector<pc::PortAccess> log;
  ASSERT_EQ(pm.Run([&] {
    SetPlanarMode(0x10);
    InstallCueTimer([&] {
      dacAtCue.push_back(DacCopy(pm.machine));
      targetAtCue.push_back(TargetPalette);
    });
    SetPictureTarget(10);
    CueFlag = 1;  // a cue from before the fade does not count
    pm.machine.io.Record(&log);
    FadeInOutBlack();
    pm.machine.io.Record(nullptr);
  }), 0);
  for (const pc::PortAccess& a : log) uploads += a.write && a.port == 0x3C8 && a.value == 0;
  // 64 steps in and 64 out.
  EXPECT_EQ(uploads, 128);
  ASSERT_EQ(dacAtCue.size(), 1u);
  Palette expected{};
  for (int i = 0; i < 48; ++i) expected[i] = static_cast<uint8_t>((10 + 7 * i) % 64);
  // 150 components are entries 0 to 49; those past the picture's 16 colours must be 0, as expected
  // starts out zeroed.
  for (int i = 0; i < 150; ++i) EXPECT_EQ(dacAtCue[0][i], expected[i]) << i;
  // The target is already black at the cue while the DAC still shows the picture, so the target
  // does not tell what is on the screen.
  for (uint8_t v : targetAtCue[0]) ASSERT_EQ(v, 0);  // cleared before the wait
  std::vector<uint8_t> dac = DacCopy(pm.machine);
  for (int i = 0; i < 150; ++i) EXPECT_EQ(dac[i], 0) << i;
}

TEST(Fades, DissolveLeavesColour0AndTheBlendKeepsIt) {
  PictureMachine pm;
  std::vector<std::vector<uint8_t>> dacAtCue;
  std::vector<uint8_t> afterDissolve, afterBlend;
  ASSERT_EQ(pm.Run([&] {
    SetPlanarMode(0x10);
    InstallCueTimer([&] { dacAtCue.push_back(DacCopy(pm.machine)); });
    SetPictureTarget(10);
    CueFlag = 1;
    FadeInDissolve();
    afterDissolve = DacCopy(pm.machine);
    // Colour 0 of this picture is 40, 47, 54, so a blend that took it over would differ from the
    // 10, 17, 24 wanted below.
    SetPictureTarget(40);  // the next picture, with another colour 0
    BlendInDissolve();
    afterBlend = DacCopy(pm.machine);
  }), 0);
  ASSERT_EQ(dacAtCue.size(), 2u);
  const uint8_t colour0[3] = {10, 17, 24};
  for (int e = 0; e < 16; ++e)
    for (int k = 0; k < 3; ++k) {
      // The dissolve ends with all 16 entries in the same colour, that of entry 0, so the picture
      // can no longer be seen though its pixels may remain.
      EXPECT_EQ(afterDissolve[3 * e + k], colour0[k]) << e;
      EXPECT_EQ(afterBlend[3 * e + k], colour0[k]) << e;
      // At the blend's cue: the new picture's colours around the first colour 0.
      uint8_t shown = e == 0 ? colour0[k] : static_cast<uint8_t>((40 + 7 * (3 * e + k)) % 64);
      // Index 1 is the blend's cue, index 0 the dissolve's. Entry 1 must start with 40 + 21 = 61,
      // and entry 2 with 82 mod 64 = 18.
      EXPECT_EQ(dacAtCue[1][3 * e + k], shown) << e;
    }
}

}  // namespace
