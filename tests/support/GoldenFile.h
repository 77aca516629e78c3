// Golden text files in tests/golden: a text compared with its file line by
// line, the file's header (its leading lines that begin with "#") aside. With
// TANZHAUS_REGENERATE_GOLDEN=1 in the environment the file is written afresh
// from the text instead, with `header` on top, and the reason for it from
// TANZHAUS_GOLDEN_REASON when that is set.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test {

inline std::filesystem::path GoldenPath(const std::string& name) {
  return std::filesystem::path(TANZHAUS_SOURCE_DIR) / "tests" / "golden" / name;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

inline bool Regenerating() {
  const char* v = std::getenv("TANZHAUS_REGENERATE_GOLDEN");
  return v != nullptr && *v != '\0' && std::string(v) != "0";
}

// Compares `text` with the golden file `name`; a difference fails with the
// lines that differ, between the lines that both share at the start and end.
inline void ExpectGolden(const std::string& name, const std::string& header, const std::string& text) {
  std::filesystem::path path = GoldenPath(name);
  if (Regenerating()) {
    std::ofstream out(path, std::ios::binary);
    for (const std::string& l : SplitLines(header)) out << "# " << l << "\n";
    // Why the file moved, for whoever reviews the difference.
    const char* reason = std::getenv("TANZHAUS_GOLDEN_REASON");
    if (reason != nullptr && *reason != '\0') {
      for (const std::string& l : SplitLines(std::string("Last written afresh: ") + reason)) out << "# " << l << "\n";
    }
    out << text;
    ASSERT_TRUE(out.good()) << "cannot write " << path;
    std::printf("wrote %s\n", path.c_str());
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "no golden file " << path
                         << " (TANZHAUS_REGENERATE_GOLDEN=1 writes it from this run)";
  std::vector<std::string> want;
  bool inHeader = true;
  for (std::string l; std::getline(in, l);) {
    if (inHeader && l.rfind("#", 0) == 0) continue;
    inHeader = false;
    want.push_back(l);
  }
  std::vector<std::string> got = SplitLines(text);
  if (want == got) return;
  size_t head = 0;
  while (head < want.size() && head < got.size() && want[head] == got[head]) ++head;
  size_t tail = 0;
  while (tail < want.size() - head && tail < got.size() - head &&
         want[want.size() - 1 - tail] == got[got.size() - 1 - tail])
    ++tail;
  std::ostringstream msg;
  msg << name << " differs from the show after its line " << head << " (of " << want.size() << "): "
      << want.size() - head - tail << " line(s) of the file became " << got.size() - head - tail
      << " line(s) of the show's record";
  constexpr size_t kShown = 8;
  for (size_t i = head; i < want.size() - tail && i < head + kShown; ++i) msg << "\n  - " << want[i];
  for (size_t i = head; i < got.size() - tail && i < head + kShown; ++i) msg << "\n  + " << got[i];
  ADD_FAILURE() << msg.str();
}

}  // namespace test
