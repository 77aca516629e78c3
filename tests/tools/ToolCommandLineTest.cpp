// tanzhaus-tool as its users meet it: the same statuses and wordings for every
// command, help at every level, one line naming what a command wrote, the
// built-in data set where there is none, and the show's pictures through
// decode and encode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "BuiltinDataSet.h"
#include "media/Png.h"
#include "recipe/PictureFormats.h"
#include "support/Command.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kTool = (fs::path(TANZHAUS_BINARY_DIR) / "bin" / "tanzhaus-tool").string();

test::CommandResult Tool(const std::vector<std::string>& args, const fs::path& dir) {
  return test::RunCommand(kTool, args, dir);
}

// A file of the built-in data set ("data\\handpic.pdt") written into `dir`.
std::string WriteBuiltin(const std::string& dosName, const fs::path& dir, const std::string& name) {
  auto files = BuiltinDataSet();
  const auto& bytes = *files->Files().at(dosName);
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return name;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// Every refusal is one line on standard error with one of two statuses: 64
// for the command line, 1 for a file.
TEST(ToolCommandLine, RefusalsAreOneLineWithTheirStatus) {
  test::TempDir dir("tool-command-line");
  std::ofstream(dir / "notapng.png") << "x";
  std::ofstream(dir / "old.png") << "x";
  fs::create_directories(dir / "set");
  std::ofstream(dir / "set" / "orgman") << "x";
  const std::string huge(100000, 'x');
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string firstWords;
  } cases[] = {
      {{}, 64, "tanzhaus-tool: no command given; the groups are assets, figure, mod"},
      {{"pdt"}, 64, "tanzhaus-tool: no command given; pdt has decode and encode (see tanzhaus-tool pdt --help)"},
      {{"mod"}, 64, "tanzhaus-tool: no command given; mod has info, render, trace and build"},
      {{"bogus"}, 64, "tanzhaus-tool: unknown group 'bogus'; the groups are"},
      {{"--bogus"}, 64, "tanzhaus-tool: unknown option '--bogus'"},
      {{"pdt", "bogus"}, 64, "tanzhaus-tool: unknown pdt command 'bogus'; pdt has decode and encode"},
      {{"pdt", "encode", "a.png"}, 64, "tanzhaus-tool: pdt encode takes IN.png OUT.PDT [OPTION]..."},
      {{"pdt", "encode", "a.png", "b.PDT", "--dither", "x"}, 64,
       "tanzhaus-tool: pdt encode: --dither takes none, ordered or diffusion, not 'x'"},
      {{"pdt", "encode", "a.png", "b.PDT", "--colours", "17"}, 64,
       "tanzhaus-tool: pdt encode: --colours takes a whole number in 2..16, not '17'"},
      {{"pdt", "decode", "a.PDT", "b.png", "--mode", "13h"}, 64, "tanzhaus-tool: pdt decode: --mode takes 12h, 0Eh or 10h"},
      {{"figure", "frame", "--tick", "-1", "x.png"}, 64, "tanzhaus-tool: figure frame: --tick takes a number of timer ticks"},
      {{"figure", "frame", "x.png"}, 64, "tanzhaus-tool: figure frame: --tick N is needed"},
      {{"mod", "render", "--seconds", "-1", "a.mod", "b.wav"}, 64, "tanzhaus-tool: mod render: --seconds takes"},
      {{"mod", "trace", "a.mod", "--ticks", "0x10"}, 64, "tanzhaus-tool: mod trace: --ticks takes a whole number"},
      {{"mod", "info", "--bogus", "a.mod"}, 64, "tanzhaus-tool: mod info: unknown option '--bogus'"},
      {{"mod", "info", "a.mod", "b.mod"}, 64, "tanzhaus-tool: mod info takes FILE"},
      {{"sprite", "decode", "a.txm", "b.png"}, 64, "tanzhaus-tool: sprite decode: --palette PICTURE.PDT is needed"},
      {{"pictures", "render", "a.pic", "b.png", "--variant", "x"}, 64, "tanzhaus-tool: pictures render: --variant takes"},
      {{"assets", "embed", "data", "out.h"}, 64, "tanzhaus-tool: assets embed writes a .cpp source"},
      {{"assets", "new", "."}, 64, "tanzhaus-tool: . already holds files; --force (or -y)"},
      {{"pose", "info", "extra"}, 64, "tanzhaus-tool: pose info takes [--data DIR]"},
      {{"pdt", "decode", "a.PDT", "old.png"}, 64, "tanzhaus-tool: old.png exists; --force (or -y) replaces it"},
      {{"assets", "build", "set"}, 64, "tanzhaus-tool: set already holds files; --force (or -y) writes over them"},
      {{"pdt", "encode", "a.png", "b.PDT", "--dither", huge}, 64,
       "tanzhaus-tool: pdt encode: --dither takes none, ordered or diffusion, not '" + huge.substr(0, 512) +
           "... (100000 bytes)'"},
      {{"bo\x1b[2Jgus\n"}, 64, "tanzhaus-tool: unknown group 'bo\\x1b[2Jgus\\x0a'"},
      {{"mod", "info", "missing.mod"}, 1, "tanzhaus-tool: cannot open missing.mod: there is no such file"},
      {{"pdt", "decode", "missing.PDT", "b.png"}, 1, "tanzhaus-tool: cannot open missing.PDT"},
      {{"pdt", "encode", "notapng.png", "b.PDT"}, 1, "tanzhaus-tool: cannot read notapng.png: not a PNG file"},
      {{"plm", "encode", "missing.png", "b.plm"}, 1, "tanzhaus-tool: cannot open missing.png: there is no such file"},
      // What reads a file whole stops at a bound; the rest take what the show takes.
      {{"txm", "decode", "/dev/zero", "z.png"}, 1, "tanzhaus-tool: /dev/zero: 16385 bytes or more is no map size"},
      {{"mod", "build", "/dev/zero", "z.mod"}, 1, "tanzhaus-tool: cannot read /dev/zero: larger than 16 MB"},
      {{"pictures", "render", "/dev/zero", "z.png"}, 1, "tanzhaus-tool: cannot read /dev/zero: larger than 16 MB"},
      {{"pose", "info", "--data", "missing"}, 1, "tanzhaus-tool: cannot open missing/orgman"},
      {{"pictures", "render", "missing.pic", "b.png"}, 1, "tanzhaus-tool: cannot open missing.pic"},
  };
  for (const Case& c : cases) {
    test::CommandResult r = Tool(c.args, dir.Path());
    std::string shown;
    for (const std::string& a : c.args) shown += a.substr(0, 40) + " ";
    SCOPED_TRACE(shown + ": " + r.stderrText.substr(0, 1000));
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(StartsWith(r.stderrText, c.firstWords));
    EXPECT_EQ(r.Lines(), 1u);
    EXPECT_EQ(r.stdoutText, "");
  }
}

