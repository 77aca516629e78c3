// The data set made in memory from a folder of sources: on the project's own
// sources the built-in set, byte for byte; after a change, only the files
// that come from the changed source made again, and the same files a fresh
// build gives; every reader's faults as FILE:LINE: what; and the programs'
// side: tanzhaus --assets and tanzhaus-tool assets check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "BuiltinDataSet.h"
#include "recipe/DataSetRecipe.h"
#include "recipe/HostFile.h"
#include "support/Command.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kAssets = fs::path(TANZHAUS_SOURCE_DIR) / "assets";
const std::string kBin = std::string(TANZHAUS_BINARY_DIR) + "/bin/";

// The project's sources in memory, shown as "assets/...".
recipe::SourceMemory ProjectSources() {
  recipe::SourceMemory sources("assets");
  for (const auto& e : fs::recursive_directory_iterator(kAssets)) {
    std::string text, error;
    if (!e.is_regular_file()) continue;
    EXPECT_TRUE(recipe::ReadHostText(e.path().string(), text, error)) << error;
    sources.Set(fs::relative(e.path(), kAssets).generic_string(), text);
  }
  return sources;
}

// `text` with its first `from` replaced by `to` (appended when `from` is empty).
std::string Edited(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text + to;
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

bool SameFiles(const std::vector<recipe::DataFile>& a, const std::vector<recipe::DataFile>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].bytes != b[i].bytes) return false;
  return true;
}

TEST(DataSetRecipe, TheProjectsSourcesGiveTheBuiltInSet) {
  recipe::SourceFolder sources(kAssets.string());
  recipe::DataSetBuilder builder;
  const recipe::BuildReport report = builder.Update(sources);
  ASSERT_TRUE(report.Ok()) << report.Summary();
  EXPECT_TRUE(builder.Complete());
  EXPECT_EQ(report.rebuilt.size(), 26u);
  const auto built = builder.Files()->Files(), builtin = BuiltinDataSet()->Files();
  ASSERT_EQ(built.size(), builtin.size());
  for (const auto& [name, bytes] : builtin) {
    auto it = built.find(name);
    ASSERT_NE(it, built.end()) << name;
    EXPECT_TRUE(*it->second == *bytes) << name;
  }
  // Nothing changed, nothing to do.
  const recipe::BuildReport again = builder.Update(sources);
  EXPECT_TRUE(again.rebuilt.empty());
  EXPECT_EQ(again.Summary(), "nothing changed");
}

// Each change makes exactly the files of the step that read the source, and
// leaves the data set as a build from scratch of the changed sources makes it.
TEST(DataSetRecipe, AChangeRebuildsWhatComesFromItAlone) {
  recipe::SourceMemory sources = ProjectSources();
  recipe::DataSetBuilder builder;
  ASSERT_TRUE(builder.Update(sources).Ok());
  const std::vector<std::string> maps = {"blau", "blau2", "cord", "face1", "haar", "hand1", "hinten1", "kexoblau",
                                         "seite1", "seite2"};
  std::vector<std::string> textures, pictures = {"data/handpic.PDT", "data/molvpic.PDT", "data/prespic.PDT",
                                                 "data/girl1.PDT",   "data/girl2.PDT",   "data/girl3.PDT",
                                                 "data/drumpic.PDT", "data/org1.txm",    "data/org2.txm",
                                                 "data/org3.txm",    "data/fondrik.plm"};
  for (const std::string& m : maps) textures.push_back("data/" + m + ".txm");
  struct Case {
    std::string path, from, to;
    std::vector<std::string> rebuilt;
  } cases[] = {
      {"tunes/indian.tune", "00  C-3 01 C2C", "00  D-3 01 C2C", {"indian.mod"}},
      {"tunes/fondrik.ins", "length 0.30", "length 0.25", {"fondrik.mod"}},
      {"figure/dance.txt", "", "\n# a comment changes the text, not the dance\n", {"orgman", "anifi"}},
      {"figure/textures/face1.txt", "size 32", "size 32\nrect 0 0 4 4 241", textures},
      {"pictures/title.pic", "", "\n", {"data/fondrik.plm"}},
      // The drum picture takes girl1's colour 0, which stays as it is.
      {"pictures/girl.pic", "", "\n", {"data/girl1.PDT", "data/girl2.PDT", "data/girl3.PDT"}},
      {"pictures/font.txt", "", "\n", pictures},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string text, error;
    ASSERT_TRUE(sources.Read(c.path, text, error));
    sources.Set(c.path, Edited(text, c.from, c.to));
    const recipe::BuildReport report = builder.Update(sources);
    ASSERT_TRUE(report.Ok()) << report.Summary();
    EXPECT_EQ(std::set<std::string>(report.rebuilt.begin(), report.rebuilt.end()),
              std::set<std::string>(c.rebuilt.begin(), c.rebuilt.end()));
    for (const std::string& file : c.rebuilt) {
      const auto from = builder.SourcesOf().at(file);
      EXPECT_NE(std::find(from.begin(), from.end(), c.path), from.end()) << file;
    }
    std::vector<recipe::DataFile> fresh;
    std::vector<std::string> errors;
    ASSERT_TRUE(recipe::BuildDataSet(sources, fresh, errors));
    EXPECT_TRUE(SameFiles(builder.DataFiles(), fresh));
    sources.Set(c.path, text);
    builder.Update(sources);
  }
}

