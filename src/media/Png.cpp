#include "media/Png.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace media {

void IndexedToRgb(const uint8_t* pixels, int width, int height, const uint8_t* dac,
                  std::vector<uint8_t>& rgb) {
  uint8_t lut[768];
  // Converting the 768 levels once leaves a plain lookup for each pixel. The top two bits of a
  // level also fill the two low bits, so 63 becomes 252 | 3 = 255 and 32 becomes 128 | 2 = 130.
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

// libpng reports errors by a longjmp to the writer's own setjmp, over libpng's
// C frames only. Its message is copied into a buffer of fixed size: nothing
// is allocated on that path, where an exception must not start.
struct PngErrorText {
  char text[160] = {};
};
[[noreturn]] void KeepError(png_structp png, png_const_charp message) {
  if (auto* kept = static_cast<PngErrorText*>(png_get_error_ptr(png)))
    std::snprintf(kept->text, sizeof kept->text, "%s", message != nullptr ? message : "");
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
  PngErrorText kept;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &kept, KeepError, IgnoreWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    reason = kNoMemory;
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    reason = kept.text;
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
  bool full = false;
  try {
    out->insert(out->end(), data, data + n);
  } catch (const std::bad_alloc&) {
    full = true;
  }
  // No exception through libpng's frames, and no jump out of a handler.
  if (full) png_error(png, kNoMemory);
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

namespace {

// Deflate codes at most 258 bytes in two bits: no PNG holds more pixel data
// than about 1032 times its size. A header that promises more is a lie, told
// before the reader has allocated anything for it.
constexpr uint64_t kDeflateRatio = 1032;
constexpr uint64_t kDeflateSlack = 1 << 16;

// Reads the image `image` has begun, `available` bytes in all, named `name`
// in messages. libpng's simplified reader keeps its longjmps inside its own
// calls; nothing here is allocated before the header has been checked.
bool FinishRead(png_image& image, uint64_t available, const std::string& name, PngPicture& picture,
                std::string& error) {
  auto fail = [&](const std::string& why) {
    png_image_free(&image);
    error = "cannot read " + name + ": " + why;
    return false;
  };
  if (image.width > kPngMaxSide || image.height > kPngMaxSide)
    return fail("larger than " + std::to_string(kPngMaxSide) + " pixels a side");
  if (image.width == 0 || image.height == 0) return fail("an empty picture");
  // At least a bit a pixel.
  const uint64_t leastBytes = (uint64_t{image.width} * image.height + 7) / 8;
  if (leastBytes > available * kDeflateRatio + kDeflateSlack)
    return fail("its header promises " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                " pixels, more than its " + std::to_string(available) + " bytes can hold");

  const size_t pixels = size_t{image.width} * image.height;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.indexed = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  picture.indices.clear();
  picture.palette.clear();
  if (!picture.indexed) {
    // Transparency is composed onto black.
    image.format = PNG_FORMAT_RGB;
    picture.rgb.assign(pixels * 3, 0);
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return fail(image.message);
    png_image_free(&image);
    return true;
  }
  // The indices as stored, the palette's colours in their order (a
  // transparent entry composed onto black).
  image.format = PNG_FORMAT_RGB_COLORMAP;
  const png_color black{0, 0, 0};
  picture.indices.assign(pixels, 0);
  uint8_t colours[PNG_IMAGE_MAXIMUM_COLORMAP_COMPONENTS(PNG_FORMAT_RGB)] = {};
  if (!png_image_finish_read(&image, &black, picture.indices.data(), 0, colours)) return fail(image.message);
  const uint32_t entries = image.colormap_entries;
  png_image_free(&image);
  picture.palette.assign(colours, colours + 3 * size_t{entries});
  // An index past the palette's end has no colour.
  for (uint8_t i : picture.indices)
    if (i >= entries)
      return fail("a pixel's index " + std::to_string(i) + " is past the palette's " + std::to_string(entries) +
                  " colours");
  picture.rgb.resize(pixels * 3);
  for (size_t p = 0; p < pixels; ++p) std::copy_n(&colours[3 * size_t{picture.indices[p]}], 3, &picture.rgb[3 * p]);
  return true;
}

}  // namespace

bool DecodePng(const uint8_t* bytes, size_t size, const std::string& name, PngPicture& picture,
               std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes, size)) {
    error = "cannot read " + name + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return FinishRead(image, size, name, picture, error);
}

bool ReadPngFile(const std::string& path, PngPicture& picture, std::string& error) {
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  struct stat st {};
  if (!f || fstat(fileno(f.get()), &st) != 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "cannot read " + path + ": not a file";
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&image, f.get())) {
    error = "cannot read " + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return FinishRead(image, static_cast<uint64_t>(st.st_size), path, picture, error);
}

bool ReadIndexedPng(const std::string& path, IndexedPicture& picture, bool& indexed, std::string& error) {
  indexed = false;
  PngPicture png;
  if (!ReadPngFile(path, png, error)) return false;
  if (!png.indexed) return false;
  picture.width = png.width;
  picture.height = png.height;
  picture.indices = std::move(png.indices);
  picture.palette = std::move(png.palette);
  indexed = true;
  return true;
}

bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb, std::string& error) {
  PngPicture png;
  if (!ReadPngFile(path, png, error)) return false;
  width = png.width;
  height = png.height;
  rgb = std::move(png.rgb);
  return true;
}

}  // namespace media
