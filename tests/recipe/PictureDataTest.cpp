// The picture files as the show reads them: decoded here the way the show's
// readers decode them, and checked for what the scenes rely on.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "media/Png.h"
#include "recipe/PictureRecipe.h"
#include "recipe/PictureScript.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const fs::path kAssets = fs::path(TANZHAUS_SOURCE_DIR) / "assets";
// One folder per process, gone when it ends: the built set is shared by the
// suite's tests.
const fs::path& Root() {
  static const test::TempDir dir("picture-data");
  return dir.Path();
}

// A 16-colour picture: colour index per pixel, and the palette as 6-bit levels.
struct Picture {
  int height = 0;
  std::vector<uint8_t> pixels;  // 640 per row
  std::array<uint8_t, 48> palette{};
  size_t decodedBytes = 0;      // plane bytes the coded data produced
  bool runPending = false;      // a run marker without its value at the end
  uint8_t At(int x, int y) const { return pixels[size_t(y) * 640 + size_t(x)]; }
};

// Decoding as the picture reader does: plane lines of the header's line
// length in the order plane 0..3, runs carried across lines, and only the
// first 65,521 coded bytes.
Picture DecodePdt(const Bytes& file, int height) {
  Picture pic;
  pic.height = height;
  std::vector<uint8_t> planes(4 * 65536);
  for (int i = 0; i < 48; ++i) pic.palette[size_t(i)] = uint8_t(file[size_t(i)] >> 2);
  size_t lineLength = file[50], plane = 0, offset = 0, position = 0, run = 0;
  auto put = [&](uint8_t value) {
    planes[plane * 65536 + (offset & 0xFFFF)] = value;
    ++offset, ++pic.decodedBytes;
    if (++position == lineLength) {
      position = 0;
      if (++plane < 4) offset -= lineLength;
      else plane = 0;
    }
  };
  size_t end = std::min(file.size(), size_t(112 + 65521));
  for (size_t i = 112; i < end; ++i) {
    if (run > 0) {
      for (; run > 0; --run) put(file[i]);
    } else if (file[i] >= 0xC0) {
      run = file[i] ^ 0xC0u;
      pic.runPending = true;
      continue;
    } else {
      put(file[i]);
    }
    pic.runPending = false;
  }
  pic.pixels.resize(size_t(640) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 640; ++x) {
      uint8_t c = 0;
      for (int p = 0; p < 4; ++p)
        c = uint8_t(c | (((planes[size_t(p) * 65536 + size_t(y) * 80 + size_t(x / 8)] >> (7 - x % 8)) & 1) << p));
      pic.pixels[size_t(y) * 640 + size_t(x)] = c;
    }
  return pic;
}

// A sprite frame: 88 bytes per row, plane by plane, 22 bytes each.
std::vector<uint8_t> DecodeSprite(const Bytes& file) {
  std::vector<uint8_t> pixels(176 * 70);
  for (int r = 0; r < 70; ++r)
    for (int x = 0; x < 176; ++x) {
      uint8_t c = 0;
      for (int p = 0; p < 4; ++p) c = uint8_t(c | (((file[size_t(88 * r + 22 * p + x / 8)] >> (7 - x % 8)) & 1) << p));
      pixels[size_t(r) * 176 + size_t(x)] = c;
    }
  return pixels;
}

// Brightness of a palette entry, 0..63.
double Luma(const std::array<uint8_t, 48>& palette, int c) {
  return 0.30 * palette[size_t(3 * c)] + 0.59 * palette[size_t(3 * c + 1)] + 0.11 * palette[size_t(3 * c + 2)];
}

class PictureData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    built_ = recipe::BuildPictures(kAssets.string(), (Root() / "a").string(), error);
    ASSERT_TRUE(built_) << error;
  }
  void SetUp() override { ASSERT_TRUE(built_); }
  static fs::path Data(const std::string& name) { return Root() / "a" / "data" / name; }
  static Picture Load(const std::string& name, int height) { return DecodePdt(ReadFile(Data(name + ".PDT")), height); }
  static inline bool built_ = false;
};

const std::map<std::string, int> kPictures = {{"handpic", 480}, {"molvpic", 200}, {"prespic", 350}, {"girl1", 350},
                                              {"girl2", 350},   {"girl3", 350},   {"drumpic", 350}};

