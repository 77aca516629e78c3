#include "Sources.h"

#include <stdlib.h>

#include <system_error>
#include <vector>

#include "recipe/HostFile.h"

#ifdef TANZHAUS_BUILTIN_SOURCES
#include "BuiltinSources.h"
#endif

namespace tool {

namespace fs = std::filesystem;

namespace {

struct SourceFile {
  std::string_view path, bytes;
};

std::vector<SourceFile> Copy() {
  std::vector<SourceFile> files;
#ifdef TANZHAUS_BUILTIN_SOURCES
  for (const BuiltinSource& f : BuiltinSources()) files.push_back({f.path, f.bytes});
#endif
  return files;
}

}  // namespace

size_t BuiltinSourceCount() { return Copy().size(); }

bool WriteBuiltinSources(const fs::path& dir, std::string& error) {
  const std::vector<SourceFile> files = Copy();
  if (files.empty()) {
    error = "this program holds no copy of the sources; --assets SOURCES names a folder of them";
    return false;
  }
  for (const SourceFile& f : files) {
    const fs::path path = dir / fs::path(f.path);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
      error = "cannot create " + path.parent_path().string() + ": " + ec.message();
      return false;
    }
    if (!recipe::WriteHostFile(path.string(), f.bytes, error)) return false;
  }
  return true;
}

Sources::~Sources() {
  std::error_code ignored;
  if (!temp_.empty()) fs::remove_all(temp_, ignored);
}

bool Sources::Folder(std::string& folder, std::string& error) {
  if (given_ || !temp_.empty()) {
    folder = folder_;
    return true;
  }
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / "tanzhaus-sources-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (ec || ::mkdtemp(name.data()) == nullptr) {
    error = "cannot make a temporary folder for the sources like " + pattern;
    return false;
  }
  temp_ = name.data();
  folder_ = temp_.string();
  if (!WriteBuiltinSources(temp_, error)) return false;
  folder = folder_;
  return true;
}

}  // namespace tool
