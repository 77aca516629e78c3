// The txm, pose and figure commands of tanzhaus-tool, run as a user runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "media/Png.h"
#include "recipe/FigureRecipe.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using namespace recipe::figure;

// Runs the tool through the shell in a fresh temporary folder and checks what it leaves behind:
// exit status, printed text, pictures and models. A test first puts its input there, as raw bytes,
// with WritePng or with BuildData, then calls Run, which fills `out` and `err` for the checks that
// follow. The next Run overwrites both, so they have to be checked or copied before it. When the
// tool has not been built, SetUp skips the test instead of failing it.
class FigureTool : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = fs::path(TANZHAUS_BINARY_DIR) / "bin" / "tanzhaus-tool";
    if (!fs::exists(tool_)) GTEST_SKIP() << "tanzhaus-tool is not built";
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs the tool in `cwd` (default: the test's directory); returns its exit
  // status and keeps what it printed.
  int Run(const std::string& args, const std::string& cwd = "") {
    // `args` goes in unquoted so that the shell splits it into words. The two output paths start
    // from the test's folder, so they land there whatever `cwd` is, and the redirections belong to
    // the tool alone, not to the `cd`.
    const std::string command = "cd '" + (cwd.empty() ? dir_.string() : cwd) + "' && '" + tool_.string() + "' " +
                                args + " >'" + Path("stdout") + "' 2>'" + Path("stderr") + "'";
    // The result is a wait status, not the exit code: on Linux an exit with 64 arrives here as 64
    // * 256 = 16384, which the macros below unpack. A shell that did not exit normally gives -1, a
    // value no test expects.
    const int raw = std::system(command.c_str());
    out = Slurp(Path("stdout"));
    err = Slurp(Path("stderr"));
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  // A file that cannot be opened reads as an empty string; the checks on the content have to
  // notice it.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Calls the recipe library directly, so the tool under test has no part in making its own input.
  // ASSERT_TRUE needs a function that returns void, and on failure it leaves this helper only.
  void BuildData(const std::string& name) {
    std::string error;
    ASSERT_TRUE(recipe::BuildFigureData(std::string(TANZHAUS_SOURCE_DIR) + "/assets", Path(name), error)) << error;
  }

  fs::path tool_;
  // Has to stand before `dir_`, which is initialised from it: members are built in the order of
  // their declaration. The folder lasts as long as the fixture object, one test.
  const test::TempDir temp_{"figure-tool"};
  const fs::path dir_ = temp_.Path();
  std::string out, err;
};

// One channel of a fixed colour as a PNG holds it. Entries count from 0 while the picture bytes
// count from 224, so byte 250 is entry 250 - 224 = 26.
uint8_t Level(int entry, int c) { return media::DacLevelTo8(FixedColours()[entry][c]); }

TEST_F(FigureTool, TxmSnapsPicturesToTheFixedColoursAndBack) {
  // A 16 x 16 picture: row 0 holds the 32 fixed colours exactly (two rows of
  // 16), the rest near misses of colour 250 and one colour far from all.
  std::vector<uint8_t> rgb(16 * 16 * 3);
  for (int i = 0; i < 256; ++i) {
    uint8_t* px = &rgb[3 * i];
    if (i < 32) {
      for (int c = 0; c < 3; ++c) px[c] = Level(i, c);
    } else {
      // One channel is 9 too high and the other two are 6 too low, the high one changing from
      // pixel to pixel. Pixel 32 has 32 % 3 = 2, so its blue is raised and its red and green are
      // lowered.
      for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(Level(250 - 224, c) + (i % 3 == c ? 9 : -6));
    }
  }
  // Replaces the near miss the loop has just put into the last pixel, so this must come after it;
  // the check for 250 below therefore ends at pixel 254.
  rgb[3 * 255] = 255, rgb[3 * 255 + 1] = 255, rgb[3 * 255 + 2] = 0;  // yellow: nearest is the tan 243
  std::string error;
  ASSERT_TRUE(media::WritePng(Path("in.png"), 16, 16, rgb.data(), error)) << error;
  ASSERT_EQ(Run("txm encode in.png map.txm"), 0) << err;
  const std::string map = Slurp(Path("map.txm"));
  ASSERT_EQ(map.size(), 256u);
  for (int i = 0; i < 32; ++i) {
    // 255 is the same white as 232; the first of equal colours wins.
    const int want = i == 31 ? 232 : 224 + i;
    EXPECT_EQ(uint8_t(map[i]), want) << i;
  }
  for (int i = 32; i < 255; ++i) EXPECT_EQ(uint8_t(map[i]), 250) << i;
  EXPECT_EQ(uint8_t(map[255]), 243);

  ASSERT_EQ(Run("txm decode map.txm back.png"), 0) << err;
  int w, h;
  std::vector<uint8_t> back;
  ASSERT_TRUE(media::ReadPng(Path("back.png"), w, h, back, error)) << error;
  ASSERT_EQ(w, 16);
  ASSERT_EQ(h, 16);
  // Only exact colours can come back unchanged. The near misses were stored as 250 and decode to
  // that colour, not to their own.
  for (int i = 0; i < 31; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(back[3 * i + c], rgb[3 * i + c]) << i;
}

TEST_F(FigureTool, BadInputGetsOneLineAndStatusOne) {
  // A map has one byte for each pixel, so the square sizes take 256, 1024, 4096 or 16384 bytes;
  // 1000 is none of them.
  std::ofstream(Path("odd.txm"), std::ios::binary) << std::string(1000, char(230));
  std::vector<uint8_t> rgb(20 * 20 * 3, 0);
  std::string error;
  ASSERT_TRUE(media::WritePng(Path("twenty.png"), 20, 20, rgb.data(), error)) << error;
  fs::create_directories(Path("empty"));
  fs::create_directories(Path("short"));
  // The file exists here, so the run gets past "cannot open" and has to fail on the length.
  std::ofstream(Path("short/orgman"), std::ios::binary) << std::string(2171, '\0');
  struct {
    const char* args;
    const char* reason;
  } cases[] = {
      {"txm decode odd.txm out.png", "1000 bytes is no map size"},
      {"txm decode missing.txm out.png", "cannot open"},
      {"txm encode twenty.png out.txm", "128, 64, 32 or 16 pixels square"},
      {"pose info --data empty", "cannot open"},
      {"pose info --data short", "too short"},
      {"pose export out.obj --data empty", "cannot open"},
      {"figure frame --tick 10 out.png --data empty", "cannot open"},
  };
  // The newline count holds each refusal to a single line on stderr: a second message, or a usage
  // text after the reason, would fail it.
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), 1) << c.args;
    EXPECT_NE(err.find(c.reason), std::string::npos) << c.args << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.args << ": " << err;
  }
  // A wrong command line gives 64, bad data gives 1. The folder holds no figure files either, so
  // 64 also shows that the missing or malformed tick is noticed before any data is opened.
  EXPECT_EQ(Run("figure frame out.png"), 64);
  EXPECT_EQ(Run("figure frame --tick ten out.png"), 64);
}

