// The figure's texture sources on hostile text: up to ten drawings (cut at
// NUL bytes), painted in the show's order, a later one free to start from an
// earlier one. Every map drawn is square with a side the show takes, every
// map that is not drawn has a fault to say why, and all of them fit the
// show's texture buffer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "recipe/FigureModel.h"
#include "recipe/FigureRecipe.h"
#include "recipe/SourceFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace recipe::figure;
  const std::string all(reinterpret_cast<const char*>(data), size);
  recipe::SourceMemory sources("fuzz");
  size_t at = 0;
  for (int t = 0; t < kTextureCount && at <= all.size(); ++t) {
    const size_t nul = std::min(all.find('\0', at), all.size());
    sources.Set("figure/textures/" + std::string(kTextureNames[t]) + ".txt", all.substr(at, nul - at));
    at = nul + 1;
  }
  std::vector<std::vector<uint8_t>> maps;
  std::vector<std::string> errors;
  const bool ok = BuildTextures(sources, maps, errors);
  if (ok != errors.empty() || maps.size() != size_t(kTextureCount)) __builtin_trap();
  size_t total = 0, drawn = 0;
  for (const auto& map : maps) {
    const size_t n = map.size();
    if (n != 0 && n != 16 * 16 && n != 32 * 32 && n != 64 * 64 && n != 128 * 128) __builtin_trap();
    total += map.size();
    drawn += !map.empty();
  }
  if (ok && total > 65535) __builtin_trap();
  if (errors.size() < maps.size() - drawn) __builtin_trap();
  for (const std::string& e : errors)
    if (e.find("fuzz/figure/textures") == std::string::npos) __builtin_trap();
  return 0;
}
