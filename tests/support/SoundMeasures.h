// Measures of a stream of 16-bit samples that stand in for listening: the
// clicks in it, and its mean and peak over a stretch.
//
// A click is a sharp one-sample step out of an otherwise smooth waveform, as a
// voice makes that is stopped in mid-swing or starts loud without its ramp:
// a step between two neighbouring samples of at least kClickStep levels that
// is at least kClickRatio times the largest step among the kClickReach
// samples on either side. The attack of a drum, noise and a loud bass are
// not clicks: the steps around theirs are as large.
//
// The figures are those of the card's own stream, which
// `tanzhaus --record FILE.wav --card-rate` writes sample for sample.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace test {

inline constexpr int kClickStep = 1024;
inline constexpr int kClickRatio = 4;
inline constexpr size_t kClickReach = 8;

struct Click {
  size_t frame;  // the first frame after the step
  int step;      // its size, signed, in the channel where it is largest
};

// The clicks in `frames` frames of interleaved samples with `channels`
// channels; a step in several channels at once is one click.
inline std::vector<Click> FindClicks(const int16_t* samples, size_t frames, int channels) {
  std::vector<Click> clicks;
  if (frames < 2) return clicks;
  const auto at = [&](size_t frame, int c) { return int{samples[frame * static_cast<size_t>(channels) + static_cast<size_t>(c)]}; };
  for (int c = 0; c < channels; ++c) {
    // step[i] is the step from frame i to frame i + 1.
    std::vector<int> step(frames - 1);
    for (size_t i = 0; i + 1 < frames; ++i) step[i] = at(i + 1, c) - at(i, c);
    for (size_t i = 0; i < step.size(); ++i) {
      const int s = std::abs(step[i]);
      if (s < kClickStep) continue;
      int around = 0;
      const size_t from = i >= kClickReach ? i - kClickReach : 0;
      const size_t to = std::min(step.size(), i + kClickReach + 1);
      for (size_t j = from; j < to; ++j) {
        if (j != i) around = std::max(around, std::abs(step[j]));
      }
      if (s < kClickRatio * around) continue;
      auto same = std::find_if(clicks.begin(), clicks.end(), [&](const Click& k) { return k.frame == i + 1; });
      if (same == clicks.end()) {
        clicks.push_back({i + 1, step[i]});
      } else if (s > std::abs(same->step)) {
        same->step = step[i];
      }
    }
  }
  std::sort(clicks.begin(), clicks.end(), [](const Click& a, const Click& b) { return a.frame < b.frame; });
  return clicks;
}

struct Level {
  double mean = 0;  // of every sample of every channel
  int peak = 0;     // the largest magnitude
};

inline Level LevelOf(const int16_t* samples, size_t count) {
  Level l;
  int64_t sum = 0;
  for (size_t i = 0; i < count; ++i) {
    sum += samples[i];
    l.peak = std::max(l.peak, std::abs(int{samples[i]}));
  }
  if (count > 0) l.mean = static_cast<double>(sum) / static_cast<double>(count);
  return l;
}

}  // namespace test
