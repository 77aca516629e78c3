/*
 * Computes sines, exponentials, square roots and a text hash in integers alone, with 128-bit
 * intermediates where a product would outgrow 64 bits. Sines are interpolated from a table built
 * on first use. The exponentials all end in Exp2Q30, which splits off the whole power of two and
 * sums a series for the rest.
 */
#include "FixedMath.h"

#include <array>

namespace recipe::fx {
namespace {

constexpr int64_t kPiQ60 = 3622009729038561421;   // π × 2^60
constexpr int64_t kLn2Q60 = 799144290325165978;   // ln 2 × 2^60
constexpr int64_t kInvLn2Q60 = 1663314137230540311;  // 2^60 / ln 2
constexpr int kTableBits = 14;
constexpr int kTableSize = 1 << kTableBits;

// sin(x) for 0 ≤ x ≤ π/2 by its Taylor series in Q60; the terms fall fast
// enough that the sum is exact to the last bit we keep.
int64_t SinSeriesQ60(int64_t x) {
  Int128 x2 = (static_cast<Int128>(x) * x) >> 60;
  Int128 term = x;
  Int128 sum = x;
  for (int n = 1; term != 0 && n < 30; ++n) {
    term = -((term * x2) >> 60) / ((2 * n) * (2 * n + 1));
    sum += term;
  }
  return static_cast<int64_t>(sum);
}

// e^y for 0 ≤ y < 1 in Q60.
int64_t ExpSeriesQ60(int64_t y) {
  Int128 term = Int128{1} << 60;
  Int128 sum = term;
  for (int n = 1; term != 0 && n < 40; ++n) {
    term = ((term * y) >> 60) / n;
    sum += term;
  }
  return static_cast<int64_t>(sum);
}

struct SineTable {
  std::array<int32_t, kTableSize + 1> v{};
  SineTable() {
    // Only the first quarter, entries 0 to 4096, is computed; the other three are its mirror
    // images. The modulo sends index 16384 to 0, so the extra last entry is set after the loop;
    // Sin30 reads it as the right neighbour of entry 16383.
    constexpr int quarter = kTableSize / 4;
    for (int i = 0; i <= quarter; ++i) {
      // x = i/quarter × π/2
      int64_t x = static_cast<int64_t>(static_cast<Int128>(kPiQ60) * i / (2 * quarter));
      int64_t s = (SinSeriesQ60(x) + (int64_t{1} << 29)) >> 30;
      v[i] = static_cast<int32_t>(s);
      v[2 * quarter - i] = static_cast<int32_t>(s);
      v[(2 * quarter + i) % kTableSize] = static_cast<int32_t>(-s);
      v[(4 * quarter - i) % kTableSize] = static_cast<int32_t>(-s);
    }
    v[2 * quarter] = 0;
    v[0] = 0;
    v[kTableSize] = 0;
  }
};

const SineTable& Table() {
  static const SineTable table;
  return table;
}

}  // namespace

int64_t Sin30(uint32_t phase) {
  const auto& t = Table().v;
  // A full turn is 2^32: the top 14 bits pick the entry, the next 16 interpolate. Phase 0x40000000
  // gives entry 4096, the peak of 2^30.
  uint32_t i = phase >> (32 - kTableBits);
  int64_t frac = (phase >> (32 - kTableBits - 16)) & 0xFFFF;
  int64_t a = t[i];
  int64_t b = t[i + 1];
  return a + (((b - a) * frac) >> 16);
}

int64_t Exp2Q30(int64_t xQ24) {
  if (xQ24 < -(int64_t{40} << 24)) return 0;
  // Keeps k at 30 or less, so e << k stays below 2^61.
  if (xQ24 >= (int64_t{31} << 24)) xQ24 = (int64_t{31} << 24) - 1;
  // Rounding down keeps f in [0, 1) for negatives too: -1.5 gives k = -2 and f = 0.5.
  int64_t k = xQ24 >> 24;  // floor
  int64_t f = xQ24 - (k << 24);
  int64_t y = MulShift(f, kLn2Q60, 24);
  int64_t e = ExpSeriesQ60(y) >> 30;  // [1, 2) in Q30
  return k >= 0 ? (e << k) : (e >> (-k));
}

int64_t ExpNegQ30(int64_t xQ24) {
  if (xQ24 <= 0) return kQ30;
  Int128 scaled = (static_cast<Int128>(xQ24) * kInvLn2Q60) >> 60;
  // Compared while still 128 bits wide, since a huge x divided by ln 2 may not fit the cast below.
  if (scaled > (Int128{41} << 24)) return 0;
  return Exp2Q30(-static_cast<int64_t>(scaled));
}

int64_t ScaleByExp2(int64_t value, int64_t xQ24) { return MulQ30(value, Exp2Q30(xQ24)); }

int64_t DecayFactorQ30(int64_t samplesQ24) {
  if (samplesQ24 <= 0) return kQ30;
  // e^(-1/n) with 1/n in Q24.
  int64_t inv = static_cast<int64_t>((Int128{1} << 48) / samplesQ24);
  return ExpNegQ30(inv);
}

int64_t ISqrt(int64_t v) {
  if (v <= 0) return 0;
  uint64_t x = static_cast<uint64_t>(v);
  uint64_t r = 0;
  // Finds the root bit by bit from the largest power of four that fits, rounding down: 10 gives 3.
  uint64_t bit = uint64_t{1} << 62;
  while (bit > x) bit >>= 2;
  while (bit != 0) {
    if (x >= r + bit) {
      x -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return static_cast<int64_t>(r);
}

uint64_t HashText(const char* text, uint64_t seed) {
  uint64_t h = seed;
  for (const char* p = text; *p; ++p) {
    // The cast gives bytes above 127 the same hash whether char is signed or not.
    h ^= static_cast<unsigned char>(*p);
    h *= 0x100000001B3ull;
  }
  return h;
}

}  // namespace recipe::fx
