// Where the DOS drive's files come from: a directory of the host, matched
// without regard to case, or a set of files held in memory (the built-in data
// set, tests). Paths arrive already split into their DOS components.
#pragma once

#include <cstdint>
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
  kDosInsufficientMemory = 8,
  kDosInvalidAccess = 12,
  kDosReadFault = 30,
};

// A file the drive has open: its length, and its bytes read where the
// program reads them, so that no more of a file is taken than is asked for.
class DriveFile {
 public:
  virtual ~DriveFile() = default;
  virtual uint64_t Size() const = 0;
  // Copies up to `count` bytes from `at` on into `out`; `got` is how many
  // there were (fewer at the end). An error when the host cannot read them.
  virtual DosError Read(uint64_t at, uint8_t* out, uint32_t count, uint32_t& got) = 0;
};
using DriveFilePtr = std::shared_ptr<DriveFile>;

// A file whose bytes are held in memory.
DriveFilePtr FileOfBytes(FileBytes bytes);

class DataSource {
 public:
  virtual ~DataSource() = default;
  // Opens the file at `path` (directories first, the file name last).
  // Errors: file not found (also a name that is no plain file: a pipe or a
  // device), path not found, too many open files, access denied (the name
  // is a directory or cannot be read).
  virtual DosError Open(const std::vector<std::string>& path, DriveFilePtr& out) = 0;
};

// The first `limit` bytes at most of the file at `path` (`size`, when given,
// gets its whole length): for readers beside the show, which take a file whole.
DosError ReadDriveFile(DataSource& drive, const std::vector<std::string>& path, size_t limit,
                       std::vector<uint8_t>& out, uint64_t* size = nullptr);

// Files under a directory of the host. Each component is matched against the
// directory's entries without regard to case; of several matches the one that
// sorts first wins, so the choice is repeatable. Nothing it opens can block:
// only plain files are opened.
class HostDirectory : public DataSource {
 public:
  explicit HostDirectory(std::filesystem::path root) : root_(std::move(root)) {}
  DosError Open(const std::vector<std::string>& path, DriveFilePtr& out) override;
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
  DosError Open(const std::vector<std::string>& path, DriveFilePtr& out) override;
  const std::map<std::string, FileBytes>& Files() const { return files_; }

 private:
  std::map<std::string, FileBytes> files_;
};

// The DOS error that says why the host refused a file (an errno value).
DosError DosErrorOfHost(int hostError);
// The error in words: "file not found", "too many open files".
const char* DosErrorText(DosError e);
std::string LowerAscii(std::string s);
// A DOS path's parts as `MemoryFiles` keys them: in lower case, joined by
// backslashes ("data\fondrik.plm").
std::string DosPathKey(const std::vector<std::string>& path);

}  // namespace pc
