#include "PictureRecipe.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "PictureScript.h"
#include "machine/DisplayServices.h"
#include "machine/Shared.h"
#include "pictures/Pictures.h"

namespace recipe {

namespace {

// One plane line: 8 pixels per byte, leftmost in bit 7.
void PlaneLine(const IndexedImage& image, int y, int plane, int x0, int bytes, std::vector<uint8_t>& out) {
  // The caller must keep x0 + 8 * bytes within the picture's width, as nothing is padded here. For
  // plane 1 a pixel of colour 2 or 3 gives a set bit, colours 0 and 1 a clear one.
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
  // A row takes 4 * 22 = 88 bytes, so plane p of row r starts at 88 * r + 22 * p. The sprite
  // preview below indexes the file by the same rule; change both together.
  std::vector<uint8_t> out;
  for (int r = 0; r < kSpriteHeight; ++r)
    for (int p = 0; p < 4; ++p) PlaneLine(picture, kSpriteY + r, p, kSpriteX, kSpriteWidth / 8, out);
  return out;
}

// Unused output slots are null, and the first null ends the list. The position of a name in the
// list is the value the script sees as `variant`.
struct Job {
  const char* source;   // description in assets/pictures
  int width, height;
  const char* outputs[3];  // files written from it (variants)
};

// The order counts: the girls come before the drum picture, so girl1 is the first file of the
// colour 0 check in BuildPictures and thereby its reference.
const Job kJobs[] = {
    {"handpic.pic", 640, 480, {"handpic.PDT"}},
    {"molvpic.pic", 640, 200, {"molvpic.PDT"}},
    {"prespic.pic", 640, 350, {"prespic.PDT"}},
    {"girl.pic", 640, 350, {"girl1.PDT", "girl2.PDT", "girl3.PDT"}},
    {"drumpic.pic", 640, 350, {"drumpic.PDT"}},
    {"title.pic", 320, 200, {"fondrik.plm"}},
};

struct Drawing {
  SourceFiles& sources;
  const Job& job;
  const StrokeFont& font;
  std::string path, shown, text;
};

bool Render(const Drawing& d, const std::map<std::string, double>& presets, ScriptPicture& out, std::string& error,
            std::array<int, 4> window = {0, 0, 1 << 20, 1 << 20}) {
  if (!RunPictureScript(d.text, d.shown, d.font, presets, out, error, window)) return false;
  if (out.image.width != d.job.width || out.image.height != d.job.height) {
    error = d.shown + ": the picture must be " + std::to_string(d.job.width) + "x" + std::to_string(d.job.height);
    return false;
  }
  return true;
}

bool CheckSixteen(const Drawing& d, const ScriptPicture& pic, std::string& error) {
  if (pic.paletteSize != 16 ||
      std::any_of(pic.image.pixels.begin(), pic.image.pixels.end(), [](uint8_t c) { return c > 15; })) {
    error = d.shown + ": a 16-colour picture uses colours 0..15 only";
    return false;
  }
  return true;
}

// The fire takes rows 0..175 as its fuel; its colours are entries 0..79.
// Below, the picture keeps black (0) and the entries from 80 on; entry 255
// never reaches the screen.
bool CheckTitle(const Drawing& d, const ScriptPicture& pic, std::string& error) {
  const FireColourLevels fire = FireColours();
  if (pic.paletteSize != 256 || !std::equal(fire.begin(), fire.end(), pic.palette6.begin())) {
    error = d.shown + ": entries 0..79 must be the fire colours ('firecolours')";
    return false;
  }
  for (int y = 0; y < pic.image.height; ++y)
    for (int x = 0; x < pic.image.width; ++x) {
      uint8_t c = pic.image.pixels[size_t(y) * pic.image.width + x];
      bool ok = y <= kFireLastRow ? c < 80 : (c == 0 || (c >= 80 && c < 255));
      if (!ok) {
        error = d.shown + ": colour " + std::to_string(c) + " at " + std::to_string(x) + "," + std::to_string(y) +
                (y <= kFireLastRow ? " (rows 0..175 burn: use 0..79)" : " (use 0 or 80..254)");
        return false;
      }
    }
  // The fire reads the first byte of row 176 of planes 0 and 1 (pixels 0 and
  // 1) as the right neighbour of row 175's last byte: it must not be fuel.
  for (int x = 0; x < 2; ++x)
    if (pic.image.pixels[size_t(kFireLastRow + 1) * pic.image.width + size_t(x)] != 0) {
      error = d.shown + ": pixels 0 and 1 of row 176 feed the fire and must be black";
      return false;
    }
  return true;
}

// Draws one description and codes the files made from it.
bool MakeFiles(const Drawing& d, std::vector<DataFile>& files, std::string& error) {
  for (int variant = 0; variant < 3 && d.job.outputs[variant]; ++variant) {
    ScriptPicture pic;
    if (!Render(d, {{"variant", variant}, {"frame", 0}}, pic, error)) return false;
    const std::string name = d.job.outputs[variant];
    if (d.job.width == 320) {
      if (!CheckTitle(d, pic, error)) return false;
      files.push_back({"data/" + name, EncodePlm(pic.image, pic.palette6)});
      continue;
    }
    if (!CheckSixteen(d, pic, error)) return false;
    std::vector<uint8_t> bytes = EncodePdt(pic.image, PdtPalette(pic));
    if (!PdtFitsReader(bytes)) {
      error = d.shown + ": " + name + " takes " + std::to_string(bytes.size() - 112) +
              " bytes of coded data, the reader takes " + std::to_string(kPdtMaxCodedBytes) +
              ": simplify the picture";
      return false;
    }
    // Colour 0 of girl1 stays on screen through the other girls: their fades never change it.
    if (variant > 0 && !KeepsColourZero(files.front().bytes, bytes)) {
      error = d.shown + ": colour 0 of " + name + " must be girl1's, which stays on screen through the drum scene";
      return false;
    }
    files.push_back({"data/" + name, bytes});
    if (name == "drumpic.PDT") {
      // The three frames of the hit; the first is the picture itself, the
      // others are drawn in the sprite's area only.
      files.push_back({"data/org1.txm", EncodeSprite(pic.image)});
      for (int frame = 1; frame < 3; ++frame) {
        ScriptPicture f;
        if (!Render(d, {{"variant", 0}, {"frame", frame}}, f, error,
                    {kSpriteX, kSpriteY, kSpriteX + kSpriteWidth, kSpriteY + kSpriteHeight}) ||
            !CheckSixteen(d, f, error))
          return false;
        files.push_back({"data/org" + std::to_string(frame + 1) + ".txm", EncodeSprite(f.image)});
      }
    }
  }
  return true;
}

}  // namespace

std::array<uint8_t, 48> PdtPalette(const ScriptPicture& pic) {
  std::array<uint8_t, 48> p{};
  // Levels times 4: the reader's shift by 2 gives them back exactly.
  for (size_t i = 0; i < 48; ++i) p[i] = uint8_t(pic.palette6[i] << 2);
  return p;
}

const std::vector<std::string>& PictureSources() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const Job& job : kJobs) n.push_back(job.source);
    return n;
  }();
  return names;
}

