// A four-channel tune of about five minutes for the speed measurements: seven
// synthesized samples (drums, bass, lead, pad, pluck), a chord progression,
// and the effects tunes use most (slides, portamento, vibrato, volume slides,
// set volume, sample offset, retrigger, cues, breaks, tempo). Deterministic.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/ModFixture.h"

namespace benchtune {

namespace detail {

struct Lcg {
  uint32_t s = 0x2F6B1u;
  uint32_t Next() { return s = s * 1664525u + 1013904223u; }
  int Range(int n) { return static_cast<int>((uint64_t{Next()} * static_cast<uint32_t>(n)) >> 32); }
  double Noise() { return static_cast<double>(Next() >> 8) / (1 << 23) - 1.0; }
};

inline int8_t Clip(double v) {
  long r = std::lround(v * 127);
  return static_cast<int8_t>(r < -128 ? -128 : r > 127 ? 127 : r);
}

inline modfixture::Sample Make(std::vector<int8_t> data, uint8_t volume, size_t loopFrom = 0) {
  modfixture::Sample s;
  if (data.size() & 1) data.push_back(0);
  s.data = std::move(data);
  s.volume = volume;
  if (loopFrom > 0) {
    s.loopStartWords = static_cast<uint16_t>(loopFrom / 2);
    s.loopWords = static_cast<uint16_t>((s.data.size() - loopFrom) / 2);
  }
  return s;
}

// Sample rate of the synthesized samples at their base note (period 428).
constexpr double kRate = 3546895.0 / 428;
constexpr double kPi = 3.14159265358979323846;

}  // namespace detail

inline std::vector<uint8_t> MakeBenchTune() {
  using namespace detail;
  using modfixture::Cell;
  Lcg rng;
  modfixture::Mod mod;
  // 1 kick: a falling sine with a fast decay.
  {
    std::vector<int8_t> d(5000);
    double phase = 0;
    for (size_t i = 0; i < d.size(); ++i) {
      double t = static_cast<double>(i) / kRate;
      phase += 2 * kPi * (45 + 110 * std::exp(-t * 30)) / kRate;
      d[i] = Clip(std::sin(phase) * std::exp(-t * 9));
    }
    mod.samples.push_back(Make(d, 64));
  }
  // 2 snare: noise over a short tone.
  {
    std::vector<int8_t> d(4000);
    for (size_t i = 0; i < d.size(); ++i) {
      double t = static_cast<double>(i) / kRate;
      d[i] = Clip((0.7 * rng.Noise() + 0.4 * std::sin(2 * kPi * 190 * t)) * std::exp(-t * 18));
    }
    mod.samples.push_back(Make(d, 56));
  }
  // 3 hi-hat: bright noise, very short.
  {
    std::vector<int8_t> d(900);
    double last = 0;
    for (size_t i = 0; i < d.size(); ++i) {
      double n = rng.Noise();
      double t = static_cast<double>(i) / kRate;
      d[i] = Clip((n - last) * 0.5 * std::exp(-t * 60));
      last = n;
    }
    mod.samples.push_back(Make(d, 40));
  }
  // 4 bass: a filtered saw, looped over whole cycles.
  {
    const int cycle = 64;
    std::vector<int8_t> d(cycle * 40);
    for (size_t i = 0; i < d.size(); ++i) {
      double x = static_cast<double>(i % cycle) / cycle;
      double v = 0;
      for (int h = 1; h <= 6; ++h) v += std::sin(2 * kPi * h * x) / h;
      d[i] = Clip(0.55 * v);
    }
    mod.samples.push_back(Make(d, 60, cycle * 8));
  }
  // 5 lead: a pulse with a slowly moving width, looped.
  {
    const int cycle = 32;
    std::vector<int8_t> d(cycle * 128);
    for (size_t i = 0; i < d.size(); ++i) {
      double width = 0.3 + 0.2 * std::sin(2 * kPi * static_cast<double>(i) / static_cast<double>(d.size()));
      double x = static_cast<double>(i % cycle) / cycle;
      d[i] = Clip(x < width ? 0.6 : -0.6);
    }
    mod.samples.push_back(Make(d, 48, cycle * 16));
  }
  // 6 pad: detuned sines, a long loop.
  {
    std::vector<int8_t> d(8192);
    for (size_t i = 0; i < d.size(); ++i) {
      double t = static_cast<double>(i) / static_cast<double>(d.size());
      d[i] = Clip(0.35 * std::sin(2 * kPi * 64 * t) + 0.3 * std::sin(2 * kPi * 65 * t) +
                  0.2 * std::sin(2 * kPi * 128 * t));
    }
    mod.samples.push_back(Make(d, 44, 2048));
  }
  // 7 pluck: a decaying triangle with a looped tail.
  {
    const int cycle = 32;
    std::vector<int8_t> d(cycle * 96);
    for (size_t i = 0; i < d.size(); ++i) {
      double x = static_cast<double>(i % cycle) / cycle;
      double tri = x < 0.5 ? 4 * x - 1 : 3 - 4 * x;
      d[i] = Clip(tri * std::exp(-static_cast<double>(i) / 1200.0) * 0.9 + 0.02 * tri);
    }
    mod.samples.push_back(Make(d, 50, cycle * 80));
  }

  // Periods of three octaves from C-1, the tracker's table.
  const uint16_t periods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
  // A minor, F, C, G: chord roots (semitones from C) and their scales' notes.
  const int roots[4] = {9, 5, 0, 7};
  const int scale[7] = {0, 2, 3, 5, 7, 8, 10};  // natural minor from A
  const int patternCount = 16;
  for (int p = 0; p < patternCount; ++p) {
    int section = p / 4;  // intro, verse, chorus, bridge
    for (int row = 1; row <= 64; ++row) {
      int chord = roots[(row - 1) / 16];
      int beat = (row - 1) % 16;
      // Channel 1: drums.
      Cell drum;
      if (beat == 0 || beat == 8 || (section >= 2 && beat == 10)) drum = {214, 1, 0, 0};
      else if (beat == 4 || beat == 12) drum = {214, 2, 0, 0};
      else if (section >= 1 && beat % 2 == 0) drum = {214, 3, 0xC, static_cast<uint8_t>(24 + rng.Range(20))};
      if (section == 3 && beat == 14 && row > 48) drum = {214, 2, 0xE, 0x93};  // a roll
      mod.At(static_cast<size_t>(p), row, 1) = drum;
      // Channel 2: bass, the beat of the show.
      Cell bass;
      if (beat % 4 == 0) bass = {periods[chord % 12], 4, 0, 0};
      else if (beat % 4 == 2 && section >= 1) bass = {periods[(chord + 7) % 12], 4, 0xC, 40};
      else if (beat % 4 == 3) bass = {0, 0, 0xA, 0x04};
      mod.At(static_cast<size_t>(p), row, 2) = bass;
      // Channel 3: lead melody with portamento, vibrato and slides.
      Cell lead;
      if (section >= 1 && beat % 2 == 0 && rng.Range(4) != 0) {
        int degree = scale[rng.Range(7)];
        int note = 12 + (degree + 9) % 12 + (rng.Range(3) == 0 ? 12 : 0);
        uint8_t effect = 0, param = 0;
        switch (rng.Range(6)) {
          case 0: effect = 3; param = 0x08; break;
          case 1: effect = 4; param = 0x64; break;
          case 2: effect = 0xA; param = 0x02; break;
          case 3: effect = 1; param = 0x02; break;
          default: break;
        }
        lead = {periods[note < 36 ? note : 35], 5, effect, param};
      } else if (section >= 1 && beat % 2 == 1) {
        lead = {0, 0, 4, 0x43};
      }
      mod.At(static_cast<size_t>(p), row, 3) = lead;
      // Channel 4: pad chords at the bar, plucked arpeggios between.
      Cell pad;
      if (beat == 0) pad = {periods[12 + chord % 12], section == 0 ? uint8_t{6} : uint8_t{7}, 8, 0};
      else if (section != 0 && beat % 3 == 0)
        pad = {periods[12 + (chord + (beat % 2 ? 3 : 7)) % 12], 7, 9, static_cast<uint8_t>(rng.Range(4))};
      else if (beat == 15) pad = {0, 0, 0xA, 0x30};
      else pad = {0, 0, 6, 0x21};
      mod.At(static_cast<size_t>(p), row, 4) = pad;
    }
  }
  // Tempo and speed at the start; an early break now and then.
  mod.At(0, 1, 4) = {periods[12 + 9], 6, 0xF, 125};
  mod.At(0, 2, 4) = {0, 0, 0xF, 6};
  mod.At(7, 64, 1) = {0, 0, 0xD, 0};
  mod.At(11, 48, 1) = {0, 0, 0xD, 0};
  const uint8_t order[] = {0, 1, 0, 2, 4, 5, 6, 7, 4, 5, 6, 7, 8, 9, 10, 11, 8, 9, 10, 11,
                           12, 13, 14, 15, 4, 5, 6, 7, 8, 9, 10, 11, 8, 9, 10, 11, 12, 13, 3, 0};
  mod.songLength = sizeof order - 1;  // the entry at songLength plays too
  for (size_t i = 0; i < sizeof order; ++i) mod.orders[i] = order[i];
  return mod.Bytes();
}

}  // namespace benchtune