// An output that exists is kept unless -y or --force is given, wherever it
// stands after the command; a device is written to, not replaced.
TEST(ToolCommandLine, ReplacesAnOutputOnlyWithForce) {
  test::TempDir dir("tool-force");
  const std::string txm = WriteBuiltin("data\\face1.txm", dir.Path(), "face.txm");
  std::ofstream(dir / "face.png") << "old";
  auto held = [&] {
    std::ifstream in(dir / "face.png", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  test::CommandResult kept = Tool({"txm", "decode", txm, "face.png"}, dir.Path());
  EXPECT_EQ(kept.status, 64);
  EXPECT_EQ(kept.stderrText, "tanzhaus-tool: face.png exists; --force (or -y) replaces it\n");
  EXPECT_EQ(held(), "old");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"txm", "decode", "-y", txm, "face.png"},
                                               {"txm", "decode", txm, "face.png", "--force"}}) {
    std::ofstream(dir / "face.png") << "old";
    test::CommandResult replaced = Tool(args, dir.Path());
    EXPECT_EQ(replaced.status, 0) << replaced.stderrText;
    EXPECT_EQ(held().substr(1, 3), "PNG");
  }
  EXPECT_EQ(Tool({"txm", "decode", txm, "/dev/null"}, dir.Path()).status, 0);
}

