// The card's stereo stream resampled to a fixed output rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/Types.h"
#if TANZHAUS_SOXR
#include "media/Resampler.h"
#endif

namespace host {

// Drops the part of a chunk of the card's stream (stereo, `rate`, starting at
// `start`) that lies before `from`, where a run started later is silent;
// false when nothing of it is left.
bool TrimBefore(pc::Time from, pc::Time& start, int rate, const int16_t*& samples, size_t& frames);

#if TANZHAUS_SOXR
// libsoxr's high quality, for the window and every file.
using Resampler = media::Resampler;
#else
// Where the build has no libsoxr (the web build, whose browser resamples the
// card's stream itself and needs this only for chunks at another rate): a
// stereo 16-bit stream whose rate may change between chunks (the card's
// mixing rate follows its active voices) to `outRate`, with 4-point Hermite
// interpolation.
class Resampler {
 public:
  explicit Resampler(int outRate) : outRate_(outRate) {}
  // Appends the resampled output of `frames` input frames to `out`.
  void Push(int inRate, const int16_t* samples, size_t frames, std::vector<int16_t>& out);
  // It holds back nothing worth a frame.
  void Finish(std::vector<int16_t>&) {}
  int OutRate() const { return outRate_; }

 private:
  int outRate_;
  // The last four input frames (left, right), oldest first.
  float hist_[4][2] = {};
  // Position of the next output sample between hist_[1] and hist_[2], 0..1.
  double frac_ = 0;
  bool primed_ = false;
  int primeCount_ = 0;
};
#endif

}  // namespace host
