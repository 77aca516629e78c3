#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/SceneRig.h"
#include "machine/DisplayServices.h"
#include "machine/VgaAdapter.h"
#include "pc/Program.h"

namespace {

using textscenes_test::SceneRig;

constexpr uint16_t kSpriteAt = 150 * 80 + 27;

// Sprite file n: every byte differs from its neighbours in row, plane and
// column, so a blit that mixes them up cannot pass for the frame.
std::vector<uint8_t> SpriteFile(int n) {
  std::vector<uint8_t> f(6160);
  for (int r = 0; r < 70; ++r)
    for (int p = 0; p < 4; ++p)
      for (int k = 0; k < 22; ++k) f[88 * r + 22 * p + k] = uint8_t(n * 61 + r * 7 + p * 29 + k * 3);
  return f;
}

void AddSpriteFiles(SceneRig& rig) {
  for (int n = 1; n <= 3; ++n) rig.files->Add("data\\org" + std::to_string(n) + ".txm", SpriteFile(n));
}

// Which sprite file the drummer's area shows: 1..3, or 0 for none of them.
int FrameShown(pc::Vga& vga) {
  for (int n = 1; n <= 3; ++n) {
    std::vector<uint8_t> f = SpriteFile(n);
    bool same = true;
    for (int r = 0; r < 70 && same; ++r)
      for (int p = 0; p < 4 && same; ++p)
        for (int k = 0; k < 22 && same; ++k)
          same = vga.Plane(p, uint16_t(kSpriteAt + 80 * r + k)) == f[88 * r + 22 * p + k];
    if (same) return n;
  }
  return 0;
}

// The colour of pixel x of a planar byte address.
int PlanarColour(pc::Vga& vga, uint16_t address, int x) {
  int c = 0;
  for (int p = 0; p < 4; ++p) c |= ((vga.Plane(p, address) >> (7 - x)) & 1) << p;
  return c;
}

// ---- the planar writer

TEST(DrumSceneWriter, GlyphTakesPlanesZeroToTwoAndKeepsPlaneThree) {
  for (uint8_t plane3 : {0x00, 0xFF, 0x3C}) {
    SCOPED_TRACE("plane 3 = " + std::to_string(plane3));
    SceneRig rig;
    pc::Vga& vga = rig.machine.vga;
    rig.Run([&] {
      SetVideoMode(0x10);
      for (int r = 0; r < 9; ++r) {
        for (int p = 0; p < 3; ++p) vga.SetPlane(p, uint16_t(50 + 80 * r), 0xA5);
        vga.SetPlane(3, uint16_t(50 + 80 * r), plane3);
      }
      TextCursor = TextCursorRecord{"W", 0, 50, 0, 0};
      TypeNextCharPlanar();
    });
    const uint8_t* glyph = &Font8x8[size_t('W') * 8];
    for (int r = 0; r < 8; ++r) {
      for (int x = 0; x < 8; ++x) {
        int set = (glyph[r] >> (7 - x)) & 1, p3 = (plane3 >> (7 - x)) & 1;
        // 15 on 8 over plane-3 pixels, 7 on 0 elsewhere.
        ASSERT_EQ(PlanarColour(vga, uint16_t(50 + 80 * r), x), (set ? 7 : 0) | (p3 ? 8 : 0))
            << "row " << r << ", pixel " << x;
      }
    }
    for (int p = 0; p < 3; ++p) EXPECT_EQ(vga.Plane(p, 50 + 80 * 8), 0xA5) << "the gap row is kept";
  }
}

TEST(DrumSceneWriter, ThirtiethCharacterEndsTheLineAndBlanksKeepThePicture) {
  SceneRig rig;
  pc::Vga& vga = rig.machine.vga;
  std::string text = "W W" + std::string(26, 'x') + "ZQ";
  rig.Run([&] {
    SetVideoMode(0x10);
    vga.SetPlane(0, 51 + 80 * 3, 0x5A);
    TextCursor = TextCursorRecord{text.c_str(), 0, 50, 0, 0};
    for (size_t i = 0; i < text.size(); ++i) TypeNextCharPlanar();
  });
  auto glyphRow = [](char c, int r) { return Font8x8[size_t(uint8_t(c)) * 8 + r]; };
  EXPECT_EQ(vga.Plane(0, 51 + 80 * 3), 0x5A);
  EXPECT_EQ(vga.Plane(1, 52 + 80 * 3), glyphRow('W', 3));
  EXPECT_EQ(vga.Plane(2, 79 + 80 * 3), glyphRow('Z', 3));
  EXPECT_EQ(vga.Plane(0, 720 + 50 + 80 * 3), glyphRow('Q', 3));
  EXPECT_EQ(TextCursor.TextLine, 1);
  EXPECT_EQ(TextCursor.TextColumn, 51);
}

// ---- the scene

// Plays the scene's music: a song end left over at the start, a cue whenever a fade waits for one, beats before
// the beat test of the passes asked for (-1: during the picture fades), and
// the song's end once the pass `endPass` has begun.
struct DrumRun {
  static constexpr long kFrameLimit = 8000;
  std::set<int> beats;
  int endPass = 20;
  std::string drawn;  // per pass: the sprite file drawn, '-' for none
  int status = -1;
  int passes = 0;
  uint32_t heapBefore = 0, heapAfter = 0;

