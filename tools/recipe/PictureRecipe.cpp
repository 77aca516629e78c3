#include "PictureRecipe.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "PictureScript.h"
#include "machine/DisplayServices.h"
#include "machine/Shared.h"
#include "media/Png.h"
#include "pc/DataSource.h"
#include "pictures/Pictures.h"
#include "recipe/HostFile.h"
#include "recipe/ShowScreen.h"
#include "textscenes/TextScenes.h"

namespace recipe {

namespace {

namespace fs = std::filesystem;

// One plane line: 8 pixels per byte, leftmost in bit 7.
void PlaneLine(const IndexedImage& image, int y, int plane, int x0, int bytes, std::vector<uint8_t>& out) {
  for (int k = 0; k < bytes; ++k) {
    uint8_t b = 0;
    for (int bit = 0; bit < 8; ++bit) {
      uint8_t c = image.pixels[size_t(y) * image.width + size_t(x0 + 8 * k + bit)];
      b = uint8_t(b | (((c >> plane) & 1) << (7 - bit)));
    }
    out.push_back(b);
  }
}

// The sprite layout: per row, the four plane lines of 22 bytes.
std::vector<uint8_t> EncodeSprite(const IndexedImage& picture) {
  std::vector<uint8_t> out;
  for (int r = 0; r < kSpriteHeight; ++r)
    for (int p = 0; p < 4; ++p) PlaneLine(picture, kSpriteY + r, p, kSpriteX, kSpriteWidth / 8, out);
  return out;
}

struct Job {
  const char* source;   // description in assets/pictures
  int width, height;
  const char* outputs[3];  // files written from it (variants)
};

const Job kJobs[] = {
    {"handpic.pic", 640, 480, {"handpic.PDT"}},
    {"molvpic.pic", 640, 200, {"molvpic.PDT"}},
    {"prespic.pic", 640, 350, {"prespic.PDT"}},
    {"girl.pic", 640, 350, {"girl1.PDT", "girl2.PDT", "girl3.PDT"}},
    {"drumpic.pic", 640, 350, {"drumpic.PDT"}},
    {"title.pic", 320, 200, {"fondrik.plm"}},
};

bool Render(const fs::path& dir, const Job& job, const StrokeFont& font,
            const std::map<std::string, double>& presets, ScriptPicture& out, std::string& error,
            std::array<int, 4> window = {0, 0, 1 << 20, 1 << 20}) {
  std::string text;
  if (!ReadHostText((dir / job.source).string(), text, error)) return false;
  if (!RunPictureScript(text, job.source, font, presets, out, error, window)) return false;
  if (out.image.width != job.width || out.image.height != job.height) {
    error = std::string(job.source) + ": the picture must be " + std::to_string(job.width) + "x" +
            std::to_string(job.height);
    return false;
  }
  return true;
}

bool CheckSixteen(const Job& job, const ScriptPicture& pic, std::string& error) {
  if (pic.paletteSize != 16 ||
      std::any_of(pic.image.pixels.begin(), pic.image.pixels.end(), [](uint8_t c) { return c > 15; })) {
    error = std::string(job.source) + ": a 16-colour picture uses colours 0..15 only";
    return false;
  }
  return true;
}

// The fire takes rows 0..175 as its fuel; its colours are entries 0..79.
// Below, the picture keeps black (0) and the entries from 80 on; entry 255
// never reaches the screen.
bool CheckTitle(const ScriptPicture& pic, std::string& error) {
  const FireColourLevels fire = FireColours();
  if (pic.paletteSize != 256 || !std::equal(fire.begin(), fire.end(), pic.palette6.begin())) {
    error = "title.pic: entries 0..79 must be the fire colours ('firecolours')";
    return false;
  }
  for (int y = 0; y < pic.image.height; ++y)
    for (int x = 0; x < pic.image.width; ++x) {
      uint8_t c = pic.image.pixels[size_t(y) * pic.image.width + x];
      bool ok = y <= kFireLastRow ? c < 80 : (c == 0 || (c >= 80 && c < 255));
      if (!ok) {
        error = "title.pic: colour " + std::to_string(c) + " at " + std::to_string(x) + "," +
                std::to_string(y) + (y <= kFireLastRow ? " (rows 0..175 burn: use 0..79)" : " (use 0 or 80..254)");
        return false;
      }
    }
  // The fire reads the first byte of row 176 of planes 0 and 1 (pixels 0 and
  // 1) as the right neighbour of row 175's last byte: it must not be fuel.
  for (int x = 0; x < 2; ++x)
    if (pic.image.pixels[size_t(kFireLastRow + 1) * pic.image.width + size_t(x)] != 0) {
      error = "title.pic: pixels 0 and 1 of row 176 feed the fire and must be black";
      return false;
    }
  return true;
}

std::array<uint8_t, 48> Palette8(const ScriptPicture& pic) {
  std::array<uint8_t, 48> p{};
  // Levels times 4: the reader's shift by 2 gives them back exactly.
  for (size_t i = 0; i < 48; ++i) p[i] = uint8_t(pic.palette6[i] << 2);
  return p;
}

struct OutputFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Draws one description and codes the files made from it.
bool MakeFiles(const fs::path& dir, const Job& job, const StrokeFont& font, std::vector<OutputFile>& files,
               std::string& error) {
  for (int variant = 0; variant < 3 && job.outputs[variant]; ++variant) {
    ScriptPicture pic;
    if (!Render(dir, job, font, {{"variant", variant}, {"frame", 0}}, pic, error)) return false;
    std::string name = job.outputs[variant];
    if (job.width == 320) {
      if (!CheckTitle(pic, error)) return false;
      files.push_back({name, EncodePlm(pic.image, pic.palette6)});
      continue;
    }
    if (!CheckSixteen(job, pic, error)) return false;
    std::vector<uint8_t> bytes = EncodePdt(pic.image, Palette8(pic));
    if (!PdtFitsReader(bytes)) {
      error = name + ": " + std::to_string(bytes.size() - 112) + " bytes of coded data, the reader takes " +
              std::to_string(kPdtMaxCodedBytes) + ": simplify the picture";
      return false;
    }
    files.push_back({name, bytes});
    if (name == "drumpic.PDT") {
      // The three frames of the hit; the first is the picture itself, the
      // others are drawn in the sprite's area only.
      files.push_back({"org1.txm", EncodeSprite(pic.image)});
      for (int frame = 1; frame < 3; ++frame) {
        ScriptPicture f;
        if (!Render(dir, job, font, {{"variant", 0}, {"frame", frame}}, f, error,
                    {kSpriteX, kSpriteY, kSpriteX + kSpriteWidth, kSpriteY + kSpriteHeight}) ||
            !CheckSixteen(job, f, error))
          return false;
        files.push_back({"org" + std::to_string(frame + 1) + ".txm", EncodeSprite(f.image)});
      }
    }
  }
  return true;
}

}  // namespace

bool BuildPictures(const std::string& assetsDir, const std::string& outDir, std::string& error) {
  fs::path dir = fs::path(assetsDir) / "pictures";
  fs::path data = fs::path(outDir) / "data";
  std::string fontText;
  StrokeFont font;
  if (!ReadHostText((dir / "font.txt").string(), fontText, error) || !ParseStrokeFont(fontText, font, error)) return false;
  std::vector<OutputFile> files;
  try {
    for (const Job& job : kJobs)
      if (!MakeFiles(dir, job, font, files, error)) return false;
  } catch (const std::invalid_argument& e) {
    error = e.what();  // the encoders' own checks, behind ours
    return false;
  }

  // Colour 0 of girl1 stays on screen through the other girls and the drum
  // picture: the fades there never change it.
  const OutputFile* girl1 = nullptr;
  for (const OutputFile& f : files) {
    bool shares = f.name.rfind("girl", 0) == 0 || f.name == "drumpic.PDT";
    if (!shares) continue;
    if (!girl1) girl1 = &f;
    if (!std::equal(f.bytes.begin(), f.bytes.begin() + 3, girl1->bytes.begin())) {
      error = f.name + ": colour 0 must be girl1's, which stays on screen through the drum scene";
      return false;
    }
  }
  std::error_code ec;
  fs::create_directories(data, ec);
  if (ec) {
    error = "cannot create " + data.string();
    return false;
  }
  for (const OutputFile& f : files)
    if (!WriteHostFile((data / f.name).string(), f.bytes, error)) return false;
  return true;
}

namespace {

// Nearest-neighbour scaling to 640x480, the shape a 4:3 screen gives.
bool WritePreview(const fs::path& path, const ShowScreen& screen, std::string& error) {
  std::vector<uint8_t> rgb;
  media::IndexedToRgb(screen.pixels.data(), screen.width, screen.height, screen.dac.data(), rgb);
  std::vector<uint8_t> out(size_t(640) * 480 * 3);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      int sx = x * screen.width / 640, sy = y * screen.height / 480;
      std::copy_n(&rgb[(size_t(sy) * screen.width + sx) * 3], 3, &out[(size_t(y) * 640 + x) * 3]);
    }
  return media::WritePng(path.string(), 640, 480, out.data(), error);
}

}  // namespace

