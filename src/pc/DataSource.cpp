/*
 * Turns a DOS path, already split into components, into the whole contents of a file, either by
 * walking a host directory one component at a time or by looking up a joined key in a map. Both
 * ways fold names through the same lower-casing step, so case never matters. The bytes come back
 * behind a shared pointer, so an opened file keeps them even if its map entry is replaced or
 * removed. The output argument is set only on success.
 */
#include "pc/DataSource.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace pc {

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

namespace {

// The entry of `dir` whose name equals `name` without regard to case.
bool FindEntry(const std::filesystem::path& dir, const std::string& name,
               std::filesystem::path& found) {
  std::error_code ec;
  std::vector<std::string> matches;
  std::string want = LowerAscii(name);
  // The error_code forms do not throw, so a directory that cannot be listed ends the loop and
  // counts as having no match.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (LowerAscii(entry) == want) matches.push_back(entry);
  }
  if (matches.empty()) return false;
  // Directory order is unspecified; byte order puts "DATA" ahead of "data".
  std::sort(matches.begin(), matches.end());
  found = dir / matches.front();
  return true;
}

}  // namespace

DosError HostDirectory::Open(const std::vector<std::string>& path, FileBytes& out) {
  if (path.empty()) return kDosFileNotFound;
  std::filesystem::path at = root_;
  std::error_code ec;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    std::filesystem::path next;
    if (!FindEntry(at, path[i], next) || !std::filesystem::is_directory(next, ec))
      return kDosPathNotFound;
    at = next;
  }
  std::filesystem::path file;
  if (!FindEntry(at, path.back(), file)) return kDosFileNotFound;
  if (std::filesystem::is_directory(file, ec)) return kDosAccessDenied;
  std::ifstream in(file, std::ios::binary);
  if (!in) return kDosAccessDenied;
  auto bytes = std::make_shared<std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                      std::istreambuf_iterator<char>());
  if (in.bad()) return kDosAccessDenied;
  out = std::move(bytes);
  return kDosOk;
}

// Only case is normalised here, so the path needs backslashes and no drive letter to match the
// keys that Open builds.
void MemoryFiles::Add(const std::string& dosPath, std::vector<uint8_t> bytes) {
  files_[LowerAscii(dosPath)] = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

void MemoryFiles::Remove(const std::string& dosPath) { files_.erase(LowerAscii(dosPath)); }

std::string DosPathKey(const std::vector<std::string>& path) {
  std::string key;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i) key += '\\';
    key += LowerAscii(path[i]);
  }
  return key;
}

DosError MemoryFiles::Open(const std::vector<std::string>& path, FileBytes& out) {
  if (path.empty()) return kDosFileNotFound;
  const std::string key = DosPathKey(path);
  auto it = files_.find(key);
  if (it != files_.end()) {
    out = it->second;
    return kDosOk;
  }
  // Tell a missing directory from a missing file, as DOS does.
  if (path.size() > 1) {
    // The backslash stays in the prefix: "data\a.pdt" gives "data\", which "database\x" does not
    // match.
    std::string dir = key.substr(0, key.rfind('\\') + 1);
    bool anyInDir = false;
    for (const auto& [name, bytes] : files_)
      if (name.compare(0, dir.size(), dir) == 0) anyInDir = true;
    if (!anyInDir) return kDosPathNotFound;
  }
  for (const auto& [name, bytes] : files_)
    if (name.compare(0, key.size() + 1, key + "\\") == 0) return kDosAccessDenied;
  return kDosFileNotFound;
}

}  // namespace pc
