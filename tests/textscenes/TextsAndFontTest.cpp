#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "textscenes/TextScenes.h"

namespace {

struct TextLayout {
  const char* name;
  const char* text;
  size_t columns;
  size_t lines;
  int highestCode;
};

class TextLayouts : public testing::TestWithParam<TextLayout> {};

// The writers type until "$" and never check the grid: a text that is one
// character off, or holds "$" early, runs out of its area or stops short.
TEST_P(TextLayouts, FillTheGridExactlyAndEndWithTheMark) {
  const TextLayout& t = GetParam();
  const std::string text = t.text;
  ASSERT_EQ(text.size(), t.columns * t.lines + 1);
  EXPECT_EQ(text.back(), '$');
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const int c = static_cast<unsigned char>(text[i]);
    EXPECT_TRUE(c >= 32 && c <= t.highestCode && c != '$')
        << "code " << c << " at line " << i / t.columns << ", column " << i % t.columns;
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, TextLayouts,
                         testing::Values(TextLayout{"EndText", EndText, 40, 25, 125},
                                         TextLayout{"DrumText", DrumText, 30, 38, 122}),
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