bool RenderPictureSource(const std::string& assetsDir, const std::string& source, int variant, int frame,
                         const std::string& png, std::string& info, std::string& error) {
  fs::path dir = fs::path(assetsDir) / "pictures";
  std::string fontText, text;
  StrokeFont font;
  if (!ReadHostText((dir / "font.txt").string(), fontText, error) || !ParseStrokeFont(fontText, font, error)) return false;
  if (!ReadHostText(source, text, error)) return false;
  ScriptPicture pic;
  if (!RunPictureScript(text, source, font, {{"variant", variant}, {"frame", frame}}, pic, error)) return false;
  ShowScreen d;
  d.width = pic.image.width, d.height = pic.image.height, d.pixels = pic.image.pixels, d.dac = pic.palette6;
  std::array<int, 256> counts{};
  for (uint8_t c : pic.image.pixels) ++counts[c];
  std::ostringstream s;
  s << "colours used:";
  for (int c = 0; c < 256; ++c)
    if (counts[size_t(c)]) s << ' ' << c;
  if (pic.paletteSize == 16 && pic.image.pixels.end() == std::find_if(pic.image.pixels.begin(), pic.image.pixels.end(), [](uint8_t c) { return c > 15; }))
    s << "\ncoded bytes: " << EncodePdt(pic.image, Palette8(pic)).size() - 112 << " of " << kPdtMaxCodedBytes;
  info = s.str();
  return WritePreview(png, d, error);
}