// A data file whose name holds bytes the assembler or C++ cannot take as
// they are (a line end, a quote, a byte past ASCII) still gives a source
// that compiles, with the name and the bytes kept.
TEST(ToolCommandLine, EmbedsFilesWhateverTheirNames) {
  if (std::system("c++ --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no c++ compiler";
  test::TempDir dir("tool-embed");
  fs::create_directories(dir / "set" / "data");
  std::ofstream(dir / "set" / "a\nb") << "one";
  std::ofstream(dir / "set" / "data" / "q\"x\\\xc3\xb6") << "two";
  for (const char* strings : {"", "--strings"}) {
    SCOPED_TRACE(strings);
    std::vector<std::string> args = {"assets", "embed", "set", "Set.cpp", "-y"};
    if (*strings) args.push_back(strings);
    test::CommandResult r = Tool(args, dir.Path());
    ASSERT_EQ(r.status, 0) << r.stderrText;
    test::CommandResult cc = test::RunCommand(
        "c++", {"-std=c++20", "-Werror", "-I", std::string(TANZHAUS_SOURCE_DIR) + "/src", "-c", "Set.cpp", "-o", "Set.o"},
        dir.Path());
    EXPECT_EQ(cc.status, 0) << cc.stderrText;
    std::ifstream in(dir / "Set.cpp");
    std::string source((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(source.find("files->Add(\"a\\012b\""), std::string::npos) << source;
    EXPECT_NE(source.find("files->Add(\"data\\\\q\\\"x\\\\\\303\\266\""), std::string::npos) << source;
  }
}

// The tool's help names every command; each group and each command answers
// --help (and -h) on standard output with status 0, wherever it stands.
TEST(ToolCommandLine, HelpForTheToolEveryGroupAndEveryCommand) {
  test::TempDir dir("tool-help");
  test::CommandResult top = Tool({"--help"}, dir.Path());
  ASSERT_EQ(top.status, 0);
  EXPECT_TRUE(StartsWith(top.stdoutText, "Usage: tanzhaus-tool GROUP COMMAND"));
  test::CommandResult version = Tool({"--version"}, dir.Path());
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(StartsWith(version.stdoutText, "tanzhaus-tool ") && version.stdoutText.size() > 14 &&
              std::isdigit(static_cast<unsigned char>(version.stdoutText[14])))
      << version.stdoutText;
  std::istringstream lines(top.stdoutText);
  int commands = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!StartsWith(line, "  tanzhaus-tool ")) continue;
    std::istringstream words(line);
    std::string program, group, command;
    words >> program >> group >> command;
    SCOPED_TRACE(group + " " + command);
    test::CommandResult g = Tool({group, "--help"}, dir.Path());
    EXPECT_EQ(g.status, 0);
    EXPECT_TRUE(StartsWith(g.stdoutText, "Usage: tanzhaus-tool " + group + " COMMAND"));
    EXPECT_NE(g.stdoutText.find("tanzhaus-tool " + group + " " + command + " "), std::string::npos);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {group, command, "--help"}, {group, command, "in", "-h"}}) {
      test::CommandResult c = Tool(args, dir.Path());
      EXPECT_EQ(c.status, 0);
      EXPECT_TRUE(StartsWith(c.stdoutText, "Usage: tanzhaus-tool " + group + " " + command + " "));
      EXPECT_EQ(c.stderrText, "");
      for (std::istringstream help(c.stdoutText); std::getline(help, line);) EXPECT_LE(line.size(), 80u) << line;
    }
    ++commands;
  }
  EXPECT_GE(commands, 19);
}

