// Where the DOS drive's files come from: a directory of the host, matched
// without regard to case, or a set of files held in memory (the built-in data
// set, tests). Paths arrive already split into their DOS components.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pc {

using FileBytes = std::shared_ptr<const std::vector<uint8_t>>;

// DOS error codes that file services return.
enum DosError : uint16_t {
  kDosOk = 0,
  kDosInvalidFunction = 1,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosInvalidAccess = 12,
};

class DataSource {
 public:
  virtual ~DataSource() = default;
  // Opens the file at `path` (directories first, the file name last) and
  // returns its whole contents. Errors: file not found, path not found,
  // access denied (the name is a directory or cannot be read).
  virtual DosError Open(const std::vector<std::string>& path, FileBytes& out) = 0;
};

// Files under a directory of the host. Each component is matched against the
// directory's entries without regard to case; of several matches the one that
// sorts first wins, so the choice is repeatable.
class HostDirectory : public DataSource {
 public:
  explicit HostDirectory(std::filesystem::path root) : root_(std::move(root)) {}
  DosError Open(const std::vector<std::string>& path, FileBytes& out) override;
  const std::filesystem::path& Root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// Files held in memory, keyed by their path in lower case with "\" between
// components ("data\handpic.pdt").
class MemoryFiles : public DataSource {
 public:
  void Add(const std::string& dosPath, std::vector<uint8_t> bytes);
  void Remove(const std::string& dosPath);
  DosError Open(const std::vector<std::string>& path, FileBytes& out) override;
  const std::map<std::string, FileBytes>& Files() const { return files_; }

 private:
  std::map<std::string, FileBytes> files_;
};

std::string LowerAscii(std::string s);
// A DOS path's parts as `MemoryFiles` keys them: in lower case, joined by
// backslashes ("data\fondrik.plm").
std::string DosPathKey(const std::vector<std::string>& path);

}  // namespace pc
