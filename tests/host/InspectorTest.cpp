// The inspector's parts that every host shares: where the panel goes beside
// or over the picture, the pattern it copies at a frame, and a panel that
// draws again only what changed and lets the picture show through.
#include <gtest/gtest.h>

#include "host/Inspector.h"
#include "music/Music.h"
#include "support/PlayerHarness.h"

namespace {

// Beside the picture when the window is wide enough for the picture to keep
// half its height, the glyphs as large as the least content allows; over it
// otherwise, on the picture's own rectangle.
TEST(Inspector, BesideTheWideWindowOverTheNarrowOne) {
  struct Case {
    int ww, wh;
    bool over;
    int scale;
  } cases[] = {
      {1600, 900, false, 1}, {1280, 720, false, 1}, {1920, 1080, false, 1}, {3840, 2160, false, 3},
      {2400, 1800, false, 1}, {1024, 768, true, 1}, {800, 600, true, 1},    {320, 240, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ww) + "x" + std::to_string(c.wh));
    host::InspectorPlacement p = host::PlaceInspector(false, 320, 200, c.ww, c.wh);
    const host::Placement alone = host::PlacePicture(false, 320, 200, c.ww, c.wh);
    EXPECT_EQ(p.over, c.over);
    EXPECT_EQ(p.scale, c.scale);
    if (p.over) {
      EXPECT_EQ(p.picture, alone);
      EXPECT_EQ(p.panel, alone);
      continue;
    }
    EXPECT_EQ(p.panel.w, host::kInspectorColumns * host::kGlyphW * p.scale);
    EXPECT_EQ(p.panel.x + p.panel.w, c.ww);
    EXPECT_EQ(p.panel.h, c.wh);
    EXPECT_LE(p.picture.x + p.picture.w, p.panel.x) << "side by side";
    EXPECT_GE(2 * p.picture.h, alone.h);
    EXPECT_GE(c.wh, host::kInspectorLines * host::kGlyphH * p.scale);
  }
}

// The pattern at the frame is copied whole: every row's cells as the tune
// holds them, the row playing among them as the state reads it.
TEST(Inspector, ThePatternPlayingIsCopiedWhole) {
  modfixture::Mod mod;
  mod.samples.push_back(harness::MakeSample(2000, 0, 40));
  mod.orders[0] = 1;
  mod.At(0, 1, 1) = {};
  mod.At(1, 1, 1) = {428, 1, 0xC, 0x20};
  mod.At(1, 2, 3) = {1712, 1, 0x0, 0x00};
  mod.At(1, 64, 4) = {57, 0, 0x8, 0x00};
  host::StateWatch watch;
  host::InspectorSnapshot s;
  // The twelfth tick reads the second row.
  ASSERT_TRUE(harness::PlayTicks(mod, 12, [&](pc::Machine& m) { host::GatherInspector(m, watch, s); }));
  EXPECT_EQ(s.state.tune.row, 2);
  EXPECT_EQ(s.patternRows, 64);
  EXPECT_EQ(s.patternChannels, 4);
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(host::CellText(s.CellAt(2, c)), host::CellText(s.state.tune.cells[static_cast<size_t>(c)]));
  EXPECT_EQ(host::CellText(s.CellAt(1, 0)), "C-2 01 C20");
  EXPECT_EQ(host::CellText(s.CellAt(2, 2)), "C-0 01 000");
  EXPECT_EQ(host::CellText(s.CellAt(64, 3)), "B-4 00 800");
  EXPECT_EQ(host::CellText(s.CellAt(65, 0)), "--- 00 000") << "no row past the pattern";
  EXPECT_EQ(host::CellText(s.CellAt(1, 4)), "--- 00 000") << "no channel past the tune's";
}

int RowsIn(const std::vector<std::pair<int, int>>& runs) {
  int n = 0;
  for (const auto& [first, count] : runs) n += count;
  return n;
}

// The panel draws everything once, then only the part whose content
// changed; in a small window it gives up the lower parts for the pattern.
TEST(Inspector, ThePanelDrawsAgainOnlyWhatChanged) {
  host::InspectorSnapshot s;
  s.state.card.present = true;
  s.state.card.activeVoices = 15;
  std::vector<int16_t> sound(2 * 64, 0);
  host::InspectorPanel panel;
  panel.Resize(744, 900, 1, false);
  panel.Update(s, sound.data(), 64);
  ASSERT_EQ(panel.Changed().size(), 1u);
  EXPECT_EQ(panel.Changed()[0], std::make_pair(0, 900)) << "all of it, the first time";
  EXPECT_EQ(panel.PatternRows() % 2, 1) << "the row playing in the middle";
  panel.Update(s, sound.data(), 64);
  EXPECT_TRUE(panel.Changed().empty()) << "nothing changed";
  // A colour of the DAC: the swatches alone, in the panel's lower part.
  s.state.video.dac[3 * 200] = 63;
  panel.Update(s, sound.data(), 64);
  ASSERT_EQ(panel.Changed().size(), 1u);
  EXPECT_GT(panel.Changed()[0].first, 900 / 2);
  EXPECT_EQ(panel.Changed()[0].second, 8 * host::kGlyphH);
  // The next frame: its time and number, one line.
  s.state.frame = 2;
  panel.Update(s, sound.data(), 64);
  EXPECT_EQ(RowsIn(panel.Changed()), host::kGlyphH);
  // The sound moving: the scope beside the voices.
  sound[10] = 20000;
  panel.Update(s, sound.data(), 64);
  EXPECT_EQ(RowsIn(panel.Changed()), 6 * host::kGlyphH);

  host::InspectorPanel small;
  small.Resize(320, 240, 1, true);
  small.Update(s, sound.data(), 64);
  EXPECT_GE(small.PatternRows(), 5);
  EXPECT_EQ(small.PatternRows() % 2, 1);
}

// Over the picture the panel's backdrop shows the picture a quarter as
// bright and its drawing stands opaque; beside it, all of it is copied.
TEST(Inspector, OverThePictureItShowsThrough) {
  host::InspectorSnapshot s;
  host::InspectorPanel panel;
  panel.Resize(200, 300, 1, true);
  panel.Update(s, nullptr, 0);
  std::vector<uint32_t> picture(200 * 300, 0xFFC08040u);
  panel.Compose(picture.data(), 200, 0, 300);
  const uint32_t* pixels = panel.Pixels();
  int shown = 0, drawn = 0;
  for (size_t i = 0; i < picture.size(); ++i) {
    if (pixels[i] >> 24 == 0xFF) {
      EXPECT_EQ(picture[i], pixels[i]);
      ++drawn;
    } else {
      EXPECT_EQ(picture[i], 0xFF302010u);
      ++shown;
    }
  }
  EXPECT_GT(drawn, 0);
  EXPECT_GT(shown, drawn);
  // A picture dimmed already takes the drawing alone.
  std::vector<uint32_t> dimmed(200 * 300, 0xFF302010u);
  panel.Compose(dimmed.data(), 200, 0, 300, true);
  EXPECT_EQ(dimmed, picture);
  host::InspectorPanel beside;
  beside.Resize(200, 300, 1, false);
  beside.Update(s, nullptr, 0);
  beside.Compose(picture.data(), 200, 0, 300);
  EXPECT_TRUE(std::equal(picture.begin(), picture.end(), beside.Pixels()));
}

}  // namespace
