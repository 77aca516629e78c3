// The figure's sources on hostile text: the rig (parsed and solved), the
// dance over it, and the poses the recipe builds from both.
#include <cstddef>
#include <cstdint>
#include <string>

#include "recipe/FigureDance.h"
#include "recipe/FigureRecipe.h"
#include "recipe/FigureRig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A rig text, then (after a NUL byte) a dance text.
  std::string all(reinterpret_cast<const char*>(data), size);
  const size_t nul = all.find('\0');
  const std::string rigText = all.substr(0, nul);
  const std::string danceText = nul == std::string::npos ? "" : all.substr(nul + 1);
  using namespace recipe::figure;
  Rig rig;
  SolvedRig solved;
  Dance dance;
  std::string error;
  if (!ParseRig(rigText, "rig.txt", rig, error)) return 0;
  const bool isSolved = SolveRig(rig, solved, error);
  if (!ParseDance(danceText, "dance.txt", rig, dance, error)) return 0;
  for (size_t f = 0; f < dance.figures.size(); ++f)
    for (int key : {0, 1, 47, 94})
      if (DanceAt(dance, f, key).size() != dance.valueCount) __builtin_trap();
  if (isSolved)
    for (int key : {0, 94}) PoseAtKey(rig, solved, dance, key);
  return 0;
}
