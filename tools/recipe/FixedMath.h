// Integer arithmetic for the instrument synthesiser. Everything the recipe
// computes goes through these functions, so that a tune builds to the same bytes
// on every machine: no libm, no floating point whose rounding or contraction
// could differ between compilers and processors.
#pragma once

#include <cstdint>

#include "pc/Types.h"

namespace recipe::fx {

using pc::Int128;
__extension__ typedef unsigned __int128 UInt128;

constexpr int kQ30Bits = 30;
constexpr int64_t kQ30 = int64_t{1} << 30;  // 1.0 for gains, levels and coefficients
constexpr int64_t kQ24 = int64_t{1} << 24;  // 1.0 for signals, semitones and octaves
constexpr int64_t kMicro = 1'000'000;       // parameters are read as exact millionths

// (a × b) >> shift with a 128-bit product, rounded toward minus infinity.
inline int64_t MulShift(int64_t a, int64_t b, int shift) {
  return static_cast<int64_t>((static_cast<Int128>(a) * b) >> shift);
}
inline int64_t MulQ30(int64_t a, int64_t b) { return MulShift(a, b, kQ30Bits); }
// a × b / c with a 128-bit product, truncated toward zero; c must not be 0.
inline int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
  return static_cast<int64_t>(static_cast<Int128>(a) * b / c);
}
inline int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// sin(2π × phase / 2^32) in Q30, from a table with linear interpolation.
int64_t Sin30(uint32_t phase);
inline int64_t Cos30(uint32_t phase) { return Sin30(phase + 0x40000000u); }

// 2^x for x in Q24, result in Q30; 0 below 2^-40, saturating above 2^31.
int64_t Exp2Q30(int64_t xQ24);
// e^-x for x ≥ 0 in Q24, result in Q30.
int64_t ExpNegQ30(int64_t xQ24);
// value × 2^(xQ24 / 2^24), for frequencies, cutoffs and pitch bends.
int64_t ScaleByExp2(int64_t value, int64_t xQ24);

// The per-sample factor of an exponential decay with time constant `samples`
// (e^(-1/samples), Q30); 0 samples means no decay at all (factor 1).
int64_t DecayFactorQ30(int64_t samplesQ24);

// Integer square root (floor) of v ≥ 0.
int64_t ISqrt(int64_t v);

// A small deterministic generator for noise and random phases (xorshift64*).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  // Uniform in [-1, 1) as a Q24 signal.
  int64_t Signal() { return static_cast<int64_t>(Next() >> 39) - kQ24; }

 private:
  uint64_t state_;
};

// FNV-1a, for seeds derived from instrument names.
uint64_t HashText(const char* text, uint64_t seed = 0xCBF29CE484222325ull);

}  // namespace recipe::fx
