#include "media/Png.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>

namespace media {

void IndexedToRgb(const uint8_t* pixels, int width, int height, const uint8_t* dac,
                  std::vector<uint8_t>& rgb) {
  uint8_t lut[768];
  for (int i = 0; i < 768; ++i) lut[i] = DacLevelTo8(dac[i]);
  size_t n = size_t(width) * height;
  rgb.resize(n * 3);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* c = lut + 3 * pixels[i];
    rgb[3 * i] = c[0];
    rgb[3 * i + 1] = c[1];
    rgb[3 * i + 2] = c[2];
  }
}

namespace {
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
}  // namespace

namespace {

// libpng reports errors through a longjmp; the message is kept for the reason.
void KeepError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error != nullptr) *error = message;
  png_longjmp(png, 1);
}
void IgnoreWarning(png_structp, png_const_charp) {}

constexpr const char* kNoMemory = "out of memory";

// Writes `height` rows of `rowBytes` from `rows` with the header `setHeader`
// sets, through `png` made for writing, to what `output` sets up: a file
// (png_init_io) or memory (png_set_write_fn). `compression` is zlib's level,
// -1 for libpng's own choice. False with libpng's reason.
template <class SetHeader, class Output>
bool Encode(int height, size_t rowBytes, const uint8_t* rows, int compression, SetHeader setHeader,
            Output output, std::string& reason) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &reason, KeepError, IgnoreWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    reason = kNoMemory;
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  output(png);
  if (compression >= 0) png_set_compression_level(png, compression);
  setHeader(png, info);
  png_write_info(png, info);
  png_set_packing(png);
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rows + size_t(y) * rowBytes));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

template <class SetHeader>
bool Write(const std::string& path, int height, size_t rowBytes, const uint8_t* rows, SetHeader setHeader,
           std::string& error) {
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
  if (!f) {
    error = "cannot write " + path;
    return false;
  }
  std::string reason;
  bool encoded = Encode(height, rowBytes, rows, -1, setHeader, [&](png_structp png) { png_init_io(png, f.get()); },
                        reason);
  if (!encoded && reason == kNoMemory) {
    error = "out of memory writing " + path;
    return false;
  }
  if (!encoded || std::fflush(f.get()) != 0 || std::ferror(f.get())) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

void AppendBytes(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  try {
    out->insert(out->end(), data, data + n);
  } catch (const std::bad_alloc&) {
    png_error(png, kNoMemory);  // no exception through libpng's frames
  }
}
void NoFlush(png_structp) {}

// The palette's entries, checked: false with a reason for a picture that is none.
bool PaletteOf(const IndexedPicture& p, std::vector<png_color>& colours, std::string& error) {
  const size_t entries = p.palette.size() / 3;
  if (entries < 1 || entries > 256 || p.indices.size() != size_t(p.width) * size_t(p.height)) {
    error = "not a picture of palette indices";
    return false;
  }
  colours.resize(entries);
  for (size_t i = 0; i < entries; ++i)
    colours[i] = png_color{p.palette[3 * i], p.palette[3 * i + 1], p.palette[3 * i + 2]};
  return true;
}

auto IndexedHeader(const IndexedPicture& p, const std::vector<png_color>& colours) {
  return [&p, &colours](png_structp png, png_infop info) {
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height),
                 colours.size() <= 16 ? 4 : 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  };
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, const uint8_t* rgb,
              std::string& error) {
  return Write(
      path, height, size_t(width) * 3, rgb,
      [&](png_structp png, png_infop info) {
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      },
      error);
}

bool WriteIndexedPng(const std::string& path, const IndexedPicture& p, std::string& error) {
  std::vector<png_color> colours;
  if (!PaletteOf(p, colours, error)) {
    error = "cannot write " + path + ": " + error;
    return false;
  }
  return Write(path, p.height, size_t(p.width), p.indices.data(), IndexedHeader(p, colours), error);
}

bool EncodeIndexedPng(const IndexedPicture& p, int compression, std::vector<uint8_t>& out, std::string& error) {
  std::vector<png_color> colours;
  if (!PaletteOf(p, colours, error)) return false;
  out.clear();
  std::string reason;
  if (Encode(p.height, size_t(p.width), p.indices.data(), compression, IndexedHeader(p, colours),
             [&](png_structp png) { png_set_write_fn(png, &out, AppendBytes, NoFlush); }, reason))
    return true;
  error = reason.empty() ? "cannot encode a PNG" : reason;
  return false;
}

bool ReadIndexedPng(const std::string& path, IndexedPicture& picture, bool& indexed, std::string& error) {
  indexed = false;
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    error = "cannot read " + path;
    return false;
  }
  std::string reason;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reason, KeepError, IgnoreWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = "out of memory reading " + path;
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = "cannot read " + path + (reason.empty() ? "" : ": " + reason);
    indexed = false;
    return false;
  }
  png_init_io(png, f.get());
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_colorp colours = nullptr;
  int entries = 0;
  png_get_PLTE(png, info, &colours, &entries);
  // The show's pictures are small; a header that promises more is refused
  // before anything is allocated for it.
  if (png_get_image_width(png, info) > 16384 || png_get_image_height(png, info) > 16384) {
    error = "cannot read " + path + ": larger than 16384 pixels a side";
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  picture.width = static_cast<int>(png_get_image_width(png, info));
  picture.height = static_cast<int>(png_get_image_height(png, info));
  picture.palette.clear();
  for (int i = 0; i < entries; ++i) {
    picture.palette.push_back(colours[i].red);
    picture.palette.push_back(colours[i].green);
    picture.palette.push_back(colours[i].blue);
  }
  png_set_packing(png);  // one byte a pixel
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  picture.indices.assign(size_t(picture.width) * size_t(picture.height), 0);
  std::vector<png_bytep> rows(size_t(picture.height));
  for (int y = 0; y < picture.height; ++y) rows[size_t(y)] = picture.indices.data() + size_t(y) * picture.width;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  // An index past the palette's end has no colour.
  for (uint8_t i : picture.indices)
    if (size_t(i) * 3 >= picture.palette.size()) {
      error = "cannot read " + path + ": a pixel's index " + std::to_string(i) + " is past the palette's " +
              std::to_string(entries) + " colours";
      return false;
    }
  indexed = true;
  return true;
}

bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb,
             std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = "cannot read " + path + ": " + image.message;
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    error = "cannot read " + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace media
