// The show's folders call one way: the main sequence on top, the scenes
// below it, then the music, the machine services and the PC. A folder
// includes its own headers and those of the folders below it, never one of
// its own rank or above, so that no circle can form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Higher calls lower. The scenes of one rank do not call each other.
const std::map<std::string, int> kRanks = {{"show", 5},  {"textscenes", 4}, {"figure", 3}, {"pictures", 3},
                                           {"music", 2}, {"machine", 1},    {"pc", 0}};

// The name in `#include "NAME"`, or empty for any other line.
std::string IncludedName(const std::string& line) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return {};
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return {};
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || line[i] != '"') return {};
  const size_t end = line.find('"', i + 1);
  return end == std::string::npos ? std::string() : line.substr(i + 1, end - i - 1);
}

// "figure/Keyframes.cpp includes show/TimerTick.h" for every include that
// goes sideways or up; `files` counts the files read.
std::vector<std::string> LayerFaults(const fs::path& src, int& files) {
  std::vector<std::string> faults;
  files = 0;
  for (const auto& [folder, rank] : kRanks) {
    if (folder == "pc" || !fs::is_directory(src / folder)) continue;
    for (const auto& entry : fs::directory_iterator(src / folder)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        const std::string name = IncludedName(line);
        const std::string to = name.substr(0, name.find('/'));
        if (to == name || to == folder) continue;
        auto it = kRanks.find(to);
        if (it != kRanks.end() && it->second >= rank)
          faults.push_back(folder + "/" + entry.path().filename().string() + " includes " + name);
      }
    }
  }
  return faults;
}

TEST(ShowLayers, IncludesGoDownOnly) {
  int files = 0;
  std::vector<std::string> faults = LayerFaults(fs::path(TANZHAUS_SOURCE_DIR) / "src", files);
  EXPECT_GT(files, 30);
  EXPECT_EQ(faults, std::vector<std::string>{});
}

TEST(ShowLayers, AnIncludeUpOrSidewaysIsNamed) {
  const test::TempDir temp("layers");
  const fs::path src = temp.Path();
  for (const char* folder : {"show", "figure", "pictures", "music"}) fs::create_directories(src / folder);
  std::ofstream(src / "show" / "Main.cpp") << "#include \"figure/Figure.h\"\n#include \"pc/Program.h\"\n";
  std::ofstream(src / "figure" / "Scene.cpp") << "#include \"figure/Figure.h\"\n  # include \"show/Main.h\"\n";
  std::ofstream(src / "pictures" / "Intro.cpp") << "#include \"figure/Figure.h\"\n#include <string>\n";
  std::ofstream(src / "music" / "Tick.cpp") << "#include \"machine/TimerChip.h\"\n";
  int files = 0;
  EXPECT_EQ(LayerFaults(src, files),
            (std::vector<std::string>{"figure/Scene.cpp includes show/Main.h",
                                      "pictures/Intro.cpp includes figure/Figure.h"}));
  EXPECT_EQ(files, 4);
}

}  // namespace
