// Pictures out of the machine: frames as RGB and PNG files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace media {

// DAC indices through the 6-bit DAC into 8-bit RGB.
void IndexedToRgb(const uint8_t* pixels, int width, int height, const uint8_t* dac,
                  std::vector<uint8_t>& rgb);
inline uint8_t DacLevelTo8(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Writes 8-bit RGB as PNG; false with a reason.
bool WritePng(const std::string& path, int width, int height, const uint8_t* rgb,
              std::string& error);

// A picture of palette indices with its colours (8-bit red, green, blue each).
struct IndexedPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> indices;  // one a pixel, rows top to bottom
  std::vector<uint8_t> palette;  // three bytes an entry, at most 256 entries
};
// Writes an indexed PNG with the palette in its order (4 bits a pixel for up
// to 16 colours, 8 for more); false with a reason.
bool WriteIndexedPng(const std::string& path, const IndexedPicture& picture, std::string& error);
// The same PNG's bytes into `out`, at zlib's level `compression` (0..9; -1
// libpng's own choice); false with a reason.
bool EncodeIndexedPng(const IndexedPicture& picture, int compression, std::vector<uint8_t>& out,
                      std::string& error);

// The one PNG reader. Any kind of PNG is read as 8-bit RGB in sRGB, its
// transparency composed onto black; an indexed one (colour type 3) also as
// its indices as stored and its palette in its order. A picture larger than
// kPngMaxSide a side, or one whose header promises more pixels than the
// file's bytes can hold, is refused before anything is allocated for it.
// False with a reason that names the file.
constexpr uint32_t kPngMaxSide = 16384;
struct PngPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // three bytes a pixel, rows top to bottom
  bool indexed = false;      // then also:
  std::vector<uint8_t> indices;
  std::vector<uint8_t> palette;  // three bytes an entry
};
bool ReadPngFile(const std::string& path, PngPicture& picture, std::string& error);
// The same for a PNG in memory, `name` in the reason.
bool DecodePng(const uint8_t* bytes, size_t size, const std::string& name, PngPicture& picture,
               std::string& error);

// Views of it. As 8-bit RGB:
bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb,
             std::string& error);
// An indexed PNG's indices and palette; false for another kind of PNG
// (`indexed` false then, the error empty) and for a file that cannot be read
// (with a reason).
bool ReadIndexedPng(const std::string& path, IndexedPicture& picture, bool& indexed, std::string& error);

}  // namespace media
