/*
 * Reads source files by relative path, from a host folder or from a map in memory, each putting
 * its own prefix before the path in messages.
 */
#include "recipe/SourceFiles.h"

#include <filesystem>

#include "recipe/HostFile.h"

namespace recipe {

bool SourceFolder::Read(const std::string& path, std::string& text, std::string& error) {
  return ReadHostText(Shown(path), text, error);
}

std::string SourceFolder::Shown(const std::string& path) const {
  return (std::filesystem::path(dir_) / path).generic_string();
}

bool SourceMemory::Read(const std::string& path, std::string& text, std::string& error) {
  auto it = files_.find(path);
  if (it == files_.end()) {
    // The member Shown hides the free function of that name, hence the recipe:: qualifier.
    error = "cannot open " + recipe::Shown(Shown(path)) + ": there is no such file";
    return false;
  }
  text = it->second;
  return true;
}

std::string SourceMemory::Shown(const std::string& path) const {
  return name_.empty() ? path : name_ + "/" + path;
}

}  // namespace recipe
