// The resamplers the card is heard through: libsoxr's, for the window and
// every file, and the Hermite one of a build without libsoxr. The output lasts
// as long as the input and keeps its times; beside a sine there is nothing
// (libsoxr's, near the card's Nyquist frequency too) or little (Hermite's).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

#include "host/Resampler.h"
#include "media/Resampler.h"

namespace {

// A sine through the resampler: its frequency, as a bin of the spectrum
// below, its own level after the resampler at least, and the loudest other
// bin at most, in dB against full scale.
struct SineCase {
  size_t bin;
  double ownDb;
  double restDb;
};

// What each resampler must keep of a sine at the card's rate (41,160 Hz) at
// 48 kHz. The frequencies are whole bins of a 32,768 point spectrum at 48 kHz,
// so that they leak into no other bin: 1 kHz and 19 kHz, kept whole by
// libsoxr, and 20 kHz, where its filter's edge takes them down; the card's
// Nyquist frequency (20,580 Hz) mirrors their images to 40,160 Hz (7,840 Hz
// at 48 kHz), 22,160 and 21,160 Hz. The Hermite curve keeps the low sines
// and takes their images down less.
template <class R>
struct Expected;
template <>
struct Expected<media::Resampler> {
  static std::vector<SineCase> Sines() { return {{683, -6.3, -90}, {12971, -6.3, -90}, {13653, -40, -90}}; }
};
template <>
struct Expected<host::HermiteResampler> {
  static std::vector<SineCase> Sines() { return {{683, -6.3, -90}, {2731, -6.3, -55}}; }
};

template <class R>
class Resampler : public testing::Test {};
using Resamplers = testing::Types<media::Resampler, host::HermiteResampler>;
struct ResamplerName {
  template <class R>
  static std::string GetName(int) {
    return std::is_same_v<R, media::Resampler> ? "Soxr" : "Hermite";
  }
};
TYPED_TEST_SUITE(Resampler, Resamplers, ResamplerName);

// A stereo stream of `frames` frames, both channels `f(i)`.
std::vector<int16_t> Stereo(size_t frames, const std::function<double(size_t)>& f) {
  std::vector<int16_t> s(2 * frames);
  for (size_t i = 0; i < frames; ++i) s[2 * i] = s[2 * i + 1] = static_cast<int16_t>(std::lround(f(i)));
  return s;
}

// Pushes `src` at `rate` in chunks of `chunk` frames.
template <class R>
void PushAll(R& r, int rate, const std::vector<int16_t>& src, size_t chunk,
             std::vector<int16_t>& out) {
  for (size_t at = 0; at < src.size() / 2; at += chunk)
    r.Push(rate, src.data() + 2 * at, std::min(chunk, src.size() / 2 - at), out);
}

// The loudest frame of frames [from, to).
size_t Loudest(const std::vector<int16_t>& s, size_t from, size_t to) {
  size_t best = from;
  for (size_t i = from; i < to && i < s.size() / 2; ++i)
    if (std::abs(s[2 * i]) > std::abs(s[2 * best])) best = i;
  return best;
}

TYPED_TEST(Resampler, KeepsLengthAndTiming) {
  // Clicks at known frames: each comes out at its own time, whatever the
  // chunks, and the output lasts as long as the input, also across a change
  // of the card's rate (44,100 Hz, then 41,160 Hz).
  auto clicks = [](size_t at) { return [at](size_t i) { return i == at ? 20000.0 : 0.0; }; };
  const std::vector<int16_t> first = Stereo(44100, clicks(30000)), second = Stereo(41160 * 2, clicks(50000));
  for (size_t chunk : {1u, 588u, 7000u, 100000u}) {
    SCOPED_TRACE(chunk);
    TypeParam r(48000);
    std::vector<int16_t> out;
    PushAll(r, 44100, first, chunk, out);
    PushAll(r, 41160, second, chunk, out);
    r.Finish(out);
    ASSERT_EQ(out.size() / 2, 48000u + 96000u);
    EXPECT_EQ(Loudest(out, 0, 48000), 32653u);             // 30,000 × 48,000 / 44,100 = 32,653.1
    EXPECT_EQ(Loudest(out, 48000, out.size() / 2), 48000u + 58309u);  // 50,000 × 48,000 / 41,160 = 58,309.0
  }
}

// The magnitudes of a real signal's spectrum (radix 2), in dB against a
// full-scale sine.
std::vector<double> SpectrumDb(std::vector<std::complex<double>> x) {
  const size_t n = x.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> t = 1;
      for (size_t k = 0; k < len / 2; ++k, t *= w) {
        std::complex<double> a = x[i + k], b = x[i + k + len / 2] * t;
        x[i + k] = a + b;
        x[i + k + len / 2] = a - b;
      }
    }
  }
  std::vector<double> db(n / 2);
  for (size_t k = 0; k < n / 2; ++k)
    db[k] = 20 * std::log10(std::abs(x[k]) / (32768.0 * static_cast<double>(n) / 2) + 1e-300);
  return db;
}

TYPED_TEST(Resampler, KeepsASineAndLittleBesideIt) {
  constexpr size_t kPoints = 32768;
  for (SineCase c : Expected<TypeParam>::Sines()) {
    double hz = static_cast<double>(c.bin) * 48000 / kPoints;
    SCOPED_TRACE(hz);
    std::vector<int16_t> src =
        Stereo(41160 * 2, [hz](size_t i) { return 16000 * std::sin(2 * M_PI * hz * static_cast<double>(i) / 41160); });
    TypeParam r(48000);
    std::vector<int16_t> out;
    PushAll(r, 41160, src, 588, out);
    r.Finish(out);
    ASSERT_GE(out.size() / 2, 24000 + kPoints);
    std::vector<std::complex<double>> x(kPoints);
    for (size_t i = 0; i < kPoints; ++i) x[i] = out[2 * (24000 + i)];
    std::vector<double> db = SpectrumDb(x);
    double rest = -400;
    size_t worst = 0;
    for (size_t k = 1; k < db.size(); ++k)
      if (k != c.bin && db[k] > rest) rest = db[k], worst = k;
    EXPECT_GE(db[c.bin], c.ownDb);
    EXPECT_LT(rest, c.restDb) << "at " << static_cast<double>(worst) * 48000 / kPoints << " Hz";
  }
}

// The Hermite curve through a level is that level from the first output frame
// to the last, which its tail brings: the stretch's edges are held, not faded
// in from silence; short stretches keep their length too.
TEST(HermiteResampler, HoldsALevelFromItsFirstFrameToItsLast) {
  for (size_t frames : {1u, 2u, 3u, 7u, 41160u}) {
    for (size_t chunk : {1u, 3u, 588u, 100000u}) {
      SCOPED_TRACE(testing::Message() << frames << " frames in chunks of " << chunk);
      host::HermiteResampler r(48000);
      std::vector<int16_t> out;
      PushAll(r, 41160, Stereo(frames, [](size_t) { return -8000.0; }), chunk, out);
      size_t pushed = out.size() / 2;
      r.Finish(out);
      ASSERT_EQ(out.size() / 2, (frames * 48000 + 41160 / 2) / 41160);
      if (frames > 3) {
        EXPECT_LT(pushed, out.size() / 2) << "no tail";
      }
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == -8000; }));
    }
  }
}

}  // namespace