// A command that writes files says so in one line on standard output that
// begins with the file's name; nothing more.
TEST(ToolCommandLine, EachWritingCommandNamesWhatItWrote) {
  test::TempDir dir("tool-wrote");
  const std::string pdt = WriteBuiltin("data\\molvpic.pdt", dir.Path(), "molvpic.PDT");
  const std::string txm = WriteBuiltin("data\\face1.txm", dir.Path(), "face1.txm");
  const std::string sprite = WriteBuiltin("data\\org1.txm", dir.Path(), "org1.txm");
  const std::string drum = WriteBuiltin("data\\drumpic.pdt", dir.Path(), "drumpic.PDT");
  const std::string plm = WriteBuiltin("data\\fondrik.plm", dir.Path(), "fondrik.plm");
  const std::string tune = std::string(TANZHAUS_SOURCE_DIR) + "/assets/tunes/diving.tune";
  struct Case {
    std::vector<std::string> args;
    std::string written;
  } cases[] = {
      {{"pdt", "decode", pdt, "molvpic.png"}, "molvpic.png"},
      {{"pdt", "encode", "molvpic.png", "again.PDT"}, "again.PDT"},
      {{"plm", "decode", plm, "title.png"}, "title.png"},
      {{"plm", "encode", "title.png", "title.plm"}, "title.plm"},
      {{"txm", "decode", txm, "face.png"}, "face.png"},
      {{"txm", "encode", "face.png", "face.txm"}, "face.txm"},
      {{"sprite", "decode", sprite, "org1.png", "--palette", drum}, "org1.png"},
      {{"sprite", "encode", "org1.png", "org1-again.txm", "--palette", drum}, "org1-again.txm"},
      {{"figure", "frame", "--tick", "100", "frame.png"}, "frame.png"},
      {{"pose", "export", "figures.obj"}, "figures.obj"},
      {{"mod", "build", tune, "diving.mod"}, "diving.mod"},
      {{"mod", "render", "diving.mod", "diving.wav", "--seconds", "0.5"}, "diving.wav"},
  };
  for (const Case& c : cases) {
    test::CommandResult r = Tool(c.args, dir.Path());
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + ": " + r.stderrText);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(StartsWith(r.stdoutText, c.written + ": ")) << r.stdoutText;
    EXPECT_EQ(std::count(r.stdoutText.begin(), r.stdoutText.end(), '\n'), 1) << r.stdoutText;
    EXPECT_TRUE(fs::exists(dir / c.written));
  }
  // The title and the texture came back as they were.
  for (auto [before, after] : {std::pair{plm, "title.plm"}, std::pair{txm, "face.txm"}}) {
    std::ifstream a(dir / before, std::ios::binary), b(dir / after, std::ios::binary);
    std::string x((std::istreambuf_iterator<char>(a)), {}), y((std::istreambuf_iterator<char>(b)), {});
    EXPECT_TRUE(x == y) << after;
  }
}

// Where there is no orgman or anifi, the figure's commands take the built-in
// data set and say so; with --data they take only what is there.
TEST(ToolCommandLine, FigureCommandsFallBackToTheBuiltInDataSet) {
  test::TempDir dir("tool-builtin");
  test::CommandResult info = Tool({"pose", "info"}, dir.Path());
  ASSERT_EQ(info.status, 0) << info.stderrText;
  EXPECT_TRUE(StartsWith(info.stderrText, "tanzhaus-tool: note: no orgman or anifi here and no --data: the built-in data set"));
  EXPECT_TRUE(StartsWith(info.stdoutText, "orgman: ")) << info.stdoutText;
  fs::create_directories(dir / "empty");
  test::CommandResult none = Tool({"pose", "info", "--data", "empty"}, dir.Path());
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(StartsWith(none.stderrText, "tanzhaus-tool: cannot open empty/orgman")) << none.stderrText;
  // A folder with the figure's files is the show's; a half one is refused.
  WriteBuiltin("orgman", dir.Path(), "orgman");
  test::CommandResult half = Tool({"pose", "info"}, dir.Path());
  EXPECT_EQ(half.status, 1);
  EXPECT_TRUE(StartsWith(half.stderrText, "tanzhaus-tool: cannot open ./anifi")) << half.stderrText;
}

// pictures render takes the description's path from the current directory.
TEST(ToolCommandLine, PicturesRenderReadsItsSourceFromHere) {
  test::TempDir dir("tool-render");
  fs::create_directories(dir / "mine");
  fs::copy_file(fs::path(TANZHAUS_SOURCE_DIR) / "assets" / "pictures" / "molvpic.pic", dir / "mine" / "logo.pic");
  test::CommandResult r = Tool({"pictures", "render", "mine/logo.pic", "logo.png"}, dir.Path());
  ASSERT_EQ(r.status, 0) << r.stderrText;
  EXPECT_TRUE(StartsWith(r.stdoutText, "logo.png: mine/logo.pic drawn; colours used:")) << r.stdoutText;
}

// The 16 colours of `png` and each pixel's colour, for comparing pictures.
std::vector<uint8_t> ShownPixels(const fs::path& png) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  std::string error;
  EXPECT_TRUE(media::ReadPng(png.string(), w, h, rgb, error)) << error;
  return rgb;
}

size_t FileSize(const fs::path& p) { return static_cast<size_t>(fs::file_size(p)); }

