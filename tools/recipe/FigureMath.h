// Integer geometry for the figure recipe: angles in 1/4096 of a turn, sines
// and rotation matrices with 30 fractional bits, positions with 8. Nothing
// here touches floating point, so the recipe's output is the same to the
// byte on every machine and compiler.
#pragma once

#include <cstdint>

namespace recipe::figure {

constexpr int kTurn = 4096;     // angle units in a full turn
constexpr int kOneShift = 30;   // fractional bits of sines and matrix entries
constexpr int64_t kOne = int64_t{1} << kOneShift;
constexpr int kPosShift = 8;    // fractional bits of positions during the work

// sin and cos of an angle in turn units (any integer, taken modulo a turn).
int64_t SinQ(int64_t angle);
int64_t CosQ(int64_t angle);

// Degrees (times `den`) to turn units, rounded half away from zero.
int64_t DegreesToTurn(int64_t degrees, int64_t den = 1);

// Rounded quotient, half away from zero; `d` must be positive.
int64_t RoundDiv(int64_t n, int64_t d);
// Arithmetic shift right with rounding half away from zero.
int64_t RoundShift(int64_t v, int shift);

struct Vec3 {
  int64_t x = 0, y = 0, z = 0;
  Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  bool operator==(const Vec3&) const = default;
};

inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline int64_t Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A rotation, entries with kOneShift fractional bits; applied to column vectors.
struct Mat3 {
  int64_t m[3][3] = {{kOne, 0, 0}, {0, kOne, 0}, {0, 0, kOne}};
};

Mat3 Multiply(const Mat3& a, const Mat3& b);
Vec3 Apply(const Mat3& a, const Vec3& v);
// Right-handed rotations about the axes (x right, y down, z away).
Mat3 RotX(int64_t angle);
Mat3 RotY(int64_t angle);
Mat3 RotZ(int64_t angle);

}  // namespace recipe::figure