TEST_F(FigureTool, PoseCommandsDescribeAndExportTheBuiltFigures) {
  BuildData("set");
  // From the current directory, as the show reads its files.
  ASSERT_EQ(Run("pose info", Path("set")), 0) << err;
  EXPECT_NE(out.find("orgman: 180 vertices, end marker at word 540"), std::string::npos) << out;
  EXPECT_NE(out.find("anifi: 120 step records"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7 + kLastKeyframe + 1) << out;

  // OBJ counts vertices from 1. The face looked for below, 12 9 10 11, is therefore 11 8 9 10 in
  // the mesh's own count: face 1 read backwards.
  ASSERT_EQ(Run("pose export figures.obj --data set"), 0) << err;
  const std::string obj = Slurp(Path("figures.obj"));
  const std::string mtl = Slurp(Path("figures.mtl"));
  size_t vertices = 0, faces = 0;
  std::istringstream lines(obj);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 tests the start of the line only. The blank after the letter matters:
    // without it "vt" and "vn" lines would count as vertices.
    vertices += line.rfind("v ", 0) == 0;
    faces += line.rfind("f ", 0) == 0;
  }
  EXPECT_EQ(vertices, size_t(kMeshVertices));
  EXPECT_EQ(faces, MeshFaces().size());
  for (int t = 0; t < kTextureCount; ++t) {
    // The newline closes the name, so a longer name that merely begins the same way does not pass.
    EXPECT_NE(mtl.find(std::string("newmtl ") + kTextureNames[t] + "\n"), std::string::npos) << kTextureNames[t];
    EXPECT_TRUE(fs::exists(Path(std::string("figures-") + kTextureNames[t] + ".png"))) << kTextureNames[t];
  }
  for (const char* flat : {"colour241", "colour242", "colour243", "colour244", "colour254"})
    EXPECT_NE(mtl.find(std::string("newmtl ") + flat), std::string::npos) << flat;
  // Face 1 (10 9 8 11) goes out reversed, so that OBJ's front is the show's.
  EXPECT_NE(obj.find("f 12/4 9/3 10/2 11/1\n"), std::string::npos);

  // Files copied from a DOS disk carry capitals; the show and the tool find them.
  fs::create_directories(Path("upper/DATA"));
  // Only the copies in capitals exist under "upper". On a file system that tells case apart, the
  // export at the end succeeds only if the lookup ignores case, because a file not found ends with
  // status 1.
  fs::copy_file(Path("set/orgman"), Path("upper/ORGMAN"));
  fs::copy_file(Path("set/anifi"), Path("upper/ANIFI"));
  for (int t = 0; t < kTextureCount; ++t) {
    std::string name = kTextureNames[t];
    std::string upper = name + ".TXM";
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    fs::copy_file(Path("set/data/" + name + ".txm"), Path("upper/DATA/" + upper));
  }
  EXPECT_EQ(Run("pose export upper.obj --data upper"), 0) << err;
}

