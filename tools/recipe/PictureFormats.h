// The show's two picture formats from the writing side: the run-length coded
// 16-colour PDT picture and the 256-colour planar PLM picture, and the colour
// quantiser that turns a true-colour picture into their indexed form.
// Invalid arguments (sizes, indices or levels out of range) throw
// std::invalid_argument with a one-line reason.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace recipe {

// One colour index per pixel, rows top to bottom.
struct IndexedImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// 8-bit red, green, blue per pixel, rows top to bottom.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// The PDT file: a 112-byte header (16 colours of 8-bit components at offset
// 0, bytes per plane line at offset 50), then the coded plane lines.
constexpr int kPdtHeaderBytes = 112;
// The reader decodes only this many bytes of coded data.
constexpr int kPdtMaxCodedBytes = 65521;
constexpr int kPdtMaxWidth = 640;
// The PLM file: four planes of 16,000 bytes, then 256 colours of 6-bit levels.
constexpr int kPlmWidth = 320, kPlmHeight = 200;
constexpr int kPlmPlaneBytes = 16000;
constexpr int kPlmBytes = 4 * kPlmPlaneBytes + 768;

// A picture of indices 0..15, width 1..640 (lines are padded to whole bytes),
// with its 16 colours as stored in the file (the reader keeps the top 6 bits
// of each component). Picture line n is coded as its four plane lines, plane
// 0 first, each byte 8 pixels with the leftmost in the top bit; runs go on
// across plane lines, as the reader allows. The caller checks the coded size
// against kPdtMaxCodedBytes (PdtFitsReader) if the whole picture must show.
std::vector<uint8_t> EncodePdt(const IndexedImage& image, const std::array<uint8_t, 48>& palette8);
bool PdtFitsReader(const std::vector<uint8_t>& pdt);

// A 320×200 picture of indices 0..255 with its 256 colours as 6-bit levels.
std::vector<uint8_t> EncodePlm(const IndexedImage& image, const std::array<uint8_t, 768>& palette6);

// The PCX run-length coding of a byte stream: runs of up to 63 as a marker
// C0h + length and the value, single bytes below C0h as themselves.
std::vector<uint8_t> PcxEncode(const std::vector<uint8_t>& bytes);

enum class Dither {
  None,       // every pixel takes its nearest colour
  Ordered,    // an 8×8 Bayer threshold pattern
  Diffusion,  // Floyd-Steinberg error diffusion, serpentine
};

// A picture reduced to at most `maxColours` colours as 6-bit DAC levels
// (red, green, blue), ordered from dark to light so that entry 0 is the
// darkest. A picture with no more distinct colours than that (after the
// reduction to 6-bit levels) keeps them exactly and is never dithered; others
// get a median-cut palette refined by k-means.
struct QuantizedImage {
  IndexedImage image;
  std::vector<std::array<uint8_t, 3>> colours;
};
QuantizedImage Quantize(const RgbImage& picture, int maxColours, Dither dither);

// The two formats' forms of the quantiser's result.
IndexedImage QuantizeTo16(const RgbImage& picture, Dither dither, std::array<uint8_t, 48>& palette8);
IndexedImage QuantizeTo256(const RgbImage& picture, Dither dither, std::array<uint8_t, 768>& palette6);

// 8-bit component to the nearest 6-bit DAC level, and back as the DAC shows it.
uint8_t LevelOf8(uint8_t v);
inline uint8_t Level8(uint8_t level) { return static_cast<uint8_t>((level << 2) | (level >> 4)); }

}  // namespace recipe
