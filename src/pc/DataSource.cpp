/*
 * Turns a split DOS path into an open, read-only file, taken from a host directory or from byte
 * arrays in memory, and reports failures as DOS error codes. A host path is walked one directory
 * at a time through a case-blind search, and the last name must prove a regular file both before
 * and after it is opened. Reads carry their own offset, so an open file keeps no position of its
 * own. The host search and the in-memory keys lower names with the same function, so both sources
 * match names by one rule.
 */
#include "pc/DataSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

namespace pc {

// Only A to Z change; other bytes, including those above 127, pass as they are, so the result does
// not depend on the host's locale.
std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

namespace {

namespace fs = std::filesystem;

// A file of the host, read where the program reads it.
class HostFile final : public DriveFile {
 public:
  // Takes ownership of fd, which the destructor closes. The size is the length at the time of
  // opening; Read goes by what the host delivers instead.
  HostFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~HostFile() override { ::close(fd_); }
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  uint64_t Size() const override { return size_; }

  DosError Read(uint64_t at, uint8_t* out, uint32_t count, uint32_t& got) override {
    got = 0;
    if (at > uint64_t{std::numeric_limits<off_t>::max()} - count) return kDosOk;  // past any file
    // pread may deliver less than asked, so it is repeated until count is met or it returns 0:
    // with 60 bytes left and 100 wanted, the first call gives 60, the second 0, and got is 60.
    while (got < count) {
      ssize_t n = ::pread(fd_, out + got, count - got, static_cast<off_t>(at + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return DosErrorOfHost(errno);
      if (n == 0) break;
      got += static_cast<uint32_t>(n);
    }
    return kDosOk;
  }

 private:
  int fd_;
  uint64_t size_;
};

// Shares ownership of bytes that never change, so a file that is open stays readable after its
// entry in MemoryFiles is removed or replaced.
class BytesFile final : public DriveFile {
 public:
  explicit BytesFile(FileBytes bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_->size(); }
  DosError Read(uint64_t at, uint8_t* out, uint32_t count, uint32_t& got) override {
    // The end is tested first because the unsigned difference would wrap beyond it. With 10 bytes
    // held, 5 wanted at 8 give 2, and at 10 none.
    got = at >= bytes_->size() ? 0 : static_cast<uint32_t>(std::min<uint64_t>(count, bytes_->size() - at));
    if (got > 0) std::memcpy(out, bytes_->data() + at, got);
    return kDosOk;
  }

 private:
  FileBytes bytes_;
};

// The entry of `dir` whose name equals `name` without regard to case: file
// not found when there is none, or why the directory cannot be listed.
DosError FindEntry(const fs::path& dir, const std::string& name, fs::path& found) {
  std::error_code ec;
  std::vector<std::string> matches;
  std::string want = LowerAscii(name);
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (LowerAscii(entry) == want) matches.push_back(entry);
  }
  if (ec) return ec.value() == ENOENT ? kDosFileNotFound : DosErrorOfHost(ec.value());
  if (matches.empty()) return kDosFileNotFound;
  // The host lists entries in no fixed order. Byte order puts capitals first, so README wins over
  // readme.
  std::sort(matches.begin(), matches.end());
  found = dir / matches.front();
  return kDosOk;
}

}  // namespace

DriveFilePtr FileOfBytes(FileBytes bytes) { return std::make_shared<BytesFile>(std::move(bytes)); }

DosError DosErrorOfHost(int hostError) {
  switch (hostError) {
    case ENOENT:
    case ELOOP:
    case ENAMETOOLONG: return kDosFileNotFound;
    case ENOTDIR: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    case ENOMEM: return kDosInsufficientMemory;
    case EIO: return kDosReadFault;
    default: return kDosAccessDenied;
  }
}

const char* DosErrorText(DosError e) {
  switch (e) {
    case kDosOk: return "no error";
    case kDosInvalidFunction: return "invalid function";
    case kDosFileNotFound: return "file not found";
    case kDosPathNotFound: return "path not found";
    case kDosTooManyOpenFiles: return "too many open files";
    case kDosAccessDenied: return "access denied";
    case kDosInvalidHandle: return "invalid handle";
    case kDosInsufficientMemory: return "insufficient memory";
    case kDosInvalidAccess: return "invalid access code";
    case kDosReadFault: return "read fault";
  }
  return "DOS error";
}

DosError ReadDriveFile(DataSource& drive, const std::vector<std::string>& path, size_t limit,
                       std::vector<uint8_t>& out, uint64_t* size) {
  out.clear();
  DriveFilePtr file;
  if (DosError e = drive.Open(path, file); e != kDosOk) return e;
  if (size != nullptr) *size = file->Size();
  // In pieces up to the end or the limit: the length may have changed since.
  constexpr size_t kPiece = 1 << 20;
  while (out.size() < limit) {
    const size_t at = out.size();
    const auto want = static_cast<uint32_t>(std::min(kPiece, limit - at));
    // Room for the whole piece is made before the read and cut back afterwards to what arrived. A
    // short piece does not end the loop; an empty one or the limit does.
    out.resize(at + want);
    uint32_t got = 0;
    if (DosError e = file->Read(at, out.data() + at, want, got); e != kDosOk) return e;
    out.resize(at + got);
    if (got == 0) break;
  }
  return kDosOk;
}

DosError HostDirectory::Open(const std::vector<std::string>& path, DriveFilePtr& out) {
  if (path.empty()) return kDosFileNotFound;
  fs::path at = root_;
  struct stat st {};
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    fs::path next;
    DosError e = FindEntry(at, path[i], next);
    // A directory missing on the way is a missing path; only the last component can be a missing
    // file.
    if (e == kDosFileNotFound) return kDosPathNotFound;
    if (e != kDosOk) return e;
    if (::stat(next.c_str(), &st) != 0) {
      e = DosErrorOfHost(errno);
      return e == kDosFileNotFound ? kDosPathNotFound : e;
    }
    if (!S_ISDIR(st.st_mode)) return kDosPathNotFound;
    at = next;
  }
  fs::path name;
  if (DosError e = FindEntry(at, path.back(), name); e != kDosOk) return e;
  // A pipe or a device would block or never end: DOS's drive holds no such file.
  if (::stat(name.c_str(), &st) != 0) return DosErrorOfHost(errno);
  if (S_ISDIR(st.st_mode)) return kDosAccessDenied;
  if (!S_ISREG(st.st_mode)) return kDosFileNotFound;
  // O_NONBLOCK keeps the open itself from waiting should the name have become a pipe since the
  // look.
  int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return DosErrorOfHost(errno);
  // It may have been replaced between the look and the open.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kDosFileNotFound;
  }
  out = std::make_shared<HostFile>(fd, static_cast<uint64_t>(st.st_size));
  return kDosOk;
}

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

DosError MemoryFiles::Open(const std::vector<std::string>& path, DriveFilePtr& out) {
  if (path.empty()) return kDosFileNotFound;
  const std::string key = DosPathKey(path);
  auto it = files_.find(key);
  if (it != files_.end()) {
    out = FileOfBytes(it->second);
    return kDosOk;
  }
  // Tell a missing directory from a missing file, as DOS does.
  if (path.size() > 1) {
    std::string dir = key.substr(0, key.rfind('\\') + 1);
    bool anyInDir = false;
    for (const auto& [name, bytes] : files_)
      if (name.compare(0, dir.size(), dir) == 0) anyInDir = true;
    if (!anyInDir) return kDosPathNotFound;
  }
  // A directory exists only as the front of some key, so a name that is one is found by its
  // prefix.
  for (const auto& [name, bytes] : files_)
    if (name.compare(0, key.size() + 1, key + "\\") == 0) return kDosAccessDenied;
  return kDosFileNotFound;
}

}  // namespace pc
