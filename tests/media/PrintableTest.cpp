// Outside text as messages show it: printable text as it is, everything
// else escaped, a long value cut with its length.
#include <gtest/gtest.h>

#include <string>

#include "media/Printable.h"

namespace {

// Runs a table of texts through media::Printable and compares each result with the exact string
// expected. An escape is a backslash, an x and two lowercase hex digits for each byte, so a
// malformed UTF-8 sequence, or a well-formed one for a C1 control, becomes several escapes.
TEST(Printable, EscapesWhatIsNoPrintableTextAndCutsLongValues) {
  struct Case {
    const char* what;
    std::string text;
    // Counted in bytes, and a text of just this length stays whole. With 4, a two-byte character
    // in bytes 4 and 5 is dropped entire, so 3 bytes remain, and the note gives the full length,
    // 5.
    size_t most;
    std::string shown;
  } cases[] = {
      {"plain text", "data/girl1.PDT", 80, "data/girl1.PDT"},
      {"well-formed UTF-8", "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8e\xb5", 80, "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8e\xb5"},
      {"controls", "a\nb\x1b[2J\x7f", 80, "a\\x0ab\\x1b[2J\\x7f"},
      {"a NUL", std::string("a\0b", 3), 80, "a\\x00b"},
      {"a C1 control", "\xc2\x85", 80, "\\xc2\\x85"},
      {"an overlong form", "\xc0\xaf", 80, "\\xc0\\xaf"},
      {"a surrogate", "\xed\xa0\x80", 80, "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", 80, "\\xf4\\x90\\x80\\x80"},
      {"a sequence cut short", "x\xe2\x82", 80, "x\\xe2\\x82"},
      {"cut", std::string(100, 'x'), 10, "xxxxxxxxxx... (100 bytes)"},
      {"cut before a character it would split", "abc\xc3\xbc", 4, "abc... (5 bytes)"},
      {"exactly the most", "abcd", 4, "abcd"},
  };
  for (const Case& c : cases) EXPECT_EQ(media::Printable(c.text, c.most), c.shown) << c.what;
}

}  // namespace
