#include "media/Wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "media/HostReason.h"

namespace media {

namespace {

// A quarter of a second at 48 kHz between two looks at the header.
constexpr size_t kBufferBytes = 48000;
constexpr size_t kHeaderBytes = 44;

}  // namespace

bool WavWriter::Open(const std::string& path, int rate, std::string& error) {
  Close();
  ok_ = true;
  error_.clear();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error = "cannot write " + path + ": " + HostReason(errno);
    ok_ = false;
    return false;
  }
  struct stat st {};
  seekable_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  rate_ = rate;
  frames_ = written_ = 0;
  buffer_.clear();
  buffer_.reserve(kBufferBytes);
  // A stream says it goes on to its end; a file says what it holds so far.
  uint8_t h[kHeaderBytes];
  Header(h, seekable_ ? 0 : UINT64_MAX);
  if (!PutAt(h, sizeof h, -1)) {
    error = "cannot write " + path + ": " + error_;
    return false;
  }
  return true;
}

void WavWriter::Header(uint8_t (&h)[44], uint64_t dataBytes) const {
  auto put32 = [](uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto put16 = [](uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  };
  // Past 4 GB the sizes stay at the largest a RIFF file can say.
  constexpr uint64_t kLargest = (0xFFFFFFFFull - 36) / 4 * 4;
  uint32_t data = static_cast<uint32_t>(std::min(dataBytes / 4 * 4, kLargest));
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);
  put16(h + 22, 2);
  put32(h + 24, static_cast<uint32_t>(rate_));
  put32(h + 28, static_cast<uint32_t>(rate_) * 4);
  put16(h + 32, 4);
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, data);
}

bool WavWriter::Fail(int hostError) {
  if (ok_) error_ = HostReason(hostError);
  ok_ = false;
  return false;
}

bool WavWriter::PutAt(const uint8_t* data, size_t bytes, int64_t offset) {
  for (size_t done = 0; done < bytes;) {
    ssize_t n = offset < 0 ? ::write(fd_, data + done, bytes - done)
                           : ::pwrite(fd_, data + done, bytes - done, static_cast<off_t>(offset + int64_t(done)));
    if (n < 0) return Fail(errno);
    // A write that takes nothing and says no reason: the disk takes no more.
    if (n == 0) return Fail(ENOSPC);
    done += static_cast<size_t>(n);
    if (offset < 0) written_ += static_cast<size_t>(n);
    // A pipe takes a write whole unless a signal breaks it off: that ends
    // the stream, rather than a wait for a reader that may never come.
    if (!seekable_ && done < bytes) return Fail(EINTR);
  }
  return true;
}

bool WavWriter::Flush() {
  if (!buffer_.empty()) {
    PutAt(buffer_.data(), buffer_.size(), -1);
    buffer_.clear();
  }
  if (seekable_) WriteSizes();
  return ok_;
}

bool WavWriter::WriteSizes() {
  uint8_t h[kHeaderBytes];
  Header(h, written_ > kHeaderBytes ? written_ - kHeaderBytes : 0);
  return PutAt(h, sizeof h, 0);
}

bool WavWriter::Write(const int16_t* samples, size_t frames) {
  if (fd_ < 0 || !ok_) return false;
  frames_ += frames;
  // Little-endian on disk, whatever the host.
  while (frames > 0) {
    size_t at = buffer_.size();
    size_t n = std::min(frames, (kBufferBytes - at) / 4);
    buffer_.resize(at + n * 4);
    uint8_t* out = buffer_.data() + at;
    for (size_t i = 0; i < n * 2; ++i) {
      auto v = static_cast<uint16_t>(samples[i]);
      out[2 * i] = static_cast<uint8_t>(v);
      out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    samples += n * 2;
    frames -= n;
    if (buffer_.size() + 4 > kBufferBytes && !Flush()) return false;
  }
  return true;
}

bool WavWriter::Close() {
  if (fd_ < 0) return ok_;
  // After a failure the buffer is not tried again; the header still says
  // what the file holds, whole frames of it.
  if (ok_ && !buffer_.empty()) PutAt(buffer_.data(), buffer_.size(), -1);
  buffer_.clear();
  if (seekable_) {
    WriteSizes();
    // A frame cut in the middle goes.
    const uint64_t data = written_ > kHeaderBytes ? (written_ - kHeaderBytes) / 4 * 4 : 0;
    if (written_ > kHeaderBytes + data && ::ftruncate(fd_, static_cast<off_t>(kHeaderBytes + data)) != 0 && ok_)
      Fail(errno);
  }
  if (::close(fd_) != 0 && ok_) Fail(errno);
  fd_ = -1;
  return ok_;
}

}  // namespace media
