// The card's stereo stream at a fixed output rate (a sound device's, or
// 48 kHz for files), through libsoxr at its high quality: a linear-phase
// filter that keeps everything below 91 % of the input's Nyquist frequency
// and takes out the images above it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct soxr;

namespace media {

class Resampler {
 public:
  explicit Resampler(int outRate) : outRate_(outRate) {}
  ~Resampler();
  Resampler(Resampler&& other) noexcept;
  Resampler& operator=(Resampler&& other) noexcept;
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Appends the output of `frames` input frames at `inRate` to `out`. The
  // filter holds back a few milliseconds; output frame k sounds at input
  // time k / OutRate() all the same. A change of rate ends the stretch
  // before it as Finish does, so the card's mixing rate may change at will.
  void Push(int inRate, const int16_t* samples, size_t frames, std::vector<int16_t>& out);
  // Appends what the filter still holds: after it, a stretch of n input
  // frames has given n × OutRate() / its rate frames, rounded, and the
  // resampler starts afresh.
  void Finish(std::vector<int16_t>& out);
  int OutRate() const { return outRate_; }

 private:
  void Drain(const int16_t* samples, size_t frames, std::vector<int16_t>& out);
  int outRate_;
  int inRate_ = 0;
  soxr* soxr_ = nullptr;
  uint64_t inFrames_ = 0, outFrames_ = 0;  // of the stretch at inRate_
};

}  // namespace media