// Each picture of the show, decoded and encoded again, shows the same
// pixels from as many bytes as before; the same picture as RGB (without its
// order of colours) from fewer.
TEST(ToolCommandLine, TheShowsPicturesComeBackThroughDecodeAndEncode) {
  test::TempDir dir("tool-pictures");
  for (const char* name : {"handpic", "molvpic", "prespic", "girl1", "girl2", "girl3", "drumpic"}) {
    SCOPED_TRACE(name);
    const std::string original = WriteBuiltin("data\\" + std::string(name) + ".pdt", dir.Path(), "original.PDT");
    ASSERT_EQ(Tool({"pdt", "decode", original, "shown.png", "-y"}, dir.Path()).status, 0);
    test::CommandResult encoded = Tool({"pdt", "encode", "shown.png", "again.PDT", "-y"}, dir.Path());
    ASSERT_EQ(encoded.status, 0) << encoded.stderrText;
    EXPECT_LE(FileSize(dir / "again.PDT"), FileSize(dir / original));
    ASSERT_EQ(Tool({"pdt", "decode", "again.PDT", "again.png", "-y"}, dir.Path()).status, 0);
    EXPECT_TRUE(ShownPixels(dir / "shown.png") == ShownPixels(dir / "again.png"));
  }
  // The last one as plain RGB: its colours ordered anew code smaller.
  media::IndexedPicture indexed;
  bool isIndexed = false;
  std::string error;
  ASSERT_TRUE(media::ReadIndexedPng((dir / "shown.png").string(), indexed, isIndexed, error)) << error;
  std::vector<uint8_t> rgb = ShownPixels(dir / "shown.png");
  ASSERT_TRUE(media::WritePng((dir / "rgb.png").string(), indexed.width, indexed.height, rgb.data(), error));
  ASSERT_EQ(Tool({"pdt", "encode", "rgb.png", "rgb.PDT"}, dir.Path()).status, 0);
  EXPECT_LT(FileSize(dir / "rgb.PDT"), FileSize(dir / "original.PDT"));
  ASSERT_EQ(Tool({"pdt", "decode", "rgb.PDT", "rgb-again.png"}, dir.Path()).status, 0);
  EXPECT_TRUE(ShownPixels(dir / "rgb-again.png") == rgb);
}

// A picture that does not fit the reader's 65,521 bytes is refused with the
// choices that make it fit, and each choice named does.
TEST(ToolCommandLine, APictureTooLargeGetsTheChoicesThatFit) {
  test::TempDir dir("tool-too-large");
  // Noise in 16 colours: about 1.25 coded bytes a plane byte.
  std::mt19937 rng(11);
  const int w = 640, h = 240;
  std::vector<uint8_t> rgb;
  for (int i = 0; i < w * h; ++i) {
    uint8_t level = media::DacLevelTo8(static_cast<uint8_t>(4 * (rng() % 16)));
    rgb.insert(rgb.end(), {level, uint8_t(255 - level), level});
  }
  std::string error;
  ASSERT_TRUE(media::WritePng((dir / "noise.png").string(), w, h, rgb.data(), error)) << error;
  test::CommandResult r = Tool({"pdt", "encode", "noise.png", "noise.PDT"}, dir.Path());
  ASSERT_EQ(r.status, 1);
  EXPECT_EQ(r.Lines(), 1u);
  EXPECT_FALSE(fs::exists(dir / "noise.PDT"));
  EXPECT_TRUE(StartsWith(r.stderrText, "tanzhaus-tool: noise.png: the coded picture takes ")) << r.stderrText;
  size_t at = r.stderrText.find("it fits with ");
  ASSERT_NE(at, std::string::npos) << r.stderrText;
  // "it fits with --colours 7, or with --lines 181": try each.
  std::string choices = r.stderrText.substr(at + 13);
  int tried = 0;
  for (size_t from = 0; (from = choices.find("--", from)) != std::string::npos;) {
    std::istringstream words(choices.substr(from));
    std::string option, value;
    words >> option >> value;
    while (!value.empty() && (value.back() == ',' || value.back() == '\n')) value.pop_back();
    SCOPED_TRACE(option + " " + value);
    test::CommandResult fitted = Tool({"pdt", "encode", "noise.png", "fitted.PDT", option, value, "--force"}, dir.Path());
    EXPECT_EQ(fitted.status, 0) << fitted.stderrText;
    ++tried;
    from += option.size();
  }
  EXPECT_GE(tried, 2) << r.stderrText;
}

}  // namespace
