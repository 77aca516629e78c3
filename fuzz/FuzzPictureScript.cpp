// The picture descriptions on hostile text: the tokeniser, the expressions,
// the interpreter and the rasteriser, with the stroke font's parser on what
// follows a NUL byte (else a font of two glyphs). The limits are the tool's
// but smaller, so that an input that asks for much is refused quickly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "recipe/PictureScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string all(reinterpret_cast<const char*>(data), size);
  const size_t nul = all.find('\0');
  const std::string script = all.substr(0, nul);
  const std::string fontText =
      nul == std::string::npos ? "glyph A 6\n  0,0 3,10 6,0\n  1,4 5,4\nglyph space 4\nkern AA -1\n" : all.substr(nul + 1);
  recipe::StrokeFont font;
  std::string error;
  if (!recipe::ParseStrokeFont(fontText, "font.txt", font, error)) return 0;
  recipe::ScriptPicture out;
  recipe::ScriptLimits limits;
  limits.linesRun = 20000;
  limits.shapeTests = 4'000'000;
  const bool ok = recipe::RunPictureScript(script, "fuzz.pic", font, {{"variant", 1}, {"frame", 2}}, out, error,
                                           {0, 0, 1 << 20, 1 << 20}, limits);
  if (!ok && error.empty()) __builtin_trap();
  if (ok && out.image.pixels.size() != size_t(out.image.width) * size_t(out.image.height)) __builtin_trap();
  return 0;
}