  void Play(SceneRig& rig) {
    rig.LogVideoWrites();
    int lastIndex = -1, seenFramesAtEnd = 0;
    size_t spriteWrites = 0;
    rig.onFrame = [&] {
      CueFlag = 1;
      int index = TextCursor.TextSource == DrumText ? TextCursor.TextIndex : -1;
      if (index == 0 && beats.count(-1)) BeatFlag = 1;
      if (index > lastIndex && index >= 1) {
        // Pass index - 1 waits for its retraces; the one before has drawn.
        lastIndex = index;
        passes = index - 1;
        size_t writes = 0;
        for (size_t i = spriteWrites; i < rig.log.writes.size(); ++i)
          writes += rig.log.writes[i].offset == kSpriteAt;
        spriteWrites = rig.log.writes.size();
        if (index >= 2) {
          ASSERT_TRUE(writes == 0 || writes == 4) << "pass " << index - 2;
          drawn += writes ? char('0' + FrameShown(rig.machine.vga)) : '-';
        }
        if (beats.count(index - 1)) BeatFlag = 1;
      }
      if (index - 1 >= endPass && ++seenFramesAtEnd > 4) SongEndFlag = 1;
      // A scene that never ends its loop fails here rather than hanging.
      if (rig.frames > kFrameLimit) {
        SongEndFlag = 1;
        ADD_FAILURE() << "the scene is still running after " << kFrameLimit << " frames";
      }
    };
    status = rig.Run([&] {
      heapBefore = rig.machine.dos.HeapFreeBytes();
      SongEndFlag = 1;  // left over from the figure scene's tune
      DrumScene();
      heapAfter = rig.machine.dos.HeapFreeBytes();
    });
  }
};

struct BeatCase {
  const char* name;
  std::set<int> beats;
  const char* drawn;
};

class DrumBeats : public testing::TestWithParam<BeatCase> {};

TEST_P(DrumBeats, EachBeatPlaysTheFiveFramesFromTheFirst) {
  SceneRig rig;
  AddSpriteFiles(rig);
  DrumRun run;
  run.beats = GetParam().beats;
  run.endPass = 14;
  run.Play(rig);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.drawn.substr(0, 13), GetParam().drawn);
}

INSTANTIATE_TEST_SUITE_P(
    DrumScene, DrumBeats,
    testing::Values(BeatCase{"NoBeat", {}, "-------------"},
                    BeatCase{"OneBeat", {0}, "12321--------"},
                    BeatCase{"TwoBeatsThreePassesApart", {0, 3}, "12312321-----"},
                    BeatCase{"BeatDuringTheFades", {-1}, "12321--------"},
                    BeatCase{"BeatLater", {6}, "------12321--"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(DrumScene, TypesTheWholeStoryAndLeavesTheLastFrameStanding) {
  SceneRig rig;
  AddSpriteFiles(rig);
  DrumRun run;
  run.beats = {0};
  run.endPass = 1139;
  run.Play(rig);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(TextCursor.TextIndex, 1140);
  EXPECT_EQ(TextCursor.TextLine, 38);
  EXPECT_EQ(TextCursor.TextColumn, 50);
  EXPECT_EQ(run.drawn.find_first_not_of('-', 5), std::string::npos) << "drawn after the fifth frame";
  EXPECT_EQ(FrameShown(rig.machine.vga), 1);
  // The last printed character of the story is in its cell.
  size_t last = std::string(DrumText, 1140).find_last_not_of(' ');
  uint16_t cell = uint16_t(50 + last % 30 + 720 * (last / 30));
  for (int r = 0; r < 8; ++r)
    ASSERT_EQ(rig.machine.vga.Plane(0, uint16_t(cell + 80 * r)), Font8x8[size_t(uint8_t(DrumText[last])) * 8 + r]);
  EXPECT_EQ(run.heapAfter, run.heapBefore) << "the sprite buffer is given back";
}

struct FailureCase {
  const char* name;
  const char* file;       // replaced or removed sprite file
  int bytes;              // its new length, -1 to remove it
  uint32_t heapKb;
  int status;
};

class DrumFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(DrumFailures, EndTheShowWithTheRuntimeError) {
  const FailureCase& c = GetParam();
  pc::MachineSettings settings;
  settings.heapKb = c.heapKb;
  SceneRig rig(settings);
  AddSpriteFiles(rig);
  if (c.bytes < 0) rig.files->Remove(c.file);
  else rig.files->Add(c.file, std::vector<uint8_t>(size_t(c.bytes), 0x11));
  DrumRun run;
  run.Play(rig);
  EXPECT_EQ(run.status, c.status);
  ASSERT_FALSE(rig.console.empty());
  EXPECT_EQ(rig.console.back().rfind("Runtime error " + std::to_string(c.status) + " at ", 0), 0u)
      << rig.console.back();
  EXPECT_EQ(run.passes, 0) << "the frame loop never started";
}

INSTANTIATE_TEST_SUITE_P(
    DrumScene, DrumFailures,
    testing::Values(FailureCase{"MissingFrame", "data\\org2.txm", -1, 512, 2},
                    FailureCase{"ShortFrame", "data\\org3.txm", 6159, 512, 100},
                    FailureCase{"NoHeapForTheFrames", "data\\org1.txm", 6160, 16, 203}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
