/*
 * Turns three tune texts into MOD files, stopping at the first failure with its reason in `error`.
 */
#include "TuneRecipe.h"

#include <filesystem>
#include <vector>

#include "TuneText.h"
#include "recipe/HostFile.h"

namespace recipe {

bool BuildTunes(const std::string& assetsDir, const std::string& outDir, std::string& error) {
  namespace fs = std::filesystem;
  for (const char* name : {"indian", "fondrik", "diving"}) {
    fs::path src = fs::path(assetsDir) / "tunes" / (std::string(name) + ".tune");
    std::vector<uint8_t> bytes;
    // Each module is complete in memory before its output is written; those written earlier stay.
    if (!BuildModFromFile(src.string(), bytes, error)) return false;
    fs::path dst = fs::path(outDir) / (std::string(name) + ".mod");
    if (!WriteHostFile(dst.string(), bytes, error)) return false;
  }
  return true;
}

}  // namespace recipe
