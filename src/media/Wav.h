// WAV files: 16-bit stereo PCM.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace media {

// Written as it comes; the header's sizes are fixed up on Close. A write
// that fails (a full disk) fails every call after it.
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
  bool IsOpen() const { return f_ != nullptr; }
  uint64_t Frames() const { return frames_; }

 private:
  // At the start, or `rewrite` over the first one with the sizes.
  bool WriteHeader(bool rewrite);
  FILE* f_ = nullptr;
  int rate_ = 48000;
  uint64_t frames_ = 0;
  bool ok_ = true;
};

}  // namespace media
