// tanzhaus-icon PICTURE.png X Y W H DIR NAME SIZE...: the program's icon in
// each SIZE, made at build time from a part of the show's own title picture.
// The part (W by H pixels from X, Y) is centred in a square, the rest of it
// transparent, and scaled by the area each pixel covers, which keeps the
// picture's hard edges at every size. Writes DIR/SIZExSIZE/apps/NAME.png,
// the layout of an icon theme.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/Png.h"

namespace {

bool ParseCount(const char* s, int max, int& out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || v < 0 || v > max) return false;
  out = static_cast<int>(v);
  return true;
}

// The part scaled into a square of `size` pixels, RGBA.
std::vector<uint8_t> Scale(const std::vector<uint8_t>& rgb, int width, int x, int y, int w, int h, int size) {
  const double side = std::max(w, h);
  const double step = side / size;  // a pixel of the icon in pixels of the picture
  const double left = x - (side - w) / 2, top = y - (side - h) / 2;
  std::vector<uint8_t> out(size_t(size) * size * 4, 0);
  for (int j = 0; j < size; ++j) {
    for (int i = 0; i < size; ++i) {
      const double x0 = left + i * step, x1 = x0 + step, y0 = top + j * step, y1 = y0 + step;
      double sum[3] = {0, 0, 0}, covered = 0;
      for (int sy = std::max(y, int(std::floor(y0))); sy < std::min(y + h, int(std::ceil(y1))); ++sy) {
        const double dy = std::min(y1, sy + 1.0) - std::max(y0, double(sy));
        for (int sx = std::max(x, int(std::floor(x0))); sx < std::min(x + w, int(std::ceil(x1))); ++sx) {
          const double a = dy * (std::min(x1, sx + 1.0) - std::max(x0, double(sx)));
          const uint8_t* p = &rgb[(size_t(sy) * width + sx) * 3];
          for (int c = 0; c < 3; ++c) sum[c] += a * p[c];
          covered += a;
        }
      }
      uint8_t* q = &out[(size_t(j) * size + i) * 4];
      if (covered <= 0) continue;
      for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>(std::lround(sum[c] / covered));
      q[3] = static_cast<uint8_t>(std::lround(std::min(1.0, covered / (step * step)) * 255));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int x, y, w, h;
  if (argc < 9 || !ParseCount(argv[2], 16384, x) || !ParseCount(argv[3], 16384, y) ||
      !ParseCount(argv[4], 16384, w) || !ParseCount(argv[5], 16384, h) || w == 0 || h == 0) {
    std::fprintf(stderr, "usage: tanzhaus-icon PICTURE.png X Y W H DIR NAME SIZE...\n");
    return 64;
  }
  int width, height;
  std::vector<uint8_t> rgb;
  std::string error;
  if (!media::ReadPng(argv[1], width, height, rgb, error)) {
    std::fprintf(stderr, "tanzhaus-icon: %s\n", error.c_str());
    return 66;
  }
  if (x + w > width || y + h > height) {
    std::fprintf(stderr, "tanzhaus-icon: %dx%d from %d,%d is not inside %s (%dx%d)\n", w, h, x, y, argv[1],
                 width, height);
    return 65;
  }
  for (int a = 8; a < argc; ++a) {
    int size;
    if (!ParseCount(argv[a], 1024, size) || size == 0) {
      std::fprintf(stderr, "tanzhaus-icon: a size is a number of pixels in 1..1024, not '%s'\n", argv[a]);
      return 64;
    }
    const std::vector<uint8_t> icon = Scale(rgb, width, x, y, w, h, size);
    const std::string side = std::to_string(size);
    const std::filesystem::path dir = std::filesystem::path(argv[6]) / (side + "x" + side) / "apps";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string file = (dir / (std::string(argv[7]) + ".png")).string();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    if (ec || !png_image_write_to_file(&image, file.c_str(), 0, icon.data(), 0, nullptr)) {
      std::fprintf(stderr, "tanzhaus-icon: cannot write %s\n", file.c_str());
      return 73;
    }
  }
  return 0;
}
