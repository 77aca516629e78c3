#include "host/Resampler.h"

#include <algorithm>
#include <cmath>

namespace host {

bool TrimBefore(pc::Time from, pc::Time& start, int rate, const int16_t*& samples, size_t& frames) {
  pc::Time end = start + pc::CountToTime(static_cast<int64_t>(frames), rate);
  if (end <= from) return false;
  if (start < from) {
    auto skip = static_cast<size_t>(static_cast<pc::Int128>(from - start) * rate / pc::kPicosPerSecond);
    skip = std::min(skip, frames);
    samples += 2 * skip;
    frames -= skip;
    start = from;
  }
  return frames > 0;
}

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

void HermiteResampler::Push(int inRate, const int16_t* samples, size_t frames, std::vector<int16_t>& out) {
  if (frames == 0) return;
  if (inRate != inRate_) {
    Finish(out);
    inRate_ = inRate;
  }
  for (size_t i = 0; i < frames; ++i) {
    int16_t* slot = last_[inFrames_ % 4];
    slot[0] = samples[2 * i];
    slot[1] = samples[2 * i + 1];
    ++inFrames_;
    Emit(false, out);
  }
}

void HermiteResampler::Finish(std::vector<int16_t>& out) {
  if (inFrames_ > 0) Emit(true, out);
  inRate_ = 0;
  inFrames_ = outFrames_ = 0;
}

void HermiteResampler::Emit(bool end, std::vector<int16_t>& out) {
  const auto in = static_cast<uint64_t>(inRate_), rate = static_cast<uint64_t>(outRate_);
  const uint64_t due = (inFrames_ * rate + in / 2) / in;
  // The input frames around a position, the stretch's first and last held
  // beyond its edges. Those not yet emitted lie within the last four.
  auto frame = [&](uint64_t j, int d) {
    auto k = std::clamp<int64_t>(static_cast<int64_t>(j) + d, 0, static_cast<int64_t>(inFrames_) - 1);
    return last_[k % 4];
  };
  while (!end || outFrames_ < due) {
    // Output frame k lies at input position k × in / out, between input
    // frames j and j + 1; it needs frame j + 2 unless the stretch has ended.
    uint64_t at = outFrames_ * in;
    uint64_t j = at / rate;
    if (!end && j + 2 >= inFrames_) return;
    auto t = static_cast<float>(at % rate) / static_cast<float>(rate);
    const int16_t *y0 = frame(j, -1), *y1 = frame(j, 0), *y2 = frame(j, 1), *y3 = frame(j, 2);
    for (int c = 0; c < 2; ++c) out.push_back(Clamp16(Hermite(y0[c], y1[c], y2[c], y3[c], t)));
    ++outFrames_;
  }
}

}  // namespace host