TEST_F(PictureData, PdtFilesDecodeToWholePicturesWithinTheReadersLimit) {
  for (const auto& [name, height] : kPictures) {
    SCOPED_TRACE(name);
    Bytes file = ReadFile(Data(name + ".PDT"));
    ASSERT_GT(file.size(), 112u);
    EXPECT_EQ(file[50], 80) << "plane line length";
    EXPECT_LE(file.size() - 112, 65521u) << "coded data beyond what the reader takes";
    Picture pic = DecodePdt(file, height);
    // Exactly the picture's plane lines: no line left half-drawn, nothing spilt below.
    EXPECT_EQ(pic.decodedBytes, size_t(height) * 320);
    EXPECT_FALSE(pic.runPending);
    for (uint8_t level : pic.palette) EXPECT_LE(level, 63);
    // A designed picture, not a flat field: most of the 16 colours appear.
    std::array<int, 16> used{};
    for (uint8_t c : pic.pixels) ++used[c];
    EXPECT_GE(std::count_if(used.begin(), used.end(), [](int n) { return n > 0; }), 8);
  }
}

TEST_F(PictureData, GirlsAndDrumPictureShareColourZero) {
  Picture girl1 = Load("girl1", 350);
  for (const char* name : {"girl2", "girl3", "drumpic"}) {
    Picture pic = Load(name, 350);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(pic.palette[size_t(c)], girl1.palette[size_t(c)]) << name;
  }
}

TEST_F(PictureData, DrumTextAreaTakesReadableText) {
  Picture drum = Load("drumpic", 350);
  // Typed cells keep plane 3 and set planes 0..2: the area must be colour
  // 0 or 8 throughout, or each typed cell would show as a block.
  for (int y = 0; y < 342; ++y)
    for (int x = 400; x < 640; ++x) ASSERT_EQ(drum.At(x, y) & 7, 0) << x << "," << y;
  // Glyphs (7, or 15 over plane 3) stand out from the cell (0, or 8).
  for (int glyph : {7, 15})
    for (int cell : {0, 8}) EXPECT_GE(Luma(drum.palette, glyph) - Luma(drum.palette, cell), 25.0) << glyph << "/" << cell;
}

TEST_F(PictureData, SpriteFramesReplaceTheAreaSeamlessly) {
  Picture drum = Load("drumpic", 350);
  std::vector<std::vector<uint8_t>> frames;
  for (const char* name : {"org1.txm", "org2.txm", "org3.txm"}) {
    Bytes file = ReadFile(Data(name));
    ASSERT_EQ(file.size(), 6160u) << name;
    frames.push_back(DecodeSprite(file));
  }
  auto under = [&](int x, int y) { return drum.At(216 + x, 150 + y); };
  // org1 is the resting pose that the animation ends on: the picture itself.
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 176; ++x) ASSERT_EQ(frames[0][size_t(y) * 176 + size_t(x)], under(x, y)) << x << "," << y;
  // The others move only the sticks: their border matches the picture
  // beneath, so no frame leaves an edge on screen.
  for (size_t f = 1; f < 3; ++f) {
    int changed = 0;
    for (int y = 0; y < 70; ++y)
      for (int x = 0; x < 176; ++x) {
        uint8_t c = frames[f][size_t(y) * 176 + size_t(x)];
        bool border = x < 4 || x >= 172 || y < 2 || y >= 68;
        if (border) {
          ASSERT_EQ(c, under(x, y)) << "frame " << f + 1 << " at " << x << "," << y;
        }
        changed += c != frames[f - 1][size_t(y) * 176 + size_t(x)];
      }
    EXPECT_GT(changed, 200) << "frame " << f + 1 << " barely differs from the one before";
  }
}

