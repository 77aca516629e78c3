// The one tokeniser of the recipes' text sources: where a comment starts,
// what makes a word in each mode, and the line numbers that errors name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recipe/SourceText.h"

namespace {

using recipe::SourceLine;
using recipe::SplitSource;
using recipe::Words;
using Tokens = std::vector<std::string>;

TEST(SourceText, CommentsStartAtALineOrAfterABlank) {
  struct Case {
    std::string line;
    Tokens words;
    // What stands before the comment, with blanks kept: "a#b c\t#d" leaves "a#b c\t", and a
    // carriage return stays here though the last word drops it.
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {"# a whole line", {}, ""},
           {"00 C#3 01 C2C  # a note with a sharp", {"00", "C#3", "01", "C2C"}, "00 C#3 01 C2C  "},
           {"a#b c\t#d", {"a#b", "c"}, "a#b c\t"},
           {"  \t ", {}, "  \t "},
           {"legend h=238\r", {"legend", "h=238"}, "legend h=238\r"},
       }) {
    SCOPED_TRACE(c.line);
    std::vector<SourceLine> lines = SplitSource(c.line, "f.txt");
    // A line without words yields no entry at all, so the text of those cases is never compared.
    if (c.words.empty()) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].tokens, c.words);
    EXPECT_EQ(lines[0].text, c.text);
    EXPECT_EQ(recipe::SplitWords(c.line), c.words);
  }
}

TEST(SourceText, GroupedWordsKeepQuotesAndParenthesesWhole) {
  struct Case {
    std::string line;
    Words words;
    Tokens tokens;
    // Set when a quote or parenthesis is still open at the line's end; the rest of the line, '#'
    // included, then becomes the last word. A parenthesis inside a comment doesn't count, and
    // splitting at blanks leaves the flag false even after a lone quote.
    bool unbalanced;
  };
  for (const Case& c : std::vector<Case>{
           {"text \"A # B\" (x + 4) 2", Words::kGrouped, {"text", "\"A # B\"", "(x + 4)", "2"}, false},
           {"text \"A # B\" (x + 4) 2", Words::kAtBlanks, {"text", "\"A"}, false},
           {"rect (a (b c)) d # (", Words::kGrouped, {"rect", "(a (b c))", "d"}, false},
           {"rect (1 + 2 3", Words::kGrouped, {"rect", "(1 + 2 3"}, true},
           {"text \"open # 2", Words::kGrouped, {"text", "\"open # 2"}, true},
       }) {
    SCOPED_TRACE(c.line);
    std::vector<SourceLine> lines = SplitSource(c.line, "p.pic", c.words);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].tokens, c.tokens);
    EXPECT_EQ(lines[0].unbalanced, c.unbalanced);
  }
}

TEST(SourceText, LinesKeepTheirNumbersAndErrorsNameThem) {
  // Blank and comment lines give no entry but still count, so the three entries carry 1, 4 and 5.
  std::vector<SourceLine> lines = SplitSource("size 32\n\n# notes\nfill 7 8\nlast", "t.txt");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].number, 1);
  EXPECT_EQ(lines[1].number, 4);
  EXPECT_EQ(lines[2].number, 5);
  int64_t v = 0;
  EXPECT_TRUE(lines[0].Int(1, v));
  EXPECT_EQ(v, 32);
  // The count includes the keyword, while the message leaves it out: three words against 2 reads
  // as "takes 1 values, found 2".
  EXPECT_FALSE(lines[1].Count(2));
  EXPECT_EQ(lines[1].error, "t.txt:4: 'fill' takes 1 values, found 2");
  EXPECT_FALSE(lines[2].Int(1, v));
  EXPECT_EQ(lines[2].error, "t.txt:5: a number is missing");
  std::string error;
  recipe::SourcePlace place{"t.txt", error, 9};
  // Fail writes through to the caller's string and returns false.
  EXPECT_FALSE(place.Fail("why"));
  EXPECT_EQ(error, "t.txt:9: why");
}

}  // namespace
