#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "textscenes/TextScenes.h"

namespace {

// Cells that must stay blank: lines and columns counted from 0, last ones included.
struct Window {
  size_t firstLine, lastLine, firstColumn, lastColumn;
};

struct TextLayout {
  const char* name;
  const char* text;
  size_t columns;
  size_t lines;
  int highestCode;
  std::vector<Window> blank;
};

class TextLayouts : public testing::TestWithParam<TextLayout> {};

// The writers type until "$" and never check the grid: a text that is one
// character off, or holds "$" early, runs out of its area or stops short.
// Where a scene draws over the text, or the text keeps a margin, it leaves
// those cells blank.
TEST_P(TextLayouts, FillTheGridExactlyAroundTheirWindowAndEndWithTheMark) {
  const TextLayout& t = GetParam();
  const std::string text = t.text;
  ASSERT_EQ(text.size(), t.columns * t.lines + 1);
  EXPECT_EQ(text.back(), '$');
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const int c = static_cast<unsigned char>(text[i]);
    const size_t line = i / t.columns, column = i % t.columns;
    EXPECT_TRUE(c >= 32 && c <= t.highestCode && c != '$')
        << "code " << c << " at line " << line << ", column " << column;
    for (const Window& w : t.blank) {
      if (line >= w.firstLine && line <= w.lastLine && column >= w.firstColumn && column <= w.lastColumn) {
        EXPECT_EQ(c, ' ') << "'" << char(c) << "' in a blank window at line " << line << ", column "
                          << column;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, TextLayouts,
                         testing::Values(
                             // The end scroller's dots reach x 128..193 and y 68..133:
                             // cells 16..24 of lines 8..16, and one cell more around.
                             TextLayout{"EndText", EndText, 40, 25, 125, {Window{7, 17, 15, 25}}},
                             // The story keeps a margin: its first line and its first
                             // and last columns.
                             TextLayout{"DrumText", DrumText, 30, 38, 122,
                                        {Window{0, 0, 0, 29}, Window{0, 37, 0, 0}, Window{0, 37, 29, 29}}}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Font8x8, EveryDrawnCodeHasItsOwnGlyphOneColumnApart) {
  std::set<std::string> shapes;
  for (int c = 0; c < 256; ++c) {
    std::string glyph(reinterpret_cast<const char*>(&Font8x8[size_t(c) * 8]), 8);
    bool drawn = c >= 33 && c <= 125;
    bool empty = glyph == std::string(8, '\0');
    EXPECT_EQ(empty, !drawn) << "code " << c;
    for (char row : glyph) EXPECT_EQ(row & 1, 0) << "code " << c << " touches its neighbour";
    if (drawn) {
      EXPECT_TRUE(shapes.insert(glyph).second) << "code " << c << " repeats a glyph";
    }
  }
}

}  // namespace
