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

// A stereo 16-bit stream to `outRate` by 4-point Hermite interpolation: the
// card's stream where the build has no libsoxr (the web build, whose browser
// resamples the card's stream itself and needs this only for chunks at
// another rate). As the libsoxr resampler: output frame k sounds at input
// time k / OutRate(), a change of rate ends the stretch before it, and after
// Finish a stretch of n input frames has given n × OutRate() / its rate
// frames, rounded.
class HermiteResampler {
 public:
  explicit HermiteResampler(int outRate) : outRate_(outRate) {}
  // Appends the output of `frames` input frames at `inRate` to `out`: every
  // output frame whose four neighbours have come.
  void Push(int inRate, const int16_t* samples, size_t frames, std::vector<int16_t>& out);
  // Appends the rest of the stretch (the last input frame held beyond its
  // end); the resampler starts afresh.
  void Finish(std::vector<int16_t>& out);
  int OutRate() const { return outRate_; }

 private:
  // Appends the output frames due with the input so far; at the `end`, up to
  // the stretch's length.
  void Emit(bool end, std::vector<int16_t>& out);
  int outRate_;
  int inRate_ = 0;
  uint64_t inFrames_ = 0, outFrames_ = 0;  // of the stretch at inRate_
  int16_t last_[4][2] = {};                // input frame i at [i % 4]
};

#if TANZHAUS_SOXR
// libsoxr's high quality, for the window and every file.
using Resampler = media::Resampler;
#else
using Resampler = HermiteResampler;
#endif

}  // namespace host
