#include "TuneRecipe.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "TuneText.h"

namespace recipe {

bool BuildTunes(const std::string& assetsDir, const std::string& outDir, std::string& error) {
  namespace fs = std::filesystem;
  for (const char* name : {"indian", "fondrik", "diving"}) {
    fs::path src = fs::path(assetsDir) / "tunes" / (std::string(name) + ".tune");
    std::vector<uint8_t> bytes;
    if (!BuildModFromFile(src.string(), bytes, error)) return false;
    fs::path dst = fs::path(outDir) / (std::string(name) + ".mod");
    std::ofstream out(dst, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      error = "cannot write " + dst.string();
      return false;
    }
  }
  return true;
}

}  // namespace recipe
