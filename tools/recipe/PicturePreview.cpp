// The pictures shown as the screen shows them, for a look while drawing: the
// descriptions drawn straight to PNG, and the files the recipe wrote read
// back by the show's own code.
#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "PictureRecipe.h"
#include "PictureFormats.h"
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

namespace fs = std::filesystem;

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

bool RenderPictureSource(SourceFiles& sources, const std::string& source, int variant, int frame,
                         const std::string& png, std::string& info, std::string& error) {
  std::string text;
  StrokeFont font;
  if (!ReadStrokeFont(sources, font, error)) return false;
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
    s << "\ncoded bytes: " << EncodePdt(pic.image, PdtPalette(pic)).size() - 112 << " of " << kPdtMaxCodedBytes;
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