bool PreviewPictures(const std::string& dataDir, const std::string& pngDir, std::string& error) {
  const fs::path data = fs::path(dataDir) / "data";
  struct Picture {
    const char* name;
    uint16_t mode;  // the mode the show draws it in
  };
  static const Picture kPictures[] = {{"handpic", 0x12}, {"molvpic", 0x0E}, {"prespic", 0x10}, {"girl1", 0x10},
                                      {"girl2", 0x10},   {"girl3", 0x10},   {"drumpic", 0x10}};
  // The files go to the PC's drive as they are, up to what the show reads.
  auto files = std::make_shared<pc::MemoryFiles>();
  auto take = [&](const std::string& name, size_t limit) {
    std::vector<uint8_t> bytes;
    if (!ReadHostFile((data / name).string(), bytes, error, limit)) return false;
    files->Add("data\\" + name, std::move(bytes));
    return true;
  };
  for (const Picture& p : kPictures)
    if (!take(std::string(p.name) + ".PDT", size_t(kPdtHeaderBytes) + kPdtMaxCodedBytes)) return false;
  for (const char* name : {"org1.txm", "org2.txm", "org3.txm"})
    if (!take(name, kSpriteFileSize)) return false;
  if (!take("fondrik.plm", kPlmBytes)) return false;

  // The screens as the show's own code draws them: the readers, the drum
  // scene's text and sprite frames, the intro's fire.
  std::vector<std::pair<std::string, ShowScreen>> screens;
  auto shot = [&](const std::string& name) { screens.emplace_back(name, NextScreen()); };
  auto show = [](const char* name, uint16_t mode) {
    SetPlanarMode(mode);
    LoadPicture(name);
    ScreenPalette = TargetPalette;
    UploadPalette(16);
  };
  const bool ran = RunShowCode(
      files,
      [&] {
        for (const Picture& p : kPictures) {
          show(p.name, p.mode);
          shot(p.name);
        }
        // The whole story typed in, as the drum scene types it.
        TextCursor = TextCursorRecord{DrumText, 0, kDrumTextFirstColumn, 0, 0};
        while (TextCursor.TextSource[TextCursor.TextIndex] != kTextEndMark) TypeNextCharPlanar();
        shot("drumpic-text");
        // Each sprite frame in place on the picture.
        show("drumpic", 0x10);
        LoadSpriteFrames();
        for (uint16_t frame = 0; frame < 3; ++frame) {
          DrawSpriteFrame(static_cast<uint16_t>(frame * kSpriteFrameBytes));
          shot("drumpic-org" + std::to_string(frame + 1));
        }
        // The title, then the fire over it after some of its passes.
        EnterUnchainedMode();
        ReadPlm("data\\fondrik.plm");
        ScreenPalette = TargetPalette;
        UploadPalette(0);  // all 256 entries
        shot("fondrik");
        ShowFireColours();
        for (uint16_t pair = 0; pair < FirePassPairs; ++pair) {
          FirePassPair(pair);
          if (pair == 29 || pair == 89 || pair == 179) shot("fondrik-fire" + std::to_string(2 * (pair + 1)));
        }
      },
      error);
  if (!ran) {
    error = data.string() + ": " + error;
    return false;
  }
  std::error_code ec;
  fs::create_directories(pngDir, ec);
  for (const auto& [name, screen] : screens)
    if (!WritePreview(fs::path(pngDir) / (name + ".png"), screen, error)) return false;
  return true;
}

}  // namespace recipe
