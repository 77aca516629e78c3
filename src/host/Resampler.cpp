/*
 * Cuts the head off a chunk that begins too early and, in builds without libsoxr, changes the
 * stream's rate by cubic interpolation. Push keeps its four-frame window and fractional position
 * between calls, so chunks join without a seam even when the rate changes.
 */
#include "host/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {

bool TrimBefore(pc::Time from, pc::Time& start, int rate, const int16_t*& samples, size_t& frames) {
  pc::Time end = start + pc::CountToTime(static_cast<int64_t>(frames), rate);
  if (end <= from) return false;
  if (start < from) {
    // The product needs 128 bits: at 48000 Hz it outgrows 64 after about 192 seconds. Division
    // rounds down, so a frame straddling `from` is kept.
    auto skip = static_cast<size_t>(static_cast<pc::Int128>(from - start) * rate / pc::kPicosPerSecond);
    skip = std::min(skip, frames);
    samples += 2 * skip;
    frames -= skip;
    start = from;
  }
  return frames > 0;
}

#if !TANZHAUS_SOXR
namespace {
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

void Resampler::Push(int inRate, const int16_t* samples, size_t frames, std::vector<int16_t>& out) {
  double step = static_cast<double>(inRate) / outRate_;
  for (size_t i = 0; i < frames; ++i) {
    // Shift the new input frame into the window.
    std::memmove(hist_[0], hist_[1], sizeof(float) * 6);
    hist_[3][0] = samples[2 * i];
    hist_[3][1] = samples[2 * i + 1];
    if (!primed_) {
      // The third frame puts the first into hist_[1], so output begins exactly on it, with silence
      // as its left neighbour.
      if (++primeCount_ < 3) continue;
      primed_ = true;
    }
    // Emit every output sample that falls between hist_[1] and hist_[2].
    while (frac_ < 1.0) {
      auto t = static_cast<float>(frac_);
      for (int c = 0; c < 2; ++c)
        out.push_back(Clamp16(Hermite(hist_[0][c], hist_[1][c], hist_[2][c], hist_[3][c], t)));
      frac_ += step;
    }
    // When reducing the rate this can stay at 1 or more: a step of 2 leaves 1, and the next input
    // frame emits nothing.
    frac_ -= 1.0;
  }
}
#endif

}  // namespace host
