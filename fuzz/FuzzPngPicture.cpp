// The PNG reader meets whatever picture the tool is given: every kind of
// PNG, cut, damaged, or with a header that promises more than it holds.
#include <cstddef>
#include <cstdint>

#include "media/Png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  media::PngPicture png;
  std::string error;
  if (!media::DecodePng(data, size, "fuzz.png", png, error)) {
    if (error.rfind("cannot read fuzz.png: ", 0) != 0) __builtin_trap();
    return 0;
  }
  const size_t pixels = size_t(png.width) * size_t(png.height);
  if (png.width < 1 || png.height < 1 || uint32_t(png.width) > media::kPngMaxSide ||
      uint32_t(png.height) > media::kPngMaxSide || png.rgb.size() != 3 * pixels)
    __builtin_trap();
  if (png.indexed) {
    if (png.indices.size() != pixels || png.palette.empty() || png.palette.size() % 3 != 0) __builtin_trap();
    for (uint8_t i : png.indices)
      if (3 * size_t(i) >= png.palette.size()) __builtin_trap();
  }
  return 0;
}
