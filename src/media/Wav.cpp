/*
 * Writes 16-bit stereo PCM to a WAV file whose length is not known at the start. Open puts down a
 * header for zero frames, Write appends samples and counts them, and Close goes back to fill in
 * the sizes. A failed write leaves ok_ false, and further writes are refused until the next Open.
 */
#include "media/Wav.h"

#include <algorithm>
#include <cstring>

namespace media {

bool WavWriter::Open(const std::string& path, int rate, std::string& error) {
  // A file still open is finished first, so that its header gets its sizes.
  Close();
  f_ = std::fopen(path.c_str(), "wb");
  if (f_ == nullptr) {
    error = "cannot write " + path;
    return false;
  }
  rate_ = rate;
  frames_ = 0;
  ok_ = WriteHeader(false);
  if (!ok_) error = "cannot write " + path;
  return ok_;
}

bool WavWriter::WriteHeader(bool rewrite) {
  auto put32 = [](uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto put16 = [](uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  };
  uint8_t h[44];
  uint64_t bytes = frames_ * 4;
  // A frame is 4 bytes. The size is capped so that 36 + data, the RIFF length, still fits in 32
  // bits.
  uint32_t data = bytes > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(bytes);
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
  if (!rewrite) return std::fwrite(h, 1, sizeof h, f_) == sizeof h;
  return std::fseek(f_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, f_) == sizeof h &&
         std::fseek(f_, 0, SEEK_END) == 0;
}

bool WavWriter::Write(const int16_t* samples, size_t frames) {
  if (f_ == nullptr || !ok_) return false;
  // Little-endian on disk, whatever the host.
  uint8_t buf[4096];
  size_t done = 0;
  while (done < frames && ok_) {
    // The buffer holds 1024 frames, so 3000 frames go out as 1024, 1024 and 952.
    size_t n = std::min<size_t>(frames - done, sizeof buf / 4);
    for (size_t i = 0; i < n * 2; ++i) {
      auto v = static_cast<uint16_t>(samples[done * 2 + i]);
      buf[2 * i] = static_cast<uint8_t>(v);
      buf[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    ok_ = std::fwrite(buf, 1, n * 4, f_) == n * 4;
    done += n;
  }
  frames_ += frames;
  return ok_;
}

bool WavWriter::Close() {
  if (f_ == nullptr) return ok_;
  bool ok = ok_ && WriteHeader(true) && std::fflush(f_) == 0;
  // fclose stands first in the expression so that the file is closed even when an earlier step
  // failed.
  ok = std::fclose(f_) == 0 && ok;
  f_ = nullptr;
  ok_ = ok;
  return ok;
}

}  // namespace media
