// The recipes' text sources cut into lines of words: words are separated by
// blanks, and '#' at the start of a line or after a blank starts a comment,
// so that a sharp inside a word ("C#3") stays. Errors name the place as
// "FILE:LINE: reason".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace recipe {

struct SourceLine {
  std::string file;
  int number = 0;                   // from 1
  std::string text;                 // the line without its comment
  std::vector<std::string> tokens;  // never empty
  bool unbalanced = false;          // a quote or a parenthesis left open (grouped words)
  std::string error;

  bool Fail(const std::string& reason);
  // Between min and max words (max defaults to min).
  bool Count(size_t min, size_t max = 0);
  bool Int(size_t i, int64_t& out);
  bool Expect(size_t i, const std::string& word);
};

// An error as every source reader gives it: "FILE:LINE: what is wrong".
std::string Placed(const std::string& file, int line, const std::string& reason);

// A parser's place in a source, for its errors.
struct SourcePlace {
  const std::string& file;
  std::string& error;
  int line = 0;

  bool Fail(const std::string& reason);
};

enum class Words {
  kAtBlanks,  // every blank ends a word
  kGrouped,   // a quoted text, or a run whose parentheses balance ("(x + 4)"), is one word
};

// The lines of `text` that hold a word.
std::vector<SourceLine> SplitSource(const std::string& text, const std::string& file,
                                    Words words = Words::kAtBlanks);
// The words of one line, its comment left out.
std::vector<std::string> SplitWords(const std::string& line, Words words = Words::kAtBlanks);
// A decimal integer with an optional sign, nothing else.
bool ParseInt(const std::string& s, int64_t& out);

}  // namespace recipe
