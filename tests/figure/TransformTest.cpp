/*
 * Checks the figure's fixed-point pipeline, in which 1024 stands for one: sine table, view matrix,
 * pose to camera vertices, camera vertices to screen points. The stages hand their results on
 * through globals, so a test first fills the ones it reads. The table must exist before a
 * rotation, and the matrix before a pose is transformed. Vertex lists have no count; an x equal to
 * PoseEndMarker ends them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/FigureMachine.h"

static std::ostream& operator<<(std::ostream& o, const CameraVertex& v) {
  return o << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

namespace {

// A pose of the given vertices, ended by the marker.
void SetPose(const std::vector<CameraVertex>& vertices) {
  // Filling the whole array first leaves a marker right behind the last vertex, and also drops
  // what a longer pose of an earlier test left there.
  std::fill(std::begin(FigurePose), std::end(FigurePose), PoseEndMarker);
  int i = 0;
  for (const CameraVertex& v : vertices) {
    FigurePose[i++] = v.x;
    FigurePose[i++] = v.y;
    FigurePose[i++] = v.z;
  }
}

// The shift comes after the rotation, so it moves along the camera's axes and is not turned
// itself.
void View(uint8_t ax, uint8_t ay, uint8_t az, int32_t shiftY, int32_t shiftZ) {
  BuildSineTable();
  ResetMatrix();
  RotateMatrix(ax, ay, az);
  TranslateMatrix(0, shiftY, shiftZ);
}


TEST(SineTable, HoldsTheRoundedSineOfTurnsOf256Steps) {
  BuildSineTable();
  struct Case {
    int i, value;
  } cases[] = {{0, 0}, {1, 25}, {32, 724}, {64, 1024}, {128, 0}, {160, -724}, {192, -1024}, {255, -25}};
  for (const Case& c : cases) EXPECT_EQ(SineTable[c.i], c.value) << "entry " << c.i;
  // The first quarter turn is repeated, so an index of up to 255 + 64 needs no wrapping.
  for (int i = 256; i < 320; ++i) EXPECT_EQ(SineTable[i], SineTable[i - 256]) << "entry " << i;
}

TEST(Transform, TurnsAndMovesPoseVerticesIntoTheCamera) {
  struct Case {
    const char* what;
    uint8_t ax, ay, az;
    int32_t shiftZ;
    CameraVertex pose, camera;
  } cases[] = {
      {"the show's view", 0, 0, 0, 3200, {100, -50, 0}, {100, -50, 3200}},
      {"quarter turn about y, z", 0, 64, 0, 0, {0, 0, 1}, {1, 0, 0}},
      {"quarter turn about y, x", 0, 64, 0, 0, {1, 0, 0}, {0, 0, -1}},
      {"quarter turn about x", 64, 0, 0, 0, {0, 1, 0}, {0, 0, 1}},
      {"quarter turn about z", 0, 0, 64, 0, {1, 0, 0}, {0, 1, 0}},
      // Turned about y first, then about x.
      {"y then x", 64, 64, 0, 0, {1, 0, 0}, {0, 1, 0}},
      // A 32-bit sum wraps: 2^31 - 1 plus a shift of 3.
      {"wrapping sum", 0, 0, 0, 3, {0, 0, 2147483647}, {0, 0, -2147483646}},
  };
  for (const Case& c : cases) {
    View(c.ax, c.ay, c.az, 0, c.shiftZ);
    SetPose({c.pose});
    TransformPose();
    EXPECT_EQ(CameraVertices[0], c.camera) << c.what;
    // The marker has to travel along with the vertices, as ProjectVertices stops at it.
    EXPECT_EQ(CameraVertices[1].x, PoseEndMarker) << c.what;
  }
}

TEST(Transform, ShiftsEveryProductOnItsOwnTowardMinusInfinity) {
  // Turned by 1/8 about y and then by -1/8 about z, each product of the
  // matrix rounded down: 724 * -724 / 1024 = -511.9 gives -512.
  View(0, 32, 224, 0, 0);
  // With the other sign, 724 * 724 / 1024 = 511.9 gives 511, hence the uneven pairs.
  Matrix want = {{{511, -512, -724, 0}, {724, 724, 0, 0}, {511, -512, 724, 0}, {0, 0, 0, 1024}}};
  EXPECT_EQ(ViewMatrix, want);

  ResetMatrix();
  ViewMatrix[0][0] = 724;
  ViewMatrix[3][1] = -1;  // the translation term is shifted as well: -1 >> 10 = -1
  SetPose({{-1, 0, 0}, {1, 0, 0}});
  TransformPose();
  // x is -724 >> 10 = -1, while the next vertex's 724 >> 10 is 0.
  EXPECT_EQ(CameraVertices[0], (CameraVertex{-1, -1, 0}));
  EXPECT_EQ(CameraVertices[1], (CameraVertex{0, -1, 0}));
}

TEST(Transform, TranslationWrapsAtThirtyTwoBits) {
  ResetMatrix();
  TranslateMatrix(0, 0x200000, 3200);  // 2^21 * 1024 = 2^31 wraps to -2^31
  EXPECT_EQ(ViewMatrix[3][1], INT32_MIN);
  EXPECT_EQ(ViewMatrix[3][2], 3200 * 1024);
}

TEST(Projection, DividesTruncatingAndLeavesPointsAtOrBehindTheViewer) {
  struct Case {
    CameraVertex camera;
    int16_t sx, sy;
  } cases[] = {
      {{100, -50, 3200}, 164, 98},
      {{-30, 0, 3200}, 159, 100},  // -1.2 truncates to -1
      {{1, 0, 3200}, 160, 100},
      {{0, 0, 0}, 11, 22},         // z = 0 and z < 0: unchanged, no division
      {{5, 5, -7}, 11, 22},
      {{300, 0, 1}, -26976, 100},  // 38,560 in the low 16 bits
      {{1 << 30, 0, 1}, 160, 100},  // a quotient beyond 32 bits: the divide error's 0
  };
  // Offsets are from the centre (160, 100): 100 * 128 / 3200 = 4 gives 164, and 300 * 128 + 160 =
  // 38,560 is -26,976 as int16_t.
  for (const Case& c : cases) {
    CameraVertices[0] = c.camera;
    CameraVertices[1].x = PoseEndMarker;
    // Values no projected case yields, so an untouched point can be told from a computed one.
    ScreenPoints[0] = ScreenPoint{11, 22};
    ProjectVertices();
    EXPECT_EQ(ScreenPoints[0].sx, c.sx) << c.camera;
    EXPECT_EQ(ScreenPoints[0].sy, c.sy) << c.camera;
  }
}

TEST(Projection, GoesOnPastADivideErrorUnderTheShowsHandler) {
  figuretest::FigureMachine f;
  int status = f.Run([] {
    pc::SetIntVec(0x00, DivideErrorHandlerAddress);
    CameraVertices[0] = CameraVertex{1 << 30, -(1 << 30), 1};
    CameraVertices[1] = CameraVertex{100, -50, 3200};
    CameraVertices[2].x = PoseEndMarker;
    ProjectVertices();
    EXPECT_EQ(ScreenPoints[0], (ScreenPoint{160, 100}));
    EXPECT_EQ(ScreenPoints[1], (ScreenPoint{164, 98}));
  });
  EXPECT_EQ(status, 0);
}

TEST(Projection, StopsAtTheMarker) {
  View(0, 0, 0, 0, 3200);
  SetPose({});
  // A plausible vertex behind the marker: reading on past the end would overwrite the 7 in
  // ScreenPoints[1].
  CameraVertices[1] = CameraVertex{100, 100, 100};
  ScreenPoints.fill(ScreenPoint{7, 7});
  TransformPose();
  EXPECT_EQ(CameraVertices[0].x, PoseEndMarker);
  ProjectVertices();
  EXPECT_EQ(ScreenPoints[0].sx, 7);
  EXPECT_EQ(ScreenPoints[1].sx, 7);
}

}  // namespace
