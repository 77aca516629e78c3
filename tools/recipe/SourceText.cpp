/*
 * Cuts source text into numbered lines of words and checks those words for the parsers.
 * SplitSource passes each line through SplitLine and keeps the ones that hold a word; callers can
 * then use Count, Int and Expect, which on failure store a placed message in the line's own error
 * and return false.
 */
#include "recipe/SourceText.h"

namespace recipe {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Cuts one line into `l`'s words and text.
void SplitLine(const std::string& raw, Words words, SourceLine& l) {
  std::string token;
  bool any = false, quoted = false;
  int depth = 0;
  auto flush = [&] {
    if (any) l.tokens.push_back(token);
    token.clear();
    any = false;
  };
  size_t end = raw.size();
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    // Inside quotes, blanks, '#' and parentheses are plain text; the quote marks themselves stay
    // in the word.
    if (quoted) {
      if (c == '"') quoted = false;
      token += c;
      continue;
    }
    if (c == '#' && depth == 0 && (i == 0 || IsBlank(raw[i - 1]))) {
      end = i;
      break;
    }
    if (words == Words::kGrouped) {
      if (c == '"') quoted = true;
      if (c == '(') ++depth;
      if (c == ')') --depth;
    }
    if (IsBlank(c) && depth == 0) {
      flush();
      continue;
    }
    token += c;
    any = true;
  }
  flush();
  // A stray ')' counts too: grouped, "a) b" takes the depth to -1, so the blank no longer splits
  // and the whole line becomes one word.
  l.unbalanced = quoted || depth != 0;
  l.text = raw.substr(0, end);
}

}  // namespace

std::string Placed(const std::string& file, int line, const std::string& reason) {
  return file + ":" + std::to_string(line) + ": " + reason;
}

bool SourcePlace::Fail(const std::string& reason) {
  error = Placed(file, line, reason);
  return false;
}

bool SourceLine::Fail(const std::string& reason) {
  error = Placed(file, number, reason);
  return false;
}

bool SourceLine::Count(size_t min, size_t max) {
  if (max == 0) max = min;
  // The keyword in tokens[0] counts as a word, so Count(3) asks for two values and the message
  // subtracts one.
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

std::vector<SourceLine> SplitSource(const std::string& text, const std::string& file, Words words) {
  std::vector<SourceLine> lines;
  size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    size_t newline = text.find('\n', start);
    if (newline == std::string::npos) newline = text.size();
    // Lines without words are counted too, so the numbers of later lines still match the file.
    ++number;
    SourceLine l;
    l.file = file;
    l.number = number;
    SplitLine(text.substr(start, newline - start), words, l);
    if (!l.tokens.empty()) lines.push_back(std::move(l));
    start = newline + 1;
  }
  return lines;
}

std::vector<std::string> SplitWords(const std::string& line, Words words) {
  SourceLine l;
  SplitLine(line, words, l);
  return std::move(l.tokens);
}

bool ParseInt(const std::string& s, int64_t& out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  // Empty text or a lone sign is refused, and the limit of 12 digits keeps v far from overflowing
  // 64 bits.
  if (i == s.size() || s.size() - i > 12) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = negative ? -v : v;
  return true;
}

}  // namespace recipe