// A fault leaves the last good files in place and stands until it is mended.
TEST(DataSetRecipe, AFaultKeepsTheLastGoodFilesUntilItIsMended) {
  recipe::SourceMemory sources = ProjectSources();
  recipe::DataSetBuilder builder;
  ASSERT_TRUE(builder.Update(sources).Ok());
  const std::vector<recipe::DataFile> good = builder.DataFiles();
  std::string tune, error;
  ASSERT_TRUE(sources.Read("tunes/indian.tune", tune, error));
  sources.Set("tunes/indian.tune", Edited(tune, "00  C-3 01 C2C", "00  H#4 01 C2C"));
  for (int update = 0; update < 2; ++update) {
    const recipe::BuildReport report = builder.Update(sources);
    EXPECT_EQ(report.errors, std::vector<std::string>{"assets/tunes/indian.tune:35: 'H#4' is not a note (C-0 .. B-4)"});
    EXPECT_EQ(report.Summary(), report.errors.front());
    EXPECT_TRUE(report.rebuilt.empty());
    EXPECT_FALSE(builder.Complete());
    EXPECT_TRUE(SameFiles(builder.DataFiles(), good));
  }
  sources.Set("tunes/indian.tune", tune);
  const recipe::BuildReport mended = builder.Update(sources);
  EXPECT_TRUE(mended.Ok());
  EXPECT_EQ(mended.rebuilt, std::vector<std::string>{"indian.mod"});
  EXPECT_EQ(mended.Summary().rfind("rebuilt indian.mod in ", 0), 0u) << mended.Summary();
  EXPECT_TRUE(builder.Complete());

  // A first build that fails has no files for that step.
  recipe::DataSetBuilder fresh(recipe::kTuneFiles);
  sources.Remove("tunes/diving.ins");
  EXPECT_EQ(fresh.Update(sources).errors,
            std::vector<std::string>{"assets/tunes/diving.tune:12: cannot open assets/tunes/diving.ins: there is no "
                                     "such file"});
  EXPECT_EQ(fresh.DataFiles().size(), 2u);
  EXPECT_FALSE(fresh.Complete());
}

// A step that takes a file of an earlier step runs again when that file
// changes: the drum picture must keep the first girl's colour 0.
TEST(DataSetRecipe, AStepRunsAgainWhenAFileItTookChanges) {
  recipe::SourceMemory sources("small");
  std::string font, error;
  ASSERT_TRUE(recipe::ReadHostText((kAssets / "pictures" / "font.txt").string(), font, error));
  sources.Set("pictures/font.txt", font);
  for (const char* name : {"handpic", "molvpic", "prespic", "girl", "drumpic"}) {
    const bool tall = std::string(name) == "handpic", wide = std::string(name) == "molvpic";
    sources.Set(std::string("pictures/") + name + ".pic",
                tall ? "picture 640 480\n" : wide ? "picture 640 200 2.4\n" : "picture 640 350 1.3714\n");
  }
  sources.Set("pictures/title.pic", "picture 320 200 1.2\ncolours 256\nfirecolours\n");
  recipe::DataSetBuilder builder(recipe::kPictureFiles);
  ASSERT_TRUE(builder.Update(sources).Ok());
  sources.Set("pictures/girl.pic", "picture 640 350 1.3714\npalette 0 1 2 3\n");
  const recipe::BuildReport report = builder.Update(sources);
  EXPECT_EQ(report.errors, std::vector<std::string>{"small/pictures/drumpic.pic: colour 0 must be girl1's, which "
                                                    "stays on screen through the drum scene"});
  EXPECT_EQ(report.rebuilt, (std::vector<std::string>{"data/girl1.PDT", "data/girl2.PDT", "data/girl3.PDT"}));
}

