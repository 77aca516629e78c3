/*
 * Checks the way of the figure's faces from the table to the screen. CollectFaces reads
 * CameraVertices through FaceTable and leaves the accepted faces in DepthList and DepthCount,
 * farthest first; DrawFaces paints that list into ScreenBuffer. All of these are globals that
 * outlive a test, so the tests of both calls first put every vertex behind the viewer, then place
 * the faces they want, then collect, and draw only while a Screen lends its buffers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "figure/Figure.h"

namespace {

// Word index of face f's record (every record has four vertices).
int Record(int f) { return f * 7; }

// A record is seven words: the vertex count, the noCull flag, the surface and four vertex numbers.
// A surface below zero names a texture by its low byte, so -252 (FF04h) is texture 4; one such as
// 254 is a plain colour.
TEST(FaceTable, ListsBothFiguresAndTheBackground) {
  struct Case {
    int face;
    int16_t surface;
    int16_t v[4];
  } cases[] = {
      {0, -256, {3, 2, 1, 0}},        {1, -252, {10, 9, 8, 11}},     {17, 254, {29, 32, 31, 30}},
      {56, 241, {81, 80, 76, 77}},    {72, -247, {90, 91, 92, 93}},  {73, -252, {96, 95, 94, 97}},
      {97, -248, {120, 119, 116, 117}}, {98, -248, {123, 122, 125, 126}},
      {103, -256, {138, 139, 137, 136}}, {128, 241, {167, 166, 162, 163}},
      {144, -247, {176, 177, 178, 179}},
  };
  for (const Case& c : cases) {
    int w = Record(c.face);
    EXPECT_EQ(FaceTable[w], 4) << "face " << c.face;
    EXPECT_EQ(FaceTable[w + 2], c.surface) << "face " << c.face;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(FaceTable[w + 3 + i], c.v[i]) << "face " << c.face;
  }
  // The word after the last record is -1, which ends the table.
  EXPECT_EQ(FaceTable[Record(FaceCount)], -1);
  std::vector<bool> used(180, false);
  for (int f = 0; f < FaceCount; ++f) {
    EXPECT_EQ(FaceTable[Record(f) + 1] != 0, f == 0) << "noCull of face " << f;
    for (int i = 0; i < 4; ++i) used[static_cast<size_t>(FaceTable[Record(f) + 3 + i])] = true;
  }
  // Vertices 4 to 7 belong to no face; the other 176 are each used at least once.
  for (int v = 0; v < 180; ++v) EXPECT_EQ(used[static_cast<size_t>(v)], v < 4 || v > 7) << "vertex " << v;
}

// Every vertex behind the viewer, so that every face is dropped, until a
// test places some.
void EveryVertexBehind() {
  CameraVertices.fill(CameraVertex{0, 0, -1});
  // The 180 vertices fill entries 0 to 179, so the end marker stands in the entry right after
  // them.
  CameraVertices[180].x = PoseEndMarker;
}
// The face's four vertices on a square of half-size h around (cx, cy) at
// depth z, in the face's drawing order, clockwise on the screen or not.
void PlaceSquare(int face, int32_t cx, int32_t cy, int32_t h, int32_t z, bool clockwise = true) {
  const int32_t xs[4] = {-h, h, h, -h}, ys[4] = {-h, -h, h, h};
  for (int i = 0; i < 4; ++i) {
    // Counter-clockwise takes the corners 0, 3, 2, 1: the first vertex keeps its place and only
    // the direction turns.
    int k = clockwise ? i : (4 - i) % 4;
    CameraVertices[static_cast<size_t>(FaceTable[Record(face) + 3 + i])] = CameraVertex{cx + xs[k], cy + ys[k], z};
  }
}

TEST(CollectFaces, DropsFacesAtOrBehindTheViewerAndFacesTurnedAway) {
  struct Case {
    const char* what;
    int face;
    bool clockwise;
    int32_t nearZ;
    bool accepted;
    int32_t depth;
  } cases[] = {
      {"clockwise", 1, true, 1000, true, 1000},
      {"counter-clockwise", 1, false, 1000, false, 0},
      {"one vertex at z = 0", 1, true, 0, false, 0},
      {"background, turned away", 0, false, 1000, true, INT32_MAX},
      {"background, one vertex at z = 0", 0, true, 0, false, 0},
  };
  for (const Case& c : cases) {
    EveryVertexBehind();
    PlaceSquare(c.face, 0, 0, 100, 1000, c.clockwise);
    // Only the first vertex moves, the other three stay at 1000, so a single vertex at z = 0 is
    // enough to drop the face. The background's flag spares it the turning test but not this one.
    CameraVertices[static_cast<size_t>(FaceTable[Record(c.face) + 3])].z = c.nearZ;
    CollectFaces();
    ASSERT_EQ(DepthCount, c.accepted ? 1 : 0) << c.what;
    if (c.accepted) {
      EXPECT_EQ(DepthList[0].face, Record(c.face)) << c.what;
      EXPECT_EQ(DepthList[0].depth, c.depth) << c.what;
    }
  }

  // Edge-on: the face's plane passes through the viewer.
  EveryVertexBehind();
  // With x = 0 at all four vertices the face lies in a plane through the viewer and covers no area
  // on the screen; it counts as turned away.
  for (int i = 0; i < 4; ++i)
    CameraVertices[static_cast<size_t>(FaceTable[Record(1) + 3 + i])] = CameraVertex{0, 10 * i - 15, 1000 + 100 * i};
  CollectFaces();
  EXPECT_EQ(DepthCount, 0);
}

TEST(CollectFaces, KeysOnTheMiddleOfTheNearestAndFarthestZAndPutsTheBackgroundFirst) {
  EveryVertexBehind();
  PlaceSquare(0, 0, 0, 100, 50);  // nearer than everything, still first
  PlaceSquare(1, 0, 0, 100, 1000);
  PlaceSquare(17, 0, 0, 100, 2000);
  // One vertex alone moves to 2011. The mean of all four would be 2002, so the expected 2005 shows
  // that only the nearest and the farthest count.
  CameraVertices[static_cast<size_t>(FaceTable[Record(17) + 4])].z = 2011;
  CollectFaces();
  ASSERT_EQ(DepthCount, 3);
  EXPECT_EQ(DepthList[0].face, Record(0));
  EXPECT_EQ(DepthList[1].face, Record(17));
  EXPECT_EQ(DepthList[1].depth, 2005);  // (2000 + 2011) / 2, rounded down
  EXPECT_EQ(DepthList[2].face, Record(1));
}

// Faces of equal depth do not keep their order: two entries of depth 5 come out as 1, 0. Their
// order decides which one paints over the other, so the exact result is held here and a stable
// sort would fail.
TEST(SortFaces, OrdersByDescendingDepthAsTheQuicksortSwaps) {
  struct Case {
    std::vector<int32_t> depths;
    std::vector<uint16_t> want;  // entries by their first place
  } cases[] = {
      {{5, 5}, {1, 0}},
      {{5, 7, 5, 3}, {1, 2, 0, 3}},
      {{2, 9, 9, 1, 9}, {2, 4, 1, 0, 3}},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.depths.size(); ++i) DepthList[i] = DepthEntry{c.depths[i], static_cast<uint16_t>(i)};
    SortFaces(0, static_cast<int>(c.depths.size()) - 1);
    std::vector<uint16_t> got;
    for (size_t i = 0; i < c.depths.size(); ++i) got.push_back(DepthList[i].face);
    EXPECT_EQ(got, c.want);
  }
}

// Lends the renderer its two buffers for one test and clears the pointers at the end, so that no
// later test draws into freed memory. Size class 3 means a side of 128 >> 3 = 16, hence the 256
// bytes filled from offset 256.
struct Screen {
  Screen() : image(64000, 0), maps(65536, 0) {
    ScreenBuffer = image.data();
    TextureBuffer = maps.data();
    TextureTable.fill(TextureEntry{});
    TextureTable[4] = TextureEntry{3, 256};  // a 16x16 map of 99s
    std::memset(maps.data() + 256, 99, 256);
  }
  ~Screen() {
    ScreenBuffer = nullptr;
    TextureBuffer = nullptr;
  }
  uint8_t At(int x, int y) const { return image[static_cast<size_t>(y * 320 + x)]; }
  std::vector<uint8_t> image, maps;
};

TEST(DrawFaces, PaintsFarthestFirstWithTheFaceSurface) {
  for (bool texturedNearer : {true, false}) {
    Screen s;
    EveryVertexBehind();
    // Face 1 (texture 4) around the centre, face 17 (colour 254) below and
    // right of it; they overlap in the square from (160, 100).
    PlaceSquare(1, 0, 0, 250, texturedNearer ? 1000 : 3000);
    // Centre and half-size grow with the depth, so face 17 reaches from 0 to z/2 and covers the
    // same part of the screen at 1000 and at 2000. Only the painting order changes the pixel at
    // (170, 110), which both faces cover.
    int32_t z17 = texturedNearer ? 2000 : 1000;
    PlaceSquare(17, z17 / 4, z17 / 4, z17 / 4, z17);
    CollectFaces();
    ASSERT_EQ(DepthCount, 2);
    DrawFaces();
    EXPECT_EQ(s.At(150, 95), 99);
    EXPECT_EQ(s.At(205, 145), 254);
    EXPECT_EQ(s.At(170, 110), texturedNearer ? 99 : 254);
    EXPECT_EQ(s.At(100, 30), 0);
  }
}

TEST(DrawFaces, DrawsNothingWhenEveryFaceIsDropped) {
  Screen s;
  EveryVertexBehind();
  // A count left from an earlier frame must not survive: CollectFaces starts again from zero, or
  // DrawFaces would paint stale entries.
  DepthCount = 7;
  CollectFaces();
  EXPECT_EQ(DepthCount, 0);
  DrawFaces();
  EXPECT_EQ(s.image, std::vector<uint8_t>(64000, 0));
}

}  // namespace
