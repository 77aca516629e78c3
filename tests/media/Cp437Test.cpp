// Code page 437: one table for the console font's glyph lookup and for the
// terminal mirror.
#include <gtest/gtest.h>

#include <set>

#include "media/Cp437.h"

namespace {

TEST(Cp437, EveryByteShowsACharacterOfItsOwn) {
  std::set<char32_t> seen;
  for (int c = 0; c < 256; ++c) seen.insert(media::Cp437ToUnicode(static_cast<uint8_t>(c)));
  EXPECT_EQ(seen.size(), 256u);
  struct Case {
    uint8_t byte;
    char32_t shown;
  } cases[] = {{0x00, 0x0000}, {0x01, 0x263A}, {0x1F, 0x25BC}, {'A', 'A'}, {0x7F, 0x2302},
               {0x80, 0x00C7}, {0xB0, 0x2591}, {0xE1, 0x00DF}, {0xFF, 0x00A0}};
  for (const Case& c : cases) EXPECT_EQ(media::Cp437ToUnicode(c.byte), c.shown) << int(c.byte);
}

TEST(Cp437, Utf8KeepsAsciiAndEncodesTheUpperHalf) {
  // A line end stays one; a smiley byte stays the control it is in text.
  EXPECT_EQ(media::Cp437ToUtf8("\x01Gr\x81\xE1" "e \xDB\xB1\n"), "\x01Gr\u00FC\u00DF" "e \u2588\u2592\n");
  EXPECT_EQ(media::Cp437ToUtf8(""), "");
}

}  // namespace
