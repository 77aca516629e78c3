// Reading the figure's text sources: lines of blank-separated words, "#"
// starting a comment, errors as "FILE:LINE: reason".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace recipe::figure {

struct SourceLine {
  std::string file;
  int number = 0;
  std::vector<std::string> tokens;
  std::string error;

  bool Fail(const std::string& reason);
  // Between min and max words (max defaults to min).
  bool Count(size_t min, size_t max = 0);
  bool Int(size_t i, int64_t& out);
  bool Expect(size_t i, const std::string& word);
};

// The non-empty lines of `text`, comments removed.
std::vector<SourceLine> SplitSource(const std::string& text, const std::string& file);
// A decimal integer with an optional sign, nothing else.
bool ParseInt(const std::string& s, int64_t& out);
// Reads a whole file; false with a one-line reason.
bool ReadTextFile(const std::string& path, std::string& text, std::string& error);

}  // namespace recipe::figure
