// The show's sources that the data recipe reads: the folder `--assets` names,
// or else the copy of assets/ compiled into tanzhaus-tool, so that the
// installed tool makes the show's data with no source tree at hand.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "Tool.h"
#include "recipe/SourceFiles.h"

namespace tool {

// How many files the copy compiled into this program holds (0 in a program
// built without one, such as the build's own tanzhaus-assets).
size_t BuiltinSourceCount();
// Writes the compiled-in copy into `dir` (made if need be), with "/" between
// folders as in assets/; false with a reason.
bool WriteBuiltinSources(const std::filesystem::path& dir, std::string& error);

// The sources of one command: takes `--assets SOURCES` out of its arguments;
// without it, the compiled-in copy, read from memory.
class Sources {
 public:
  explicit Sources(Args& args) { given_ = args.Option("--assets", folder_); }

  // The sources to read; null with a reason. `where` names them in messages.
  recipe::SourceFiles* Open(std::string& where, std::string& error);

 private:
  bool given_ = false;
  std::string folder_;
  std::unique_ptr<recipe::SourceFiles> files_;
};

}  // namespace tool
