/*
 * Fixed-point geometry for a posed figure: matrices with 10 fraction bits carry the pose's
 * vertices into camera space and from there onto the screen around the point (160, 100).
 * BuildSineTable has to run before the first RotateMatrix, which reads its sines. ResetMatrix,
 * RotateMatrix and TranslateMatrix build up ViewMatrix, TransformPose applies it to FigurePose and
 * fills CameraVertices, and ProjectVertices turns those into ScreenPoints. Vertices are row
 * vectors, so row 3 of the matrix holds the shift.
 */
#include <cmath>

#include "figure/Figure.h"
#include "pc/Program.h"

// 256 steps make a full turn; the 64 entries more let angle + 64 read the cosine without wrapping,
// up to 255 + 64 = 319.
std::array<int32_t, 320> SineTable;
Matrix ViewMatrix;
std::array<CameraVertex, VertexCapacity> CameraVertices;
std::array<ScreenPoint, VertexCapacity> ScreenPoints;
uint8_t ViewAngleX, ViewAngleY, ViewAngleZ;
int32_t ViewShiftY, ViewShiftZ;

namespace {

// The rotation's scratch: one axis rotation and two intermediate products.
Matrix AxisMatrix, FirstProduct, SecondProduct;

constexpr int32_t kOne = 1024;
constexpr double kAngleStep = 0.0245436926061586;  // pi / 128
constexpr int32_t kFocal = 128;
constexpr int32_t kCentreX = 160, kCentreY = 100;
constexpr int kPoseVertexLimit = FigurePoseSlots / 3;

// The full 64-bit product, shifted arithmetically (toward minus infinity)
// and cut to 32 bits.
inline int32_t Product(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} * b) >> 10); }
// Adds through uint32_t because signed overflow is undefined in C++, while unsigned sums wrap.
inline int32_t Wrap(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

void AxisRotation(uint8_t angle, int axis) {
  int32_t s = SineTable[angle];
  int32_t c = SineTable[angle + 64];
  Matrix& m = AxisMatrix;
  m = Matrix{};
  m[3][3] = kOne;
  switch (axis) {
    case 0:  // X
      m[0][0] = kOne, m[1][1] = c, m[1][2] = s, m[2][1] = -s, m[2][2] = c;
      break;
    case 1:  // Y
      m[0][0] = c, m[0][2] = -s, m[1][1] = kOne, m[2][0] = s, m[2][2] = c;
      break;
    default:  // Z
      m[0][0] = c, m[0][1] = s, m[1][0] = -s, m[1][1] = c, m[2][2] = kOne;
      break;
  }
}

}  // namespace

void BuildSineTable() {
  for (int i = 0; i < 320; ++i)
    SineTable[i] = static_cast<int32_t>(std::lround(std::sin(i * kAngleStep) * kOne));
}

void ResetMatrix() {
  ViewMatrix = Matrix{};
  for (int i = 0; i < 4; ++i) ViewMatrix[i][i] = kOne;
}

// dest must be neither left nor right, since its cells are written while both are still being
// read; RotateMatrix uses its scratch products for this reason.
void MultiplyMatrix(Matrix& dest, const Matrix& left, const Matrix& right) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      int32_t sum = 0;
      for (int k = 0; k < 4; ++k) sum = Wrap(sum, Product(left[r][k], right[k][c]));
      dest[r][c] = sum;
    }
  }
}

void RotateMatrix(uint8_t ax, uint8_t ay, uint8_t az) {
  // Y, then X, then Z: the rounding of each product depends on the order.
  AxisRotation(ay, 1);
  MultiplyMatrix(FirstProduct, ViewMatrix, AxisMatrix);
  AxisRotation(ax, 0);
  MultiplyMatrix(SecondProduct, FirstProduct, AxisMatrix);
  AxisRotation(az, 2);
  MultiplyMatrix(ViewMatrix, SecondProduct, AxisMatrix);
}

// Adds to the shift row directly, so after a rotation the move is along the camera's axes. tx = 5
// adds 5 * 1024 = 5120, which TransformPose shifts back to 5.
void TranslateMatrix(int32_t tx, int32_t ty, int32_t tz) {
  auto shifted = [](int32_t t) { return static_cast<int32_t>(static_cast<uint32_t>(t) << 10); };
  ViewMatrix[3][0] = Wrap(ViewMatrix[3][0], shifted(tx));
  ViewMatrix[3][1] = Wrap(ViewMatrix[3][1], shifted(ty));
  ViewMatrix[3][2] = Wrap(ViewMatrix[3][2], shifted(tz));
}

void TransformPose() {
  const Matrix& m = ViewMatrix;
  int32_t t0 = m[3][0] >> 10, t1 = m[3][1] >> 10, t2 = m[3][2] >> 10;
  int i = 0;
  // Bounded by the pose's slots as well as by its marker.
  for (; i < kPoseVertexLimit && FigurePose[3 * i] != PoseEndMarker; ++i) {
    int32_t x = FigurePose[3 * i], y = FigurePose[3 * i + 1], z = FigurePose[3 * i + 2];
    CameraVertex& v = CameraVertices[i];
    v.x = Wrap(Wrap(Wrap(Product(x, m[0][0]), Product(y, m[1][0])), Product(z, m[2][0])), t0);
    v.y = Wrap(Wrap(Wrap(Product(x, m[0][1]), Product(y, m[1][1])), Product(z, m[2][1])), t1);
    v.z = Wrap(Wrap(Wrap(Product(x, m[0][2]), Product(y, m[1][2])), Product(z, m[2][2])), t2);
  }
  // Ends the list for ProjectVertices, which stops at this x; a pose without vertices puts the
  // marker in slot 0.
  CameraVertices[i].x = PoseEndMarker;
}

void ProjectVertices() {
  for (int i = 0; i < VertexCapacity && CameraVertices[i].x != PoseEndMarker; ++i) {
    const CameraVertex& v = CameraVertices[i];
    if (v.z <= 0) continue;  // behind the viewer: the point keeps its old value
    // With x = 50 and z = 256: 50 * 128 / 256 = 25, plus 160 gives column 185. The product is 64
    // bits wide so that x * 128 cannot overflow.
    int32_t qx = pc::Divide<int32_t>(int64_t{v.x} * kFocal, v.z);
    int32_t qy = pc::Divide<int32_t>(int64_t{v.y} * kFocal, v.z);
    ScreenPoints[i].sx = static_cast<int16_t>(static_cast<uint32_t>(Wrap(qx, kCentreX)) & 0xFFFF);
    ScreenPoints[i].sy = static_cast<int16_t>(static_cast<uint32_t>(Wrap(qy, kCentreY)) & 0xFFFF);
  }
}
