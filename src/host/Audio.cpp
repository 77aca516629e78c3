/*
 * Handles interleaved 16-bit stereo: cuts a block to a start time, changes its sample rate and
 * writes it to a WAV file. Resampler keeps its window and position between calls, so a stream may
 * arrive in blocks of any size. WavWriter writes a header for zero frames at Open, appends the
 * samples, and puts the real length in at Close, so the header is right only after Close.
 */
#include "host/Audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {

namespace {
// Hermite can overshoot its inputs: 0, 32767, 32767, 0 at t = 0.5 gives about 36863, which is held
// to 32767.
int16_t Clamp16(float v) {
  long r = std::lround(v);
  return static_cast<int16_t>(std::clamp(r, -32768L, 32767L));
}
float Hermite(float y0, float y1, float y2, float y3, float t) {
  float c1 = 0.5f * (y2 - y0);
  float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
  float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
  return ((c3 * t + c2) * t + c1) * t + y1;
}
}  // namespace

bool TrimBefore(pc::Time from, pc::Time& start, int rate, const int16_t*& samples, size_t& frames) {
  pc::Time end = start + pc::CountToTime(static_cast<int64_t>(frames), rate);
  if (end <= from) return false;
  if (start < from) {
    // Picoseconds times the rate would pass 64 bits after about 192 s at 48,000 Hz, hence the 128.
    // A lead of 10 ms at that rate skips 480 frames, so samples moves on by 960 values.
    auto skip = static_cast<size_t>(static_cast<pc::Int128>(from - start) * rate / pc::kPicosPerSecond);
    skip = std::min(skip, frames);
    samples += 2 * skip;
    frames -= skip;
    start = from;
  }
  return frames > 0;
}

void Resampler::Push(int inRate, const int16_t* samples, size_t frames, std::vector<int16_t>& out) {
  double step = static_cast<double>(inRate) / outRate_;
  for (size_t i = 0; i < frames; ++i) {
    // Shift the new input frame into the window.
    std::memmove(hist_[0], hist_[1], sizeof(float) * 6);
    hist_[3][0] = samples[2 * i];
    hist_[3][1] = samples[2 * i + 1];
    if (!primed_) {
      // Three frames are needed before any output: the first interval then runs from the first
      // input frame, now in hist_[1], to the second, with the third as its outer neighbour.
      if (++primeCount_ < 3) continue;
      primed_ = true;
    }
    // Emit every output sample that falls between hist_[1] and hist_[2].
    while (frac_ < 1.0) {
      auto t = static_cast<float>(frac_);
      for (int c = 0; c < 2; ++c)
        out.push_back(Clamp16(Hermite(hist_[0][c], hist_[1][c], hist_[2][c], hist_[3][c], t)));
      // From 41,160 to 48,000 Hz the step is 0.8575: starting at 0, outputs fall at 0 and 0.8575,
      // then 1.715 ends the loop and 0.715 is carried into the next input frame.
      frac_ += step;
    }
    frac_ -= 1.0;
  }
}

bool WavWriter::Open(const std::string& path, int rate, std::string& error) {
  Close();
  f_ = std::fopen(path.c_str(), "wb");
  if (f_ == nullptr) {
    error = "cannot write " + path;
    return false;
  }
  rate_ = rate;
  frames_ = 0;
  WriteHeader();
  return true;
}

void WavWriter::WriteHeader() {
  auto put32 = [](uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto put16 = [](uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  };
  uint8_t h[44];
  uint64_t bytes = frames_ * 4;
  // Capped so that 36 + data still fits the 32-bit size field at the front of the header.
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
  std::fseek(f_, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, f_);
  // Back to the end, so that Write appends instead of overwriting what follows the header.
  std::fseek(f_, 0, SEEK_END);
}

void WavWriter::Write(const int16_t* samples, size_t frames) {
  if (f_ == nullptr || frames == 0) return;
  // Little-endian on disk, whatever the host.
  uint8_t buf[4096];
  size_t done = 0;
  while (done < frames) {
    size_t n = std::min<size_t>(frames - done, sizeof buf / 4);
    for (size_t i = 0; i < n * 2; ++i) {
      auto v = static_cast<uint16_t>(samples[done * 2 + i]);
      buf[2 * i] = static_cast<uint8_t>(v);
      buf[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    std::fwrite(buf, 1, n * 4, f_);
    done += n;
  }
  frames_ += frames;
}

void WavWriter::Close() {
  if (f_ == nullptr) return;
  WriteHeader();
  std::fclose(f_);
  f_ = nullptr;
}

}  // namespace host
