// The picture writers on hostile pictures: the quantiser (to 16 colours for
// a PDT picture, to 256 for the title picture), the search for the colours'
// order that codes smallest, and the PDT writer. What the search finds never
// codes larger than the order it started from, and the file holds exactly
// the coded bytes it was counted at.
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "recipe/PdtCoding.h"
#include "recipe/PictureFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // Width, height, colours and dither, then the pixels' RGB (repeated to
  // fill the picture).
  recipe::RgbImage rgb;
  rgb.width = 1 + data[0] % 40;
  rgb.height = 1 + data[1] % 12;
  const int colours = 2 + data[2] % 15;
  const auto dither = static_cast<recipe::Dither>(data[3] % 3);
  const bool title = data[3] & 0x80;
  const uint8_t* pixels = data + 4;
  const size_t given = size - 4;
  rgb.rgb.resize(size_t(rgb.width) * size_t(rgb.height) * 3);
  for (size_t i = 0; i < rgb.rgb.size(); ++i) rgb.rgb[i] = given ? pixels[i % given] : 0;
  if (title) {
    std::array<uint8_t, 768> palette6{};
    recipe::IndexedImage image = recipe::QuantizeTo256(rgb, dither, palette6);
    for (uint8_t level : palette6)
      if (level > 63) __builtin_trap();
    if (image.pixels.size() != rgb.rgb.size() / 3) __builtin_trap();
    return 0;
  }
  recipe::QuantizedImage q = recipe::Quantize(rgb, colours, dither);
  if (q.colours.size() > size_t(colours) || q.image.pixels.size() != rgb.rgb.size() / 3) __builtin_trap();
  for (uint8_t p : q.image.pixels)
    if (p >= q.colours.size()) __builtin_trap();
  std::array<uint8_t, 48> palette8{};
  for (size_t i = 0; i < q.colours.size(); ++i)
    for (size_t k = 0; k < 3; ++k) palette8[i * 3 + k] = recipe::Level8(q.colours[i][k]);
  const recipe::PdtCodes codes = recipe::SmallestPdtCodes(q.image);
  const size_t before = recipe::PdtCodedBytes(q.image, recipe::IdentityCodes());
  const size_t after = recipe::PdtCodedBytes(q.image, codes);
  if (after > before || codes[0] != 0) __builtin_trap();
  recipe::RenamePdtColours(codes, q.image, palette8);
  std::vector<uint8_t> pdt = recipe::EncodePdt(q.image, palette8);
  if (pdt.size() != size_t(recipe::kPdtHeaderBytes) + after) __builtin_trap();
  return 0;
}