TEST_F(PictureData, TitlePictureBurnsWithoutAJump) {
  Bytes plm = ReadFile(Data("fondrik.plm"));
  ASSERT_EQ(plm.size(), 64768u);
  // The fire's colours from their definition, entry by entry.
  std::array<int, 240> fire{};
  for (int i = 0; i <= 7; ++i) fire[size_t(3 * i + 1)] = 2 * i, fire[size_t(3 * (i + 8) + 1)] = 16 - 2 * i;
  for (int i = 8; i <= 31; ++i) fire[size_t(3 * i)] = (i - 8) * 63 / 23;
  for (int i = 32; i <= 55; ++i) fire[size_t(3 * i)] = 63, fire[size_t(3 * i + 1)] = (i - 32) * 63 / 23;
  for (int i = 56; i <= 79; ++i)
    fire[size_t(3 * i)] = 63, fire[size_t(3 * i + 1)] = 63, fire[size_t(3 * i + 2)] = (i - 56) * 63 / 23;
  const std::map<int, std::array<int, 3>> samples = {{0, {0, 0, 0}},    {8, {0, 16, 0}},   {12, {10, 8, 0}},
                                                     {20, {32, 0, 0}},  {31, {63, 0, 0}},  {40, {63, 21, 0}},
                                                     {55, {63, 63, 0}}, {60, {63, 63, 10}}, {79, {63, 63, 63}}};
  for (const auto& [entry, rgb] : samples)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(fire[size_t(3 * entry + c)], rgb[size_t(c)]) << entry;
  for (int i = 0; i < 240; ++i) EXPECT_EQ(plm[size_t(64000 + i)], fire[size_t(i)]) << "palette byte " << i;
  for (int i = 0; i < 768; ++i) EXPECT_LE(plm[size_t(64000 + i)], 63);

  auto pixel = [&](int x, int y) { return plm[size_t(x % 4) * 16000 + size_t(y) * 80 + size_t(x / 4)]; };
  int hot = 0, below = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      int c = pixel(x, y);
      if (y <= 175) {
        // What burns is drawn in the fire's own colours.
        ASSERT_LT(c, 80) << x << "," << y;
        hot += c >= 40;
      } else {
        // The rows that never burn keep black or colours the fire leaves alone.
        ASSERT_TRUE(c == 0 || (c >= 80 && c <= 254)) << c << " at " << x << "," << y;
        below += c != 0;
      }
    }
  EXPECT_GT(hot, 3000) << "little fuel for the fire";
  EXPECT_GT(below, 300) << "nothing drawn below the fire";
}

TEST_F(PictureData, BuildIsDeterministic) {
  std::string error;
  ASSERT_TRUE(recipe::BuildPictures(kAssets.string(), (Root() / "b").string(), error)) << error;
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(Root() / "a" / "data")) {
    ++files;
    EXPECT_EQ(ReadFile(entry.path()), ReadFile(Root() / "b" / "data" / entry.path().filename()))
        << entry.path().filename();
  }
  EXPECT_EQ(files, 11u);
}

// The preview, drawn by the show's own code on a PC, against the pictures as
// decoded here: each picture scaled to 640x480, the drum picture with the
// story typed into its right part and each sprite frame in place, the title
// with the fire over the rows that burn.
class PicturePreview : public PictureData {
 protected:
  static void SetUpTestSuite() {
    PictureData::SetUpTestSuite();
    std::string error;
    previewed_ = recipe::PreviewPictures((Root() / "a").string(), (Root() / "preview").string(), error);
    ASSERT_TRUE(previewed_) << error;
  }
  void SetUp() override { ASSERT_TRUE(built_ && previewed_); }
  static Bytes Png(const std::string& name) {
    int w = 0, h = 0;
    Bytes rgb;
    std::string error;
    EXPECT_TRUE(media::ReadPng((Root() / "preview" / (name + ".png")).string(), w, h, rgb, error)) << error;
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    return rgb;
  }
  // Where a preview pixel comes from in a picture of `height` lines.
  static int SourceRow(int y, int height) { return y * height / 480; }
  static inline bool previewed_ = false;
};

std::array<uint8_t, 3> Colour(const std::array<uint8_t, 48>& palette, uint8_t c) {
  return {media::DacLevelTo8(palette[3 * size_t(c)]), media::DacLevelTo8(palette[3 * size_t(c) + 1]),
          media::DacLevelTo8(palette[3 * size_t(c) + 2])};
}

