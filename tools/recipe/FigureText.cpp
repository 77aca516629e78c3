/*
 * Turns source text into lines of words and checks those words, so that a parser can report what
 * is wrong and where. SplitSource gives each line its file and number. Count, Int and Expect
 * return false through Fail, which leaves the message in that line's own error for the caller to
 * pass on.
 */
#include "recipe/FigureText.h"

#include <fstream>
#include <sstream>

namespace recipe::figure {

bool SourceLine::Fail(const std::string& reason) {
  error = file + ":" + std::to_string(number) + ": " + reason;
  return false;
}

// The keyword counts as a word: Count(2) asks for it and one value. The message reads tokens[0],
// so the line must not be empty.
bool SourceLine::Count(size_t min, size_t max) {
  if (max == 0) max = min;
  if (tokens.size() >= min && tokens.size() <= max) return true;
  return Fail("'" + tokens[0] + "' takes " + std::to_string(min - 1) +
              (max > min ? " or more" : "") + " values, found " + std::to_string(tokens.size() - 1));
}

bool SourceLine::Int(size_t i, int64_t& out) {
  if (i >= tokens.size()) return Fail("a number is missing");
  if (!ParseInt(tokens[i], out)) return Fail("'" + tokens[i] + "' is not a whole number");
  return true;
}

bool SourceLine::Expect(size_t i, const std::string& word) {
  if (i < tokens.size() && tokens[i] == word) return true;
  return Fail("expected '" + word + "'");
}

std::vector<SourceLine> SplitSource(const std::string& text, const std::string& file) {
  std::vector<SourceLine> lines;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    // Cutting before the split leaves a comment-only line without words, so it is dropped below,
    // though it still counts in the numbering.
    if (auto hash = raw.find('#'); hash != std::string::npos) raw.resize(hash);
    SourceLine l;
    l.file = file;
    l.number = number;
    std::istringstream words(raw);
    std::string w;
    while (words >> w) l.tokens.push_back(w);
    if (!l.tokens.empty()) lines.push_back(std::move(l));
  }
  return lines;
}

bool ParseInt(const std::string& s, int64_t& out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  // Twelve digits at most, leading zeros included, so v cannot overflow. An empty string or a lone
  // sign fails too.
  if (i == s.size() || s.size() - i > 12) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = negative ? -v : v;
  return true;
}

bool ReadTextFile(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

}  // namespace recipe::figure
