/*
 * Turns picture descriptions into the data files the show reads, and turns such files back into
 * PNGs for a look on the host. Building takes the jobs of a fixed table one by one: the script
 * interpreter draws the picture, checks on size and colours follow, an encoder makes the bytes,
 * and these wait in memory until the whole set has passed. Only then does anything reach the disk.
 * Previewing reads those files again with decoders of its own, so it shows what the coded bytes
 * hold and not what the script drew. A failing step returns false with its reason in the error
 * string, and the first failure ends the run.
 */
#include "PictureRecipe.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "PictureScript.h"
#include "media/Png.h"
#include "recipe/HostFile.h"
#include "pictures/Pictures.h"
#include "textscenes/TextScenes.h"

namespace recipe {

namespace {

namespace fs = std::filesystem;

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

// The size is set by the script's own 'picture' line, so it can be compared with the job only
// after the run. The default window reaches far beyond the largest picture a script may open
// (640x480) and so limits nothing.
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

// Both tests are needed. The interpreter checks ramp indices against the palette size in force at
// the ramp's line, so a later 'colours 16' can leave higher indices in the pixels, and four planes
// have no room for them.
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
  // Compares the palette's first entries with the fire's levels one by one; a palette line that
  // alters a fire entry after 'firecolours' makes this fail.
  const FireColourLevels fire = FireColours();
  if (pic.paletteSize != 256 || !std::equal(fire.begin(), fire.end(), pic.palette6.begin())) {
    error = "title.pic: entries 0..79 must be the fire colours ('firecolours')";
    return false;
  }
  for (int y = 0; y < pic.image.height; ++y)
    for (int x = 0; x < pic.image.width; ++x) {
      uint8_t c = pic.image.pixels[size_t(y) * pic.image.width + x];
      // At row 175 colour 79 passes and 80 fails; at row 176 colours 0, 80 and 254 pass, while 79
      // and 255 fail.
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

// Takes the first 16 of the palette's 256 entries. The highest level, 63, becomes 252, so the
// shift cannot overflow the byte.
std::array<uint8_t, 48> Palette8(const ScriptPicture& pic) {
  std::array<uint8_t, 48> p{};
  // Levels times 4: the reader's shift by 2 gives them back exactly.
  for (size_t i = 0; i < 48; ++i) p[i] = uint8_t(pic.palette6[i] << 2);
  return p;
}

// One finished file, held in memory until BuildPictures has checked the whole set.
struct OutputFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Draws one description and codes the files made from it.
bool MakeFiles(const fs::path& dir, const Job& job, const StrokeFont& font, std::vector<OutputFile>& files,
               std::string& error) {
  // Each variant is a full new run of the script with an empty picture, so nothing drawn for girl1
  // carries over into girl2.
  for (int variant = 0; variant < 3 && job.outputs[variant]; ++variant) {
    ScriptPicture pic;
    if (!Render(dir, job, font, {{"variant", variant}, {"frame", 0}}, pic, error)) return false;
    std::string name = job.outputs[variant];
    // The title is the one job 320 pixels wide, so the width alone selects the planar format and
    // its own colour check.
    if (job.width == 320) {
      if (!CheckTitle(pic, error)) return false;
      files.push_back({name, EncodePlm(pic.image, pic.palette6)});
      continue;
    }
    if (!CheckSixteen(job, pic, error)) return false;
    std::vector<uint8_t> bytes = EncodePdt(pic.image, Palette8(pic));
    // The reader stops at its limit, so a longer file would lose the end of the picture. Such a
    // picture is refused here instead of being cut.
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
      // Frames 1 and 2 become org2.txm and org3.txm. Drawing can be limited to the sprite's area
      // because EncodeSprite reads no pixel outside it.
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

// Nothing is written before the jobs and the colour check have passed, so a bad description leaves
// the files of an earlier build alone. A failure while writing can still leave a part of the new
// set on disk.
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
  // The first three bytes of a PDT file are red, green and blue of colour 0. girl1 is compared
  // with itself first, which passes. The pointer stays valid because `files` no longer grows at
  // this point.
  for (const OutputFile& f : files) {
    bool shares = f.name.rfind("girl", 0) == 0 || f.name == "drumpic.PDT";
    if (!shares) continue;
    if (!girl1) girl1 = &f;
    if (!std::equal(f.bytes.begin(), f.bytes.begin() + 3, girl1->bytes.begin())) {
      error = f.name + ": colour 0 must be girl1's, which stays on screen through the drum scene";
      return false;
    }
  }
  // The overload with an error code is used because the exceptions of the filesystem library would
  // not be caught here. A folder that exists already is no error.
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

// One colour index per pixel with a palette of 6-bit levels. Entries that a loader does not set
// stay black.
struct Decoded {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::array<uint8_t, 768> dac{};
};

// Decodes as the show's reader does: runs across plane lines, the first
// 65,521 coded bytes only.
Decoded DecodePdt(const std::vector<uint8_t>& file, int height) {
  // A file shorter than the header gives a picture of colour 0 with a black palette; a line length
  // of 0 gives colour 0 with the file's palette.
  Decoded d;
  d.width = 640, d.height = height;
  d.pixels.assign(size_t(640) * height, 0);
  if (file.size() < 112) return d;
  for (int i = 0; i < 48; ++i) d.dac[size_t(i)] = uint8_t(file[size_t(i)] >> 2);
  int L = file[50];
  if (L == 0) return d;
  // Each plane has 64 KB of its own, and the offset is masked to 16 bits, so even data that runs
  // past the picture stays within its plane.
  std::vector<uint8_t> planes(size_t(4) * 65536, 0);
  size_t offset = 0, plane = 0, linePos = 0, run = 0;
  size_t end = std::min(file.size(), size_t(kPdtHeaderBytes + kPdtMaxCodedBytes));
  // With L = 80 the first 80 bytes fill plane 0 at offsets 0..79, then the offset steps back to 0
  // for plane 1. After plane 3 it stays at 80, the start of the next picture line.
  auto put = [&](uint8_t b) {
    planes[plane * 65536 + (offset & 0xFFFF)] = b;
    ++offset;
    if (++linePos == size_t(L)) {
      linePos = 0;
      if (++plane < 4) offset -= size_t(L);
      else plane = 0;
    }
  };
  // The byte after a marker is taken as the value whatever it is, which lets values from C0h up be
  // coded at all. C5h FFh writes FFh five times; a marker of C0h has length 0 and writes nothing.
  for (size_t i = 112; i < end; ++i) {
    uint8_t b = file[i];
    if (run > 0) {
      for (; run > 0; --run) put(b);
    } else if (b >= 0xC0) {
      run = b ^ 0xC0;
    } else {
      put(b);
    }
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 640; ++x) {
      size_t byte = size_t(y) * 80 + size_t(x / 8);
      uint8_t c = 0;
      for (int p = 0; p < 4; ++p) c = uint8_t(c | (((planes[size_t(p) * 65536 + byte] >> (7 - x % 8)) & 1) << p));
      d.pixels[size_t(y) * 640 + x] = c;
    }
  return d;
}

// Nearest-neighbour scaling to 640x480, the shape a 4:3 screen gives.
bool WritePreview(const fs::path& path, const Decoded& d, std::string& error) {
  std::vector<uint8_t> rgb;
  media::IndexedToRgb(d.pixels.data(), d.width, d.height, d.dac.data(), rgb);
  std::vector<uint8_t> out(size_t(640) * 480 * 3);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      // Rounding down keeps the source inside the picture: for a height of 200 the last row, 479,
      // reads row 479 * 200 / 480 = 199. A 320-pixel picture shows each column twice.
      int sx = x * d.width / 640, sy = y * d.height / 480;
      std::copy_n(&rgb[(size_t(sy) * d.width + sx) * 3], 3, &out[(size_t(y) * 640 + x) * 3]);
    }
  return media::WritePng(path.string(), 640, 480, out.data(), error);
}

}  // namespace

// Skips the table's size and title checks, so a description can be looked at before it is
// finished. `source` also serves as the name in error messages.
bool RenderPictureSource(const std::string& assetsDir, const std::string& source, int variant, int frame,
                         const std::string& png, std::string& info, std::string& error) {
  fs::path dir = fs::path(assetsDir) / "pictures";
  std::string fontText, text;
  StrokeFont font;
  if (!ReadHostText((dir / "font.txt").string(), fontText, error) || !ParseStrokeFont(fontText, font, error)) return false;
  if (!ReadHostText(source, text, error)) return false;
  ScriptPicture pic;
  if (!RunPictureScript(text, source, font, {{"variant", variant}, {"frame", frame}}, pic, error)) return false;
  Decoded d;
  d.width = pic.image.width, d.height = pic.image.height, d.pixels = pic.image.pixels, d.dac = pic.palette6;
  std::array<int, 256> counts{};
  for (uint8_t c : pic.image.pixels) ++counts[c];
  std::ostringstream s;
  s << "colours used:";
  for (int c = 0; c < 256; ++c)
    if (counts[size_t(c)]) s << ' ' << c;
  // EncodePdt takes indices 0..15 only, hence the test first. A size above the limit is merely
  // reported here, while BuildPictures refuses it.
  if (pic.paletteSize == 16 && pic.image.pixels.end() == std::find_if(pic.image.pixels.begin(), pic.image.pixels.end(), [](uint8_t c) { return c > 15; }))
    s << "\ncoded bytes: " << EncodePdt(pic.image, Palette8(pic)).size() - 112 << " of " << kPdtMaxCodedBytes;
  info = s.str();
  return WritePreview(png, d, error);
}

bool PreviewPictures(const std::string& dataDir, const std::string& pngDir, std::string& error) {
  fs::path data = fs::path(dataDir) / "data";
  fs::path out(pngDir);
  std::error_code ec;
  fs::create_directories(out, ec);
  // The heights are listed here because DecodePdt takes only the palette and the line length from
  // the header.
  const std::pair<const char*, int> pictures[] = {{"handpic", 480}, {"molvpic", 200}, {"prespic", 350},
                                                  {"girl1", 350},   {"girl2", 350},   {"girl3", 350},
                                                  {"drumpic", 350}};
  for (auto [name, height] : pictures) {
    std::vector<uint8_t> file;
    if (!ReadHostFile((data / (std::string(name) + ".PDT")).string(), file, error)) return false;
    Decoded d = DecodePdt(file, height);
    if (!WritePreview(out / (std::string(name) + ".png"), d, error)) return false;
    if (std::string(name) != "drumpic") continue;

    // The drum picture as the scene leaves it: the story typed in (glyphs set
    // planes 0..2, plane 3 stays), and each sprite frame in place.
    Decoded typed = d;
    for (int i = 0; i < kDrumTextChars && DrumText[i] != kTextEndMark; ++i) {
      uint8_t ch = static_cast<uint8_t>(DrumText[i]);
      if (ch == ' ') continue;
      int line = i / 30, column = 50 + i % 30;
      for (int r = 0; r < 8; ++r) {
        uint8_t bits = Font8x8[size_t(ch) * 8 + size_t(r)];
        for (int b = 0; b < 8; ++b) {
          // Over colour 9 a lit glyph pixel gives 15 and an unlit one 8. Spaces were skipped
          // above, so their cells keep all four planes.
          uint8_t& px = typed.pixels[size_t(line * 9 + r) * 640 + size_t(column * 8 + b)];
          px = uint8_t((px & 8) | (((bits >> (7 - b)) & 1) ? 7 : 0));
        }
      }
    }
    if (!WritePreview(out / "drumpic-text.png", typed, error)) return false;
    for (int frame = 1; frame <= 3; ++frame) {
      std::vector<uint8_t> sprite;
      std::string name2 = "org" + std::to_string(frame) + ".txm";
      if (!ReadHostFile((data / name2).string(), sprite, error)) return false;
      // The loops below read up to byte 88 * 69 + 22 * 3 + 21 = 6159, the last one of a file of
      // the right size.
      if (sprite.size() != size_t(kSpriteFileSize)) {
        error = name2 + ": wrong size";
        return false;
      }
      Decoded f = d;
      for (int r = 0; r < kSpriteHeight; ++r)
        for (int x = 0; x < kSpriteWidth; ++x) {
          uint8_t c = 0;
          for (int p = 0; p < 4; ++p)
            c = uint8_t(c | (((sprite[size_t(88 * r + 22 * p + x / 8)] >> (7 - x % 8)) & 1) << p));
          f.pixels[size_t(kSpriteY + r) * 640 + size_t(kSpriteX + x)] = c;
        }
      if (!WritePreview(out / ("drumpic-org" + std::to_string(frame) + ".png"), f, error)) return false;
    }
  }
  std::vector<uint8_t> plm;
  if (!ReadHostFile((data / "fondrik.plm").string(), plm, error)) return false;
  // 64,768 is four planes of 16,000 bytes plus 768 palette bytes; anything after that is ignored.
  if (plm.size() < 64768) {
    error = "fondrik.plm: too short";
    return false;
  }
  Decoded t;
  t.width = 320, t.height = 200;
  t.pixels.resize(64000);
  // Neighbouring pixels lie in different planes: pixel 5 of row 2 is byte 2 * 80 + 1 = 161 of
  // plane 1.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) t.pixels[size_t(y) * 320 + x] = plm[size_t(x % 4) * 16000 + size_t(y) * 80 + size_t(x / 4)];
  std::copy_n(plm.begin() + 64000, 768, t.dac.begin());
  if (!WritePreview(out / "fondrik.png", t, error)) return false;

  // The fire over the picture after some of its 360 passes, as the intro
  // runs it: field f reads plane f and writes planes f and f + 2.
  std::vector<uint8_t> planes(plm.begin(), plm.begin() + 64000);
  const FireColourLevels fire = FireColours();
  std::copy(fire.begin(), fire.end(), t.dac.begin());
  // Each step runs both fields, so 180 steps make the 360 passes.
  for (int c = 0; c < 180; ++c) {
    for (size_t f = 0; f < 2; ++f) {
      uint8_t* read = &planes[f * 16000];
      uint8_t* other = &planes[(f + 2) * 16000];
      // The burning area starts with rows 1..20 and grows by a row per step until it reaches row
      // 175 at c = 155. From then on o + 1 touches the first byte of row 176, which CheckTitle
      // wants black.
      size_t rows = size_t(std::min(20 + c, 175));
      for (size_t o = 80; o < 80 + 80 * rows; ++o) {
        // The row above gets the mean of the two neighbours less one: 40 and 42 give 40. A sum of
        // 0 or 1 gives -1 and writes nothing. The pass works in place from left to right, so
        // read[o - 1] has already been changed by this pass; another order would give another
        // fire.
        int spread = ((read[o - 1] + read[o + 1]) & 0xFF) / 2 - 1;
        if (spread >= 0) read[o - 80] = other[o - 80] = uint8_t(spread);
        // A burning byte loses one level per pass. Zero wraps to 255, fails the test and so stays
        // zero.
        int decay = (read[o] - 1) & 0xFF;
        if (decay < 128) read[o] = other[o] = uint8_t(decay);
      }
    }
    // Snapshots after 60, 180 and 360 passes; the pass count is part of the file name.
    if (c == 29 || c == 89 || c == 179) {
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
          t.pixels[size_t(y) * 320 + x] = planes[size_t(x % 4) * 16000 + size_t(y) * 80 + size_t(x / 4)];
      if (!WritePreview(out / ("fondrik-fire" + std::to_string(2 * (c + 1)) + ".png"), t, error)) return false;
    }
  }
  return true;
}

}  // namespace recipe
