#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>

#include "support/SceneRig.h"
#include "machine/DisplayServices.h"
#include "machine/VgaAdapter.h"
#include "pc/Program.h"

namespace {

using textscenes_test::SceneRig;

uint8_t Pixel(pc::Machine& m, uint32_t offset) { return m.mem.Read8(0xA0000 + offset); }

// The 8x8 cell at a grid position as the font says it must look: the colour
// where the glyph has a pixel, black elsewhere.
void ExpectCell(pc::Machine& m, int line, int column, char code, uint8_t colour) {
  for (int r = 0; r < 8; ++r) {
    for (int x = 0; x < 8; ++x) {
      bool set = Font8x8[size_t(uint8_t(code)) * 8 + r] & (0x80 >> x);
      ASSERT_EQ(Pixel(m, 2560u * line + 8u * column + 320u * r + x), set ? colour : 0)
          << "'" << code << "' at line " << line << ", column " << column << ", pixel " << x
          << "," << r;
    }
  }
}

// Types all of `text` with the end scroller's writer into a fresh mode 13h.
void TypeAll(SceneRig& rig, const std::string& text) {
  rig.Run([&] {
    SetVideoMode(0x13);
    TextCursor = TextCursorRecord{text.c_str(), 0, 0, 0, 0};
    for (size_t i = 0; i < text.size(); ++i) TypeNextChar();
  });
}

TEST(EndScrollerWriter, FortiethCharacterEndsTheLine) {
  SceneRig rig;
  std::string text = std::string(39, 'a') + "ZQ";
  TypeAll(rig, text);
  ExpectCell(rig.machine, 0, 39, 'Z', 96 + 39);
  ExpectCell(rig.machine, 1, 0, 'Q', 96 + 40);
  EXPECT_EQ(TextCursor.TextLine, 1);
  EXPECT_EQ(TextCursor.TextColumn, 1);
  EXPECT_EQ(TextCursor.TextIndex, 41);
}

TEST(EndScrollerWriter, BlankAdvancesWithoutDrawingOrTakingAColour) {
  SceneRig rig;
  rig.Run([&] {
    SetVideoMode(0x13);
    for (int r = 0; r < 8; ++r) pc::FillBlock(kVideoMemory + (8u + 320u * r), 0x55, 8);
    TextCursor = TextCursorRecord{"A B", 0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) TypeNextChar();
  });
  ExpectCell(rig.machine, 0, 0, 'A', 96);
  for (int r = 0; r < 8; ++r)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(Pixel(rig.machine, 8u + 320u * r + x), 0x55);
  ExpectCell(rig.machine, 0, 2, 'B', 97);
  EXPECT_EQ(TextCursor.TextColumn, 3);
  EXPECT_EQ(TextCursor.TextColour, 2);
}

TEST(EndScrollerWriter, ColourReturnsTo96After128DrawnCharacters) {
  SceneRig rig;
  std::string text;
  for (int i = 0; i < 130; ++i) text += static_cast<char>('A' + i % 26);
  TypeAll(rig, text);
  ExpectCell(rig.machine, 3, 6, text[126], 222);
  ExpectCell(rig.machine, 3, 7, text[127], 223);
  ExpectCell(rig.machine, 3, 8, text[128], 96);
  ExpectCell(rig.machine, 3, 9, text[129], 97);
}

// One whole run of the scene: it starts with a song end left over from the
// tune before, and the tune raises its own end after 1,100 frames. The bus
// takes no time, so that each frame's dots follow its retrace end whole.
class EndScrollerRun : public testing::Test {
 protected:
  static constexpr long kFrames = 1100;
  static void SetUpTestSuite() {
    pc::MachineSettings instant;
    instant.instantBus = true;
    rig_ = new SceneRig(instant);
    rig_->LogVideoWrites();
    rig_->onFrame = [] {
      // Frame f's dots follow the retrace end seen while TextIndex is f + 1.
      dotsAt_.emplace(TextCursor.TextIndex, rig_->log.writes.size());
      if (rig_->frames == kFrames) SongEndFlag = 1;
    };
    status_ = rig_->Run([] {
      SetVideoMode(0x13);
      rig_->machine.vga.SetDacEntry(255, 1, 2, 3);
      ScreenPalette.fill(9);
      SongEndFlag = 1;
      WaitRetrace();
      EndScroller();
    });
  }
  static void TearDownTestSuite() {
    delete rig_;
    rig_ = nullptr;
    dotsAt_.clear();
  }
  static SceneRig* rig_;
  static std::map<uint16_t, size_t> dotsAt_;
  static int status_;
};
SceneRig* EndScrollerRun::rig_ = nullptr;
std::map<uint16_t, size_t> EndScrollerRun::dotsAt_;
int EndScrollerRun::status_ = -1;

TEST_F(EndScrollerRun, TypesTheTextOnceAndStopsAtTheEndMark) {
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(rig_->frames, kFrames) << "a stale song end must not stop the scene";
  EXPECT_EQ(TextCursor.TextIndex, 1000);
  EXPECT_EQ(TextCursor.TextLine, 25);
  EXPECT_EQ(TextCursor.TextColumn, 0);
  EXPECT_EQ(TextCursor.TextSource[TextCursor.TextIndex], '$');
  // Every character still shows in its cell and colour: nothing was typed
  // past the end, and the curve, never erased, played beside the text.
  int colour = 0;
  for (int i = 0; i < 1000; ++i) {
    if (EndText[i] == ' ') continue;
    ExpectCell(rig_->machine, i / 40, i % 40, EndText[i], 96 + colour++ % 128);
  }
}

TEST_F(EndScrollerRun, WritesItsRampsToTheDacAndLeavesTheRestAlone) {
  const uint8_t* dac = rig_->machine.vga.Dac();
  auto entry = [&](int i) { return std::array<int, 3>{dac[3 * i], dac[3 * i + 1], dac[3 * i + 2]}; };
  using E = std::array<int, 3>;
  EXPECT_EQ(entry(0), (E{0, 0, 0}));
  EXPECT_EQ(entry(52), (E{0, 0, 51}));
  EXPECT_EQ(entry(53), (E{0, 0, 53}));
  EXPECT_EQ(entry(64), (E{0, 1, 63}));
  EXPECT_EQ(entry(127), (E{0, 63, 0}));
  EXPECT_EQ(entry(191), (E{63, 0, 0}));
  EXPECT_EQ(entry(223), (E{63, 31, 31}));
  EXPECT_EQ(entry(224), (E{63, 31, 31}));
  EXPECT_EQ(entry(254), (E{63, 61, 61}));
  EXPECT_EQ(entry(255), (E{1, 2, 3}));
  for (int i = 0; i < 255; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(dac[3 * i + c], ScrollerPalette[3 * i + c]) << i;
  for (uint8_t v : ScreenPalette) ASSERT_EQ(v, 9);
}

struct Dot {
  int x, y, colour;
};

// Dot j of frame f sits at the phases Q + j S, where each frame starts one
// step further on and the speeds move apart by one each.
Dot ExpectedDot(int frame, int j) {
  uint32_t q1 = 0, q2 = 0, s1 = 256, s2 = 256;
  for (int f = 0; f < frame; ++f) {
    q1 += s1, q2 += s2;
    s1 += 1, s2 -= 1;
  }
  uint32_t p1 = (q1 + uint32_t(j) * s1) & 0xFFFF, p2 = (q2 + uint32_t(j) * s2) & 0xFFFF;
  auto table = [](uint32_t i) { return std::lround(64 * std::sin((i & 255) * std::numbers::pi / 128)); };
  return Dot{160 + int(std::floor(table((p2 >> 8) + 64) / 2.0)),
             100 + int(std::floor(table(p1 >> 8) / 2.0)), (j - 1) / 2};
}

TEST_F(EndScrollerRun, EachFrameDrawsItsCurveDotByDot) {
  for (int frame : {0, 1, 256, 700, 998}) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    auto at = dotsAt_.find(static_cast<uint16_t>(frame + 1));
    ASSERT_NE(at, dotsAt_.end());
    const auto& w = rig_->log.writes;
    ASSERT_GE(w.size(), at->second + 2040);
    for (int j = 1; j <= 510; ++j) {
      Dot want = ExpectedDot(frame, j);
      size_t i = at->second + 4 * size_t(j - 1);
      uint16_t top = static_cast<uint16_t>(320 * want.y + want.x);
      uint16_t offsets[4] = {top, uint16_t(top + 1), uint16_t(top + 320), uint16_t(top + 321)};
      for (int b = 0; b < 4; ++b) {
        ASSERT_EQ(w[i + b].offset, offsets[b]) << "dot " << j;
        ASSERT_EQ(w[i + b].value, want.colour) << "dot " << j;
      }
    }
  }
}

TEST_F(EndScrollerRun, CurveLandmarks) {
  const auto& w = rig_->log.writes;
  // The first frame goes almost twice around the circle of radius 32.
  size_t first = dotsAt_.at(1);
  for (int j = 1; j <= 510; ++j) {
    int x = w[first + 4 * (j - 1)].offset % 320, y = w[first + 4 * (j - 1)].offset / 320;
    double r = std::hypot(x + 0.5 - 160, y + 0.5 - 100);
    EXPECT_NEAR(r, 32, 1.5) << "dot " << j;
  }
  // In frame 256 the second speed has run down to 0: one column of dots.
  size_t f256 = dotsAt_.at(257);
  for (int j = 1; j <= 510; ++j) ASSERT_EQ(w[f256 + 4 * (j - 1)].offset % 320, w[f256].offset % 320);
  // The first two dots of a frame have colour 0.
  for (auto [index, at] : dotsAt_) {
    if (index == 0 || index > 999) continue;
    for (int b = 0; b < 8; ++b) ASSERT_EQ(w[at + b].value, 0) << "frame " << index - 1;
  }
}

}  // namespace