// One or more broken sources for every reader, each fault one line that
// names the file, the line where there is one, and what is wrong.
TEST(DataSetRecipe, EveryReaderNamesTheFileTheLineAndTheFault) {
  recipe::SourceMemory sources = ProjectSources();
  recipe::DataSetBuilder builder;
  ASSERT_TRUE(builder.Update(sources).Ok());
  struct Case {
    const char* reader;
    std::string path, from, to;
    std::string error;
    bool remove = false;
  } cases[] = {
      {"tune", "tunes/indian.tune", "00  C-3 01 C2C", "00  C-3 01 C2C | ... .. ... | ... .. ... | ... .. ... | ... .. ...",
       "assets/tunes/indian.tune:35: row 00 has 12 cells for 8 channels"},
      {"tune", "tunes/diving.tune", "", "\norder nowhere\n",
       "assets/tunes/diving.tune:TAIL: pattern 'nowhere' in the order is not defined"},
      {"tune", "tunes/fondrik.tune", "instruments fondrik.ins", "instruments fondrik.ins ../x.ins",
       "assets/tunes/fondrik.tune:13: instrument file '../x.ins' must be a plain name in the tune's folder"},
      {"instruments", "tunes/fondrik.ins", "length 0.30", "length lots",
       "assets/tunes/fondrik.ins:25: 'lots' is not a number (length)"},
      {"instruments", "tunes/indian.ins", "instrument sitar\n", "instrument sitar\n  wobble 3\n",
       "assets/tunes/indian.ins:9: 'wobble' before the first layer"},
      {"rig", "figure/rig.txt", "ring kneeR     kneeR/2", "ring kneeR     knee/2",
       "assets/figure/rig.txt:63: unknown joint 'knee'"},
      {"rig", "figure/rig.txt", "ring hipR      root", "ring hipR      chest",
       "assets/figure/rig.txt:59: figure one: vertex 16 is on rings of different joints"},
      {"dance", "figure/dance.txt", "figure one\n  layer legs\n    0  bounce x4",
       "figure one\n  layer legs\n    0  nosuchmove x4", "assets/figure/dance.txt:142: unknown pose 'nosuchmove'"},
      {"dance", "figure/dance.txt", "", "\nmove late 2\n",
       "assets/figure/dance.txt:TAIL: move 'late' has no end"},
      {"texture", "figure/textures/face1.txt", "size 32", "size 33",
       "assets/figure/textures/face1.txt:3: a map is 16, 32, 64 or 128 texels square"},
      {"texture", "figure/textures/seite2.txt", "from seite1 mirror", "from seite9 mirror",
       "assets/figure/textures/seite2.txt:3: no earlier map 'seite9' of this size"},
      {"picture", "pictures/molvpic.pic", "", "frobnicate\n", "assets/pictures/molvpic.pic:101: unknown command 'frobnicate'"},
      {"picture", "pictures/handpic.pic", "picture 640 480", "picture 640 400",
       "assets/pictures/handpic.pic: the picture must be 640x480"},
      {"picture", "pictures/title.pic", "", "let x = (1 +\n", "assets/pictures/title.pic:TAIL: unbalanced quote or parenthesis"},
      {"font", "pictures/font.txt", "glyph A 7", "glyph AB 7",
       "assets/pictures/font.txt:28: glyph names are one character or 'space'"},
      {"a missing source", "figure/dance.txt", "", "", "cannot open assets/figure/dance.txt: there is no such file", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reader) + ": " + c.path);
    std::string text, error;
    ASSERT_TRUE(sources.Read(c.path, text, error));
    const std::string broken = Edited(text, c.from, c.to);
    if (c.remove) sources.Remove(c.path);
    else sources.Set(c.path, broken);
    // TAIL: the last line of the broken text.
    std::string want = c.error;
    if (const size_t at = want.find("TAIL"); at != std::string::npos)
      want.replace(at, 4, std::to_string(std::count(broken.begin(), broken.end(), '\n')));
    const recipe::BuildReport report = builder.Update(sources);
    ASSERT_FALSE(report.errors.empty());
    // The font's fault is every picture's.
    for (const std::string& e : report.errors) EXPECT_EQ(e, want);
    EXPECT_EQ(report.errors.size(), c.path == "pictures/font.txt" ? 6u : 1u);
    sources.Set(c.path, text);
    ASSERT_TRUE(builder.Update(sources).Ok());
  }
}