std::array<uint8_t, 3> At(const Bytes& rgb, int x, int y) {
  const size_t i = (size_t(y) * 640 + size_t(x)) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

TEST_F(PicturePreview, ShowsEachPictureAsDecoded) {
  for (const auto& [name, height] : kPictures) {
    SCOPED_TRACE(name);
    const Picture pic = Load(name, height);
    const Bytes rgb = Png(name);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        ASSERT_EQ(At(rgb, x, y), Colour(pic.palette, pic.At(x, SourceRow(y, height)))) << x << "," << y;
  }
}

TEST_F(PicturePreview, TypesTheStoryAndPlacesEachSpriteFrame) {
  const Picture drum = Load("drumpic", 350);
  const Bytes plain = Png("drumpic");
  const Bytes typed = Png("drumpic-text");
  // The text goes into columns 400..639 of rows 0..341 only (38 lines of nine
  // rows), glyphs in colour 7, or 15 over plane 3, and cells cleared to 0 or 8.
  int glyphPixels = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      if (x < 400 || SourceRow(y, 350) >= 342) {
        ASSERT_EQ(At(typed, x, y), At(plain, x, y)) << x << "," << y;
        continue;
      }
      const uint8_t under = drum.At(x, SourceRow(y, 350));
      const auto shown = At(typed, x, y);
      ASSERT_TRUE(shown == Colour(drum.palette, under | 7) || shown == Colour(drum.palette, under & 8))
          << x << "," << y;
      glyphPixels += shown == Colour(drum.palette, under | 7) && shown != At(plain, x, y);
    }
  EXPECT_GT(glyphPixels, 15000) << "little of the story typed";

  for (int frame = 1; frame <= 3; ++frame) {
    SCOPED_TRACE(frame);
    const std::vector<uint8_t> sprite = DecodeSprite(ReadFile(Data("org" + std::to_string(frame) + ".txm")));
    const Bytes rgb = Png("drumpic-org" + std::to_string(frame));
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const int sy = SourceRow(y, 350);
        const bool inSprite = x >= 216 && x < 216 + 176 && sy >= 150 && sy < 150 + 70;
        const auto want = inSprite ? Colour(drum.palette, sprite[size_t(sy - 150) * 176 + size_t(x - 216)])
                                   : At(plain, x, y);
        ASSERT_EQ(At(rgb, x, y), want) << x << "," << y;
      }
  }
}

TEST_F(PicturePreview, BurnsTheTitleAboveItsFireLine) {
  const Bytes title = Png("fondrik");
  const Bytes plm = ReadFile(Data("fondrik.plm"));
  // The title as the unchained screen shows it: pixel x of a row in plane x mod 4.
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 3) {
      const int px = x / 2, py = SourceRow(y, 200);
      const uint8_t c = plm[size_t(px % 4) * 16000 + size_t(py) * 80 + size_t(px / 4)];
      const std::array<uint8_t, 3> want = {media::DacLevelTo8(plm[64000 + 3 * size_t(c)]),
                                           media::DacLevelTo8(plm[64000 + 3 * size_t(c) + 1]),
                                           media::DacLevelTo8(plm[64000 + 3 * size_t(c) + 2])};
      ASSERT_EQ(At(title, x, y), want) << x << "," << y;
    }
  Bytes before = title;
  for (const char* name : {"fondrik-fire60", "fondrik-fire180", "fondrik-fire360"}) {
    SCOPED_TRACE(name);
    const Bytes fire = Png(name);
    int changed = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        if (SourceRow(y, 200) > recipe::kFireLastRow) {
          ASSERT_EQ(At(fire, x, y), At(title, x, y)) << x << "," << y;
        }
        changed += At(fire, x, y) != At(before, x, y);
      }
    EXPECT_GT(changed, 10000) << "the fire barely moved";
    before = fire;
  }
}

TEST_F(PicturePreview, AMissingOrShortFileIsNamed) {
  const fs::path dir = Root() / "damaged";
  for (const auto& [file, bytes, reason] : std::vector<std::tuple<std::string, size_t, std::string>>{
           {"org2.txm", 0, "org2.txm"}, {"org2.txm", 100, "Runtime error 100 at BlockRead(data\\org2.txm)."},
           {"fondrik.plm", 64000, "Runtime error 100 at BlockRead(data\\fondrik.plm)."}}) {
    SCOPED_TRACE(file + " of " + std::to_string(bytes) + " bytes");
    fs::remove_all(dir);
    fs::copy(Root() / "a", dir, fs::copy_options::recursive);
    if (bytes == 0) {
      fs::remove(dir / "data" / file);
    } else {
      fs::resize_file(dir / "data" / file, bytes);
    }
    std::string error;
    EXPECT_FALSE(recipe::PreviewPictures(dir.string(), (Root() / "damaged-preview").string(), error));
    EXPECT_NE(error.find(reason), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(Root() / "damaged-preview"));
  }
}

