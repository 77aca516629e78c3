// WAV files: 16-bit stereo PCM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace media {

// Written as it comes. The header's sizes follow what has reached the file
// each time a buffer of sound goes out, and Close fixes them for the end,
// also after a failed write (a full disk), so that the file stays readable
// to wherever it stopped. A write that fails fails every call after it. A
// pipe or a device takes the header of a stream of unknown length.
class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter() { Close(); }
  bool Open(const std::string& path, int rate, std::string& error);
  // The rate the header gives, until Close writes it out.
  void SetRate(int rate) { rate_ = rate; }
  int Rate() const { return rate_; }
  // Interleaved stereo; false once anything written has failed.
  bool Write(const int16_t* samples, size_t frames);
  // Completes the file; false when any of it could not be written.
  bool Close();
  bool IsOpen() const { return fd_ >= 0; }
  // The frames given to Write.
  uint64_t Frames() const { return frames_; }
  // Why the file failed, as the host said it ("no space left on device"):
  // empty while it has not.
  const std::string& Error() const { return error_; }

 private:
  // Sends the buffer to the file, then the header with the sizes of what
  // the file holds.
  bool Flush();
  // `bytes` out of `data` at `offset`, as much as the host takes.
  bool PutAt(const uint8_t* data, size_t bytes, int64_t offset);
  // The header again, with the sizes of the whole frames the file holds.
  bool WriteSizes();
  bool Fail(int hostError);
  void Header(uint8_t (&h)[44], uint64_t dataBytes) const;

  int fd_ = -1;
  bool seekable_ = true;
  int rate_ = 48000;
  uint64_t frames_ = 0;
  uint64_t written_ = 0;  // bytes of sound in the file
  std::vector<uint8_t> buffer_;
  bool ok_ = true;
  std::string error_;
};

}  // namespace media
