// The show's folders call one way: the main sequence on top, the scenes
// below it, then the music, the machine services and the PC. A folder
// includes its own headers and those of the folders below it, never one of
// its own rank or above, so that no circle can form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Higher calls lower. The scenes of one rank do not call each other.
const std::map<std::string, int> kRanks = {{"show", 5},  {"textscenes", 4}, {"figure", 3}, {"pictures", 3},
                                           {"music", 2}, {"machine", 1},    {"pc", 0}};

// "figure/Keyframes.cpp includes show/TimerTick.h" for every include that
// goes sideways or up; `files` counts the files read.
std::vector<std::string> LayerFaults(const fs::path& src, int& files) {
  std::vector<std::string> faults;
  const std::regex include(R"(^\s*#\s*include\s*"([a-z]+)/([^"]+)\")");
  files = 0;
  for (const auto& [folder, rank] : kRanks) {
    if (folder == "pc" || !fs::is_directory(src / folder)) continue;
    for (const auto& entry : fs::directory_iterator(src / folder)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      std::ifstream in(entry.path());
      std::smatch m;
      for (std::string line; std::getline(in, line);) {
        if (!std::regex_search(line, m, include) || m[1] == folder) continue;
        auto to = kRanks.find(m[1]);
        if (to != kRanks.end() && to->second >= rank)
          faults.push_back(folder + "/" + entry.path().filename().string() + " includes " + m[1].str() + "/" +
                           m[2].str());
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
