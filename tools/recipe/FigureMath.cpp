/*
 * Sines and cosines come from integer Taylor series in 128-bit arithmetic with 60 fractional bits,
 * then are rounded to 30. SinCos folds any angle into the first eighth of a turn, where
 * OctantSinCos does the work, and the Rot functions build matrices from the results. Multiply and
 * Apply sum full products first and round once per entry through RoundShift.
 */
#include "recipe/FigureMath.h"

#include "pc/Types.h"

namespace recipe::figure {

namespace {

using pc::Int128;

constexpr int kSeriesShift = 60;
// pi with 60 fractional bits.
constexpr int64_t kPiQ60 = 3622009729038561421;

Int128 MulQ60(Int128 a, Int128 b) { return (a * b) >> kSeriesShift; }

// Taylor series of sin and cos for 0 <= angle <= kTurn / 8, where they converge fast.
void OctantSinCos(int64_t angle, int64_t& s, int64_t& c) {
  const Int128 x = (Int128{angle} * kPiQ60 * 2) / kTurn;
  const Int128 x2 = MulQ60(x, x);
  Int128 term = x, sum = x;
  // Terms shrink until they fall below one unit of the 60-bit scale, and that zero ends the loop.
  for (int n = 1; term != 0; ++n) {
    term = -MulQ60(term, x2) / ((2 * n) * (2 * n + 1));
    sum += term;
  }
  Int128 cterm = Int128{1} << kSeriesShift, csum = cterm;
  for (int n = 1; cterm != 0; ++n) {
    cterm = -MulQ60(cterm, x2) / ((2 * n - 1) * (2 * n));
    csum += cterm;
  }
  const int drop = kSeriesShift - kOneShift;
  s = static_cast<int64_t>((sum + (Int128{1} << (drop - 1))) >> drop);
  c = static_cast<int64_t>((csum + (Int128{1} << (drop - 1))) >> drop);
}

void SinCos(int64_t angle, int64_t& s, int64_t& c) {
  // The remainder keeps the sign of the angle, so -1 becomes 4095 only after the addition below.
  int64_t a = angle % kTurn;
  if (a < 0) a += kTurn;
  const int64_t quarter = kTurn / 4;
  const int64_t q = a / quarter;
  const int64_t r = a % quarter;
  int64_t qs, qc;  // sin and cos of r in the first quadrant
  if (r <= quarter / 2) {
    OctantSinCos(r, qs, qc);
  } else {
    // sin(r) equals cos(quarter - r), so the outputs are passed swapped: r = 700 is computed from
    // 324.
    OctantSinCos(quarter - r, qc, qs);
  }
  switch (q) {
    case 0: s = qs; c = qc; break;
    case 1: s = qc; c = -qs; break;
    case 2: s = -qs; c = -qc; break;
    default: s = -qc; c = qs; break;
  }
}

}  // namespace

int64_t SinQ(int64_t angle) {
  int64_t s, c;
  SinCos(angle, s, c);
  return s;
}

int64_t CosQ(int64_t angle) {
  int64_t s, c;
  SinCos(angle, s, c);
  return c;
}

// Works on the magnitude and restores the sign, so -7 / 2 gives -(8 / 2) = -4.
int64_t RoundDiv(int64_t n, int64_t d) {
  const int64_t q = ((n < 0 ? -n : n) + d / 2) / d;
  return n < 0 ? -q : q;
}

// A plain shift would round down: -5 >> 2 is -2, while this gives -1.
int64_t RoundShift(int64_t v, int shift) { return RoundDiv(v, int64_t{1} << shift); }

int64_t DegreesToTurn(int64_t degrees, int64_t den) { return RoundDiv(degrees * kTurn, 360 * den); }

Mat3 Multiply(const Mat3& a, const Mat3& b) {
  Mat3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      int64_t sum = 0;
      for (int k = 0; k < 3; ++k) sum += a.m[i][k] * b.m[k][j];
      r.m[i][j] = RoundShift(sum, kOneShift);
    }
  return r;
}

Vec3 Apply(const Mat3& a, const Vec3& v) {
  const int64_t in[3] = {v.x, v.y, v.z};
  int64_t out[3];
  for (int i = 0; i < 3; ++i)
    out[i] = RoundShift(a.m[i][0] * in[0] + a.m[i][1] * in[1] + a.m[i][2] * in[2], kOneShift);
  return {out[0], out[1], out[2]};
}

// Mat3 starts as the identity, so just the four entries of the turning plane are set.
Mat3 RotX(int64_t angle) {
  const int64_t s = SinQ(angle), c = CosQ(angle);
  Mat3 r;
  r.m[1][1] = c; r.m[1][2] = -s;
  r.m[2][1] = s; r.m[2][2] = c;
  return r;
}

Mat3 RotY(int64_t angle) {
  const int64_t s = SinQ(angle), c = CosQ(angle);
  Mat3 r;
  r.m[0][0] = c; r.m[0][2] = s;
  r.m[2][0] = -s; r.m[2][2] = c;
  return r;
}

Mat3 RotZ(int64_t angle) {
  const int64_t s = SinQ(angle), c = CosQ(angle);
  Mat3 r;
  r.m[0][0] = c; r.m[0][1] = -s;
  r.m[1][0] = s; r.m[1][1] = c;
  return r;
}

}  // namespace recipe::figure
