// The whole folder of sources as the data set is made from it and made
// again after a change: the project's own sources, with the one the first
// byte picks (a tune, an instrument file, the rig, the dance or a texture;
// the pictures have their own target, with smaller limits) replaced by the
// rest of the input. Every fault names a source, a build without one has
// every file, and with the source given back the data set is the one it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "recipe/DataSetRecipe.h"
#include "recipe/HostFile.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
  recipe::SourceMemory sources{"assets"};
  std::vector<std::string> replaceable;
  recipe::DataSetBuilder builder;
  std::vector<recipe::DataFile> made;

  Folder() {
    const fs::path root = fs::path(TANZHAUS_SOURCE_DIR) / "assets";
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      std::string text, error;
      if (!e.is_regular_file() || !recipe::ReadHostText(e.path().string(), text, error)) continue;
      const std::string path = fs::relative(e.path(), root).generic_string();
      sources.Set(path, text);
      if (path.rfind("pictures/", 0) != 0 && path.find("README") == std::string::npos &&
          path.find("TIMELINE") == std::string::npos)
        replaceable.push_back(path);
    }
    std::sort(replaceable.begin(), replaceable.end());
    if (!builder.Update(sources).Ok()) __builtin_trap();
    made = builder.DataFiles();
  }
};

bool Same(const std::vector<recipe::DataFile>& a, const std::vector<recipe::DataFile>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].bytes != b[i].bytes) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Folder folder;
  if (size == 0) return 0;
  const std::string& path = folder.replaceable[data[0] % folder.replaceable.size()];
  std::string original, error;
  folder.sources.Read(path, original, error);
  folder.sources.Set(path, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  const recipe::BuildReport changed = folder.builder.Update(folder.sources);
  for (const std::string& e : changed.errors)
    if (e.rfind("assets/", 0) != 0 && e.find(" assets/") == std::string::npos) __builtin_trap();
  if (changed.Ok() != folder.builder.Complete()) __builtin_trap();
  folder.sources.Set(path, original);
  const recipe::BuildReport back = folder.builder.Update(folder.sources);
  if (!back.Ok() || !Same(folder.builder.DataFiles(), folder.made)) __builtin_trap();
  return 0;
}