// The programs: the sources `assets new` writes are sound and play as the
// built-in set; with a tune changed they play as the files `assets build`
// makes of them; a fault is one line and status 1; the check and the build
// name every fault.
TEST(DataSetRecipe, TheProgramsPlayAndCheckAFolderOfSources) {
  const test::TempDir dir("assets-folder");
  auto tool = [&](const std::vector<std::string>& args) { return test::RunCommand(kBin + "tanzhaus-tool", args, dir.Path()); };
  auto hashes = [&](std::vector<std::string> args) {
    for (const char* a : {"--headless", "--time-of-day", "12:00:00", "--end", "20"}) args.push_back(a);
    const test::CommandResult r = test::RunCommand(kBin + "tanzhaus", args, dir.Path());
    EXPECT_EQ(r.status, 0) << r.stderrText;
    const size_t at = r.stderrText.find("frame hash ");
    return at == std::string::npos ? r.stderrText : r.stderrText.substr(at);
  };
  const test::CommandResult written = tool({"assets", "new", "sources"});
  ASSERT_EQ(written.status, 0) << written.stderrText;
  const test::CommandResult sound = tool({"assets", "check", "sources"});
  EXPECT_EQ(sound.status, 0) << sound.stderrText;
  EXPECT_EQ(sound.stdoutText, "sources: 25 sources, no faults; they make the show's 26 data files\n");
  const std::string builtin = hashes({});
  EXPECT_EQ(hashes({"--assets", "sources"}), builtin);

  const fs::path copy = dir / "sources";
  const fs::path tune = copy / "tunes" / "indian.tune";
  std::string text, error;
  ASSERT_TRUE(recipe::ReadHostText(tune.string(), text, error));
  ASSERT_TRUE(recipe::WriteHostFile(tune.string(), Edited(text, "00  C-3 01 C2C", "00  D-3 01 C2C"), error));
  const test::CommandResult built = tool({"assets", "build", "data", "--assets", "sources"});
  ASSERT_EQ(built.status, 0) << built.stderrText;
  const std::string changed = hashes({"--assets", "sources"});
  EXPECT_EQ(changed, hashes({"--data", "data"}));
  EXPECT_NE(changed, builtin);

  // Two faults: tanzhaus names them and stops; the check names them and sums up.
  ASSERT_TRUE(recipe::WriteHostFile(tune.string(), Edited(text, "00  C-3 01 C2C", "00  H#4 01 C2C"), error));
  std::ofstream(copy / "pictures" / "molvpic.pic", std::ios::app) << "frobnicate\n";
  const std::string faults =
      "sources/tunes/indian.tune:35: 'H#4' is not a note (C-0 .. B-4)\n"
      "sources/pictures/molvpic.pic:101: unknown command 'frobnicate'\n";
  const test::CommandResult play = test::RunCommand(kBin + "tanzhaus", {"--headless", "--assets", "sources"}, dir.Path());
  EXPECT_EQ(play.status, 1);
  EXPECT_EQ(play.stderrText, faults);
  EXPECT_EQ(play.stdoutText, "");
  const test::CommandResult check = tool({"assets", "check", "sources"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.stderrText, faults + "tanzhaus-tool: 2 faults in the sources in sources\n");
  // The build names them as the check does, and writes nothing.
  const test::CommandResult unbuilt = tool({"assets", "build", "nothing", "--assets", "sources"});
  EXPECT_EQ(unbuilt.status, 1);
  EXPECT_EQ(unbuilt.stderrText, check.stderrText);
  EXPECT_FALSE(fs::exists(dir / "nothing"));
  const test::CommandResult both =
      test::RunCommand(kBin + "tanzhaus", {"--assets", "sources", "--data", "data"}, dir.Path());
  EXPECT_EQ(both.status, 64);
  EXPECT_EQ(both.stderrText, "tanzhaus: --data and --assets cannot be given together\n");
}

}  // namespace