bool KeepsColourZero(const std::vector<uint8_t>& girl1, const std::vector<uint8_t>& pdt) {
  return girl1.size() >= 3 && pdt.size() >= 3 && std::equal(pdt.begin(), pdt.begin() + 3, girl1.begin());
}

bool ReadStrokeFont(SourceFiles& sources, StrokeFont& font, std::string& error) {
  std::string text;
  return sources.Read(kFontSource, text, error) && ParseStrokeFont(text, sources.Shown(kFontSource), font, error);
}

bool BuildPictureFiles(SourceFiles& sources, const std::string& source, const StrokeFont& font,
                       std::vector<DataFile>& files, std::string& error) {
  const Job* job = nullptr;
  for (const Job& j : kJobs)
    if (source == j.source) job = &j;
  if (job == nullptr) {
    error = "no picture is drawn from " + source;
    return false;
  }
  files.clear();
  Drawing d{sources, *job, font, "pictures/" + source, "", ""};
  d.shown = sources.Shown(d.path);
  if (!sources.Read(d.path, d.text, error)) return false;
  try {
    return MakeFiles(d, files, error);
  } catch (const std::invalid_argument& e) {
    error = d.shown + ": " + e.what();  // the encoders' own checks, behind ours
    return false;
  }
}

}  // namespace recipe
