/*
 * Serves the recipe's source files from a named folder or from the compiled-in table, and can
 * write that table out to disk. Copy gathers the table for all the other functions here and comes
 * back empty when the program was built without it, which both users of the contents report as an
 * error.
 */
#include "Sources.h"

#include <system_error>
#include <vector>

#include "recipe/DataSetRecipe.h"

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

constexpr const char kNoCopy[] = "this program holds no copy of the sources; --assets SOURCES names a folder of them";

}  // namespace

size_t BuiltinSourceCount() { return Copy().size(); }

bool WriteBuiltinSources(const fs::path& dir, std::string& error) {
  const std::vector<SourceFile> copy = Copy();
  if (copy.empty()) {
    error = kNoCopy;
    return false;
  }
  std::vector<recipe::DataFile> files;
  for (const SourceFile& f : copy) files.push_back({std::string(f.path), {f.bytes.begin(), f.bytes.end()}});
  return recipe::WriteDataFiles(files, dir.string(), error);
}

recipe::SourceFiles* Sources::Open(std::string& where, std::string& error) {
  // A named folder that is missing is an error; the built-in copy never stands in for it. A failed
  // call leaves files_ null, so a later call tries again.
  if (!files_ && given_) {
    std::error_code ec;
    if (!fs::is_directory(folder_, ec)) {
      error = folder_ + " is not a directory of sources";
      return nullptr;
    }
    files_ = std::make_unique<recipe::SourceFolder>(folder_);
  } else if (!files_) {
    const std::vector<SourceFile> copy = Copy();
    if (copy.empty()) {
      error = kNoCopy;
      return nullptr;
    }
    auto memory = std::make_unique<recipe::SourceMemory>("assets");
    for (const SourceFile& f : copy) memory->Set(std::string(f.path), std::string(f.bytes));
    files_ = std::move(memory);
  }
  where = given_ ? folder_ : "the sources built into this program";
  // Sources keeps ownership, so the pointer is good only while this object lives.
  return files_.get();
}

}  // namespace tool