TEST_F(FigureTool, FigureFrameDrawsTheDanceAsItMoves) {
  BuildData("set");
  ASSERT_EQ(Run("figure frame --tick 0 first.png --data set"), 0) << err;
  // Runs inside the data folder without --data, so this call covers the default folder too, and
  // the relative output name puts later.png into "set".
  ASSERT_EQ(Run("figure frame --tick 700 later.png", Path("set")), 0) << err;
  int w, h;
  std::vector<uint8_t> first, later;
  std::string error;
  ASSERT_TRUE(media::ReadPng(Path("first.png"), w, h, first, error)) << error;
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 200);
  ASSERT_TRUE(media::ReadPng(Path("set/later.png"), w, h, later, error)) << error;
  // Both dancers stand on the floor: skin, shirt and cord in each half.
  for (int half = 0; half < 2; ++half) {
    // Counts pixels that match colour 241 in all three channels. No tolerance is needed, since PNG
    // keeps values exactly. The halves split at x = 160, so one dancer missing leaves its half
    // short even if the other is complete.
    size_t skin = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = half * 160; x < half * 160 + 160; ++x) {
        const uint8_t* p = &first[3 * (y * 320 + x)];
        skin += p[0] == Level(241 - 224, 0) && p[1] == Level(241 - 224, 1) && p[2] == Level(241 - 224, 2);
      }
    EXPECT_GT(skin, 40u) << "half " << half;
  }
  // Ticks 0 and 700 must give different pictures; a frame that ignored --tick would pass
  // everything above and fail here.
  EXPECT_NE(first, later);
}

}  // namespace
