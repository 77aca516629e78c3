// The show's sources that the data recipe reads: the folder `--assets` names,
// or else the copy of assets/ compiled into tanzhaus-tool, so that the
// installed tool makes the show's data with no source tree at hand.
#pragma once

#include <filesystem>
#include <string>

#include "Tool.h"

namespace tool {

// How many files the copy compiled into this program holds (0 in a program
// built without one, such as the build's own tanzhaus-assets).
size_t BuiltinSourceCount();
// Writes the compiled-in copy into `dir` (made if need be), with "/" between
// folders as in assets/; false with a reason.
bool WriteBuiltinSources(const std::filesystem::path& dir, std::string& error);

// The sources of one command: takes `--assets SOURCES` out of its arguments;
// without it Folder() writes the compiled-in copy into a temporary folder of
// its own, removed again when this goes.
class Sources {
 public:
  explicit Sources(Args& args) { given_ = args.Option("--assets", folder_); }
  ~Sources();
  Sources(const Sources&) = delete;
  Sources& operator=(const Sources&) = delete;

  // The folder to read from; false with a reason.
  bool Folder(std::string& folder, std::string& error);

 private:
  bool given_ = false;
  std::string folder_;
  std::filesystem::path temp_;
};

}  // namespace tool