// A small set of descriptions that the recipe accepts, with one replaced:
// each refusal shows without drawing the real pictures.
fs::path AssetsWith(const std::string& file, const std::string& text) {
  const std::map<std::string, std::string> plain = {
      {"handpic.pic", "picture 640 480\n"},
      {"molvpic.pic", "picture 640 200 2.4\n"},
      {"prespic.pic", "picture 640 350 1.3714\n"},
      {"girl.pic", "picture 640 350 1.3714\n"},
      {"drumpic.pic", "picture 640 350 1.3714\n"},
      {"title.pic", "picture 320 200 1.2\ncolours 256\nfirecolours\n"},
  };
  fs::path dir = Root() / "small";
  fs::remove_all(dir);
  fs::create_directories(dir / "pictures");
  fs::copy_file(kAssets / "pictures" / "font.txt", dir / "pictures" / "font.txt");
  for (const auto& [name, body] : plain) std::ofstream(dir / "pictures" / name) << (name == file ? text : body);
  return dir;
}

TEST(PictureRecipe, RefusesPicturesTheShowCannotUse) {
  struct Case {
    const char* file;
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"girl.pic", "picture 640 350 1.3714\n", ""},  // the small set itself builds
      // Noise does not code: more than the reader's 65,521 bytes.
      {"handpic.pic",
       "picture 640 480\nramp n 0..15\nbody\nfill n\nflat 0.5\nnoise 1\ndither none\nbox 0 0 640 480\nend\n",
       "coded data"},
      {"handpic.pic", "picture 640 400\n", "must be 640x480"},
      {"girl.pic", "picture 640 350 1.3714\ncolours 256\n", "colours 0..15"},
      {"drumpic.pic", "picture 640 350 1.3714\npalette 0 1 2 3\n", "colour 0 must be girl1's"},
      {"title.pic", "picture 320 200 1.2\ncolours 256\n", "fire colours"},
      {"title.pic", "picture 320 200 1.2\ncolours 256\nfirecolours\nramp r 90\nbody\nfill r\nbox 0 170 320 180\nend\n",
       "rows 0..175 burn"},
      {"title.pic", "picture 320 200 1.2\ncolours 256\nfirecolours\nramp r 20\nbody\nfill r\nbox 0 190 320 191\nend\n",
       "use 0 or 80..254"},
      {"title.pic", "picture 320 200 1.2\ncolours 256\nfirecolours\nramp r 90\nbody\nfill r\nbox 1 176 2 177\nend\n",
       "feed the fire"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fs::path assets = AssetsWith(c.file, c.text);
    std::string error;
    bool built = recipe::BuildPictures(assets.string(), (Root() / "small-out").string(), error);
    EXPECT_EQ(built, *c.reason == 0) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(recipe::BuildPictures((Root() / "nowhere").string(), (Root() / "small-out").string(), error));
  EXPECT_NE(error.find("font.txt"), std::string::npos) << error;
}

// The description language: a one-line picture script around a snippet.
recipe::ScriptPicture RunSnippet(const std::string& body, std::string& error, bool& ok,
                                 const recipe::ScriptLimits& limits = {}) {
  recipe::StrokeFont font;
  std::string fontError;
  ParseStrokeFont("glyph I 0\n  0,0 0,10\n", "font.txt", font, fontError);
  recipe::ScriptPicture out;
  ok = recipe::RunPictureScript("picture 16 16\npalette 1 63 0 0\n" + body, "test.pic", font, {{"frame", 2}}, out,
                                error, {0, 0, 1 << 20, 1 << 20}, limits);
  return out;
}

TEST(PictureScript, ReportsTheLineAndTheFault) {
  const std::pair<const char*, const char*> cases[] = {
      {"let a = 1 / 0\n", "test.pic:3: in '1 / 0': division by zero"},
      {"let a = b + 1\n", "unknown name 'b'"},
      {"let a = 100000 * 1000\n", "value out of range"},
      {"body\ncircle 1 1\nend\n", "test.pic:4: circle X Y R"},
      {"body\n", "test.pic:3: block without 'end'"},
      {"end\n", "'end' without a block"},
      {"ramp r 16\n", "ramp index out of range"},
      {"body\nfill nope\nend\n", "unknown ramp 'nope'"},
      {"body\ntext \"J\" 0 10 5\nend\n", "no glyph for 'J'"},
      {"palette 2 64 0 0\n", "levels are 0..63"},
      {"frobnicate\n", "unknown command 'frobnicate'"},
      {"let a = sqrt(-1)\n", "test.pic:3: in 'sqrt(-1)': sqrt of a negative value"},
      {"let a = 1 +\n", "missing value"},
  };
  for (const auto& [snippet, reason] : cases) {
    std::string error;
    bool ok = true;
    RunSnippet(snippet, error, ok);
    EXPECT_FALSE(ok) << snippet;
    EXPECT_NE(error.find(reason), std::string::npos) << snippet << " gave: " << error;
    EXPECT_EQ(error.rfind("test.pic:", 0), 0u) << error;
  }
}

std::string Repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Every bound a description meets, at it and one past it: the nesting that
// the parser and the interpreter recurse through, the lines it runs and the
// shape tests its bodies ask for; and a long value shown cut in the error.
TEST(PictureScript, LimitsItsNestingAndItsWork) {
  const int deepest = recipe::kDeepestScriptNesting;
  auto parens = [](int n) { return Repeated("(", n) + "1" + Repeated(")", n); };
  auto calls = [](int n) { return Repeated("abs(", n) + "1" + Repeated(")", n); };
  auto blocks = [](int n) { return Repeated("if 1\n", n) + Repeated("end\n", n); };
  // 16 x 16 pixels and a margin of one around them, times one shape.
  const uint64_t fullBody = 18 * 18;
  const std::string body = "ramp r 1\nbody\n  fill r\n  box 0 0 16 16\nend\n";
  // The picture's two lines, the repeat and its body 1000 times.
  const std::string loop = "repeat i 1 1000\n  let a = i\nend\n";
  const std::string nested = "parentheses nested more than " + std::to_string(deepest) + " deep";
  struct Case {
    std::string what, snippet;
    recipe::ScriptLimits limits;
    std::string reason;  // empty: it draws
  } cases[] = {
      {"deepest parentheses", "let a = " + parens(deepest) + "\n", {}, ""},
      {"parentheses past it", "let a = " + parens(deepest + 1) + "\n", {}, nested},
      {"calls past it", "let a = " + calls(deepest + 1) + "\n", {}, nested},
      {"a million signs", "let a = " + Repeated("-", 1000000) + "1\n", {}, ""},
      {"deepest blocks", blocks(deepest), {}, ""},
      {"blocks past them", blocks(deepest + 1),  {},
       "test.pic:" + std::to_string(deepest + 3) + ": blocks nested more than " + std::to_string(deepest) + " deep"},
      {"lines at the bound", loop, {1003, 1000}, ""},
      {"lines past it", loop, {1002, 1000}, "test.pic:4: the description runs more than 1002 lines"},
      {"shape tests at the bound", Repeated(body, 3), {1000, 3 * fullBody}, ""},
      {"shape tests past it", Repeated(body, 3), {1000, 3 * fullBody - 1},
       "test.pic:14: the bodies ask for more than 971 shape tests"},
      {"a long value", "let a = " + Repeated("x", 100000) + "\n", {}, "in 'xxxxxxxxxx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    bool ok = false;
    RunSnippet(c.snippet, error, ok, c.limits);
    EXPECT_EQ(ok, c.reason.empty()) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_LT(error.size(), 200u);
  }
}

TEST(PictureScript, DrawsShapesWithExpressionsLoopsAndConditions) {
  // A column per pass of the loop, only where the condition holds; the
  // preset `frame` (2) and operator precedence place the last one.
  std::string error;
  bool ok = false;
  recipe::ScriptPicture pic = RunSnippet(
      "ramp red 1\n"
      "repeat i 0 3\n"
      "  if i != 1\n"
      "    body\n      fill red\n      flat 1\n      box (i * 4) 0 (i * 4 + 1) 16\n    end\n"
      "  end\n"
      "end\n"
      "body\n  fill red\n  flat 1\n  box 15 frame+2*3 16 16\nend\n",
      error, ok);
  ASSERT_TRUE(ok) << error;
  std::string row0, row10;
  for (int x = 0; x < 16; ++x) row0 += char('0' + pic.image.pixels[size_t(x)]);
  for (int x = 0; x < 16; ++x) row10 += char('0' + pic.image.pixels[size_t(10 * 16 + x)]);
  EXPECT_EQ(row0, "1000000010001000");
  EXPECT_EQ(row10, "1000000010001001");
  EXPECT_EQ(pic.image.pixels[size_t(7 * 16 + 15)], 0);  // the last box starts at row 8
}

TEST(StrokeFont, NamesGlyphsAndSkipsComments) {
  recipe::StrokeFont font;
  std::string error;
  ASSERT_TRUE(recipe::ParseStrokeFont("# the font\nkern AV -0.5\nglyph space 4\nglyph \"#\" 3  # in quotes\n"
                                      "  0,0 1,1 arc:0,0,1,1,0,90\n",
                                      "font.txt", font, error))
      << error;
  EXPECT_EQ(font.glyphs.at(' ').width, 4);
  ASSERT_EQ(font.glyphs.at('#').strokes.size(), 1u);
  EXPECT_EQ(font.glyphs.at('#').strokes[0].size(), 2u + 19u);
  EXPECT_EQ(font.kerning.at({'A', 'V'}), -0.5);
  EXPECT_FALSE(recipe::ParseStrokeFont("glyph ab 3\n", "font.txt", font, error));
  EXPECT_EQ(error, "font.txt:1: glyph names are one character or 'space'");
  EXPECT_FALSE(recipe::ParseStrokeFont("\n0,0 1,1\n", "font.txt", font, error));
  EXPECT_EQ(error, "font.txt:2: stroke before the first glyph");
}

TEST(PictureCanvas, OrderedDitherMixesInProportion) {
  // A value a quarter of the way between two colours gives exactly 16 of 64
  // pixels of the lighter one in every 8x8 block.
  const std::pair<double, int> cases[] = {{0.0, 0}, {0.25, 16}, {0.5, 32}, {0.75, 48}, {1.0, 64}};
  for (auto [value, light] : cases) {
    recipe::Canvas canvas(16, 16, 1.0);
    int ramp = canvas.AddRamp({3, 9});
    recipe::Body body;
    body.fill.ramp = ramp;
    body.fill.value = value;
    recipe::Shape box;
    box.kind = recipe::Shape::Kind::Box;
    box.a[2] = 16, box.a[3] = 16;
    box.ComputeBounds();
    body.shapes.push_back(box);
    canvas.Draw(body);
    recipe::IndexedImage image = canvas.Quantise();
    for (int by = 0; by < 16; by += 8)
      for (int bx = 0; bx < 16; bx += 8) {
        int count = 0;
        for (int y = by; y < by + 8; ++y)
          for (int x = bx; x < bx + 8; ++x) count += image.pixels[size_t(y) * 16 + size_t(x)] == 9;
        EXPECT_EQ(count, light) << value;
      }
  }
}

TEST(PictureCanvas, CirclesStayRoundOnTallPixels) {
  // A circle of radius 20 on pixels 2.4 times as tall as wide spans 40
  // columns and about 40 / 2.4 rows.
  recipe::Canvas canvas(64, 40, 2.4);
  int ramp = canvas.AddRamp({5});
  recipe::Body body;
  body.fill.ramp = ramp;
  recipe::Shape circle;
  circle.a[0] = 32, circle.a[1] = 20 * 2.4, circle.a[2] = 20;
  circle.ComputeBounds();
  body.shapes.push_back(circle);
  canvas.Draw(body);
  recipe::IndexedImage image = canvas.Quantise();
  int minX = 64, maxX = -1, minY = 40, maxY = -1;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x)
      if (image.pixels[size_t(y) * 64 + size_t(x)] == 5)
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
  EXPECT_EQ(maxX - minX + 1, 40);
  EXPECT_NEAR(maxY - minY + 1, 40 / 2.4, 1.0);
}

TEST(PictureCanvas, SineFromItsOwnSeriesMatchesKnownValues) {
  const std::pair<double, double> cases[] = {{0, 0},       {30, 0.5},    {90, 1},     {150, 0.5}, {180, 0},
                                             {-30, -0.5},  {270, -1},    {390, 0.5},  {-690, 0.5}, {45, 0.70710678118654752}};
  for (auto [degrees, sine] : cases) EXPECT_NEAR(recipe::SinDeg(degrees), sine, 1e-14) << degrees;
  EXPECT_NEAR(recipe::CosDeg(60), 0.5, 1e-14);
}

}  // namespace
