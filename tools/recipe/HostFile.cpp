/*
 * Moves whole or bounded files between memory and the host through C stdio and turns a failure
 * into a one-line message. Both forms of ReadHostFile end in the same Read, which either refuses a
 * file over its bound or stops at the caller's limit. The error number is taken right after the
 * call that failed, because later calls, closing included, may change it.
 */
#include "recipe/HostFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "media/Printable.h"

namespace recipe {

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Reads up to `limit` bytes; true at the file's end or the limit.
bool ReadUpTo(FILE* f, size_t limit, std::vector<uint8_t>& bytes, int& hostError) {
  bytes.clear();
  // In pieces: a pipe or a device has no length to ask for first.
  constexpr size_t kPiece = 1 << 16;
  while (bytes.size() < limit) {
    const size_t at = bytes.size();
    const size_t want = std::min(kPiece, limit - at);
    bytes.resize(at + want);
    const size_t got = std::fread(bytes.data() + at, 1, want, f);
    bytes.resize(at + got);
    // A short read means either the end or a failure, and only ferror tells them apart.
    if (got < want) {
      if (std::ferror(f)) {
        hostError = errno;
        return false;
      }
      break;
    }
  }
  return true;
}

bool Read(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, size_t limit, bool whole,
          uint64_t* size) {
  // Cleared first, so that a failure which sets no errno is not reported with an older reason.
  errno = 0;
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    error = "cannot open " + Shown(path) + ": " + HostReason(errno);
    return false;
  }
  int hostError = 0;
  // One byte more than a whole file may hold tells a file that holds more.
  if (!ReadUpTo(f.get(), whole ? limit + 1 : limit, bytes, hostError)) {
    error = "cannot read " + Shown(path) + ": " + HostReason(hostError);
    return false;
  }
  if (whole && bytes.size() > limit) {
    // A refused file leaves no partial contents behind.
    bytes.clear();
    error = "cannot read " + Shown(path) + ": larger than " + std::to_string(limit >> 20) + " MB";
    return false;
  }
  if (size != nullptr) {
    *size = bytes.size();
    // Only a buffer filled to the limit can hide more bytes. Where seeking fails, as on a pipe,
    // the size stays at what was read.
    if (bytes.size() == limit && std::fseek(f.get(), 0, SEEK_END) == 0) {
      const long end = std::ftell(f.get());
      if (end > 0) *size = std::max<uint64_t>(*size, static_cast<uint64_t>(end));
    }
  }
  return true;
}

}  // namespace

std::string Shown(std::string_view text) { return media::Printable(text, 512); }

bool ReadHostFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  return Read(path, bytes, error, kLargestWholeFile, true, nullptr);
}

bool ReadHostFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, size_t limit,
                  uint64_t* size) {
  return Read(path, bytes, error, limit, false, size);
}

bool ReadHostText(const std::string& path, std::string& text, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadHostFile(path, bytes, error)) return false;
  text.assign(bytes.begin(), bytes.end());
  return true;
}

bool WriteHostFile(const std::string& path, std::string_view bytes, std::string& error) {
  errno = 0;
  File f(std::fopen(path.c_str(), "wb"));
  int hostError = errno;
  bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
  if (f != nullptr && !ok) hostError = errno;
  // Buffered bytes may reach the disk only at closing, so a full disk can show up here. Releasing
  // the pointer prevents a second close, and testing `ok` last keeps the reason of an earlier
  // failed write.
  if (f != nullptr && std::fclose(f.release()) != 0 && ok) {
    ok = false;
    hostError = errno;
  }
  if (!ok) {
    error = "cannot write " + Shown(path) + ": " + HostReason(hostError);
    return false;
  }
  return true;
}

bool WriteHostFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  return WriteHostFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                       error);
}

}  // namespace recipe
