/*
 * Builds the face table of both figures at compile time and, for each frame, turns transformed
 * vertices into filled polygons. CollectFaces reads CameraVertices, so the transform has to run
 * first; it leaves the faces that pass its tests in DepthList, sorted, with their number in
 * DepthCount. DrawFaces then projects the vertices and fills the polygons in that order, nearer
 * ones painting over farther ones. A list entry holds only a depth and a word index into
 * FaceTable, so sorting never moves the face records themselves.
 */
#include "figure/Figure.h"

std::array<DepthEntry, FaceCount> DepthList;
uint16_t DepthCount;
// Scratch for one face at a time: DrawFaces overwrites it before each fill.
std::array<ScreenPoint, PolygonCapacity> PolygonPoints;

namespace {

struct Face {
  int16_t surface;
  // The order of the first three decides which side is visible. A surface seen from both sides is
  // therefore listed twice, the second time in reverse order, as {68, 66, 70, 71} and {66, 68, 71,
  // 70}.
  int16_t v[4];
};

// The first figure, the background face 0 before it. Surfaces -256..-247
// are the textures 0..9; 241..244 and 254 flat colours of the palette's top.
constexpr Face kFirstFaces[73] = {
    {-256, {3, 2, 1, 0}},     {-252, {10, 9, 8, 11}},   {-252, {13, 12, 9, 10}},
    {-252, {14, 15, 16, 8}},  {-252, {17, 18, 15, 14}}, {-252, {20, 21, 22, 19}},
    {-252, {21, 20, 39, 36}}, {-252, {26, 25, 19, 27}}, {-252, {25, 26, 30, 33}},
    {-252, {15, 26, 27, 16}}, {-252, {18, 29, 26, 15}}, {-252, {8, 19, 25, 14}},
    {-252, {14, 25, 28, 17}}, {-252, {9, 20, 19, 8}},   {-252, {12, 23, 20, 9}},
    {-252, {11, 22, 21, 10}}, {-252, {10, 21, 24, 13}}, {254, {29, 32, 31, 30}},
    {254, {32, 35, 34, 31}},  {254, {18, 17, 35, 32}},  {254, {35, 28, 33, 34}},
    {254, {36, 37, 38, 24}},  {254, {37, 40, 41, 38}},  {254, {38, 41, 12, 13}},
    {254, {40, 39, 23, 41}},  {-252, {34, 33, 30, 31}}, {-252, {37, 36, 39, 40}},
    {-255, {47, 53, 52, 46}}, {-255, {47, 46, 49, 48}}, {-255, {46, 52, 50, 49}},
    {-255, {53, 47, 48, 51}}, {-256, {52, 53, 51, 50}}, {-255, {50, 56, 55, 49}},
    {-255, {48, 49, 55, 54}}, {-255, {48, 54, 57, 51}}, {-255, {50, 51, 57, 56}},
    {-255, {55, 56, 57, 54}}, {-255, {58, 64, 65, 59}}, {-255, {60, 61, 58, 59}},
    {-255, {61, 62, 64, 58}}, {-255, {63, 60, 59, 65}}, {-255, {62, 63, 65, 64}},
    {-255, {61, 67, 68, 62}}, {-255, {66, 67, 61, 60}}, {-255, {63, 69, 66, 60}},
    {-255, {68, 69, 63, 62}}, {-255, {66, 69, 68, 67}}, {-253, {43, 42, 11, 16}},
    {-253, {45, 44, 27, 22}}, {-255, {44, 43, 16, 27}}, {-255, {22, 11, 42, 45}},
    {-256, {44, 45, 42, 43}}, {-254, {68, 66, 70, 71}}, {-254, {56, 54, 72, 73}},
    {-254, {66, 68, 71, 70}}, {-254, {54, 56, 73, 72}}, {241, {81, 80, 76, 77}},
    {242, {79, 78, 74, 75}},  {243, {80, 79, 75, 76}},  {244, {77, 74, 78, 81}},
    {241, {85, 84, 80, 81}},  {242, {83, 82, 78, 79}},  {243, {84, 83, 79, 80}},
    {244, {81, 78, 82, 85}},  {-251, {89, 88, 84, 85}}, {-248, {87, 86, 82, 83}},
    {-250, {88, 87, 83, 84}}, {-249, {86, 89, 85, 82}}, {-247, {93, 92, 88, 89}},
    {-247, {86, 87, 91, 90}}, {-247, {93, 89, 86, 90}}, {-247, {88, 92, 91, 87}},
    {-247, {90, 91, 92, 93}},
};

// The second figure repeats faces 1..72 over the vertices 86 further on;
// its faces 97 and 98 wear texture 8 where 25 and 26 wear texture 4.
constexpr std::array<int16_t, FaceTableWords> BuildFaceTable() {
  std::array<int16_t, FaceTableWords> t{};
  int w = 0;
  for (int f = 0; f < FaceCount; ++f) {
    // Face 73 is face 1 again: its vertices 10, 9, 8, 11 become 96, 95, 94, 97. The background is
    // not repeated.
    int k = f <= 72 ? f : f - 72;
    int shift = f <= 72 ? 0 : 86;
    int16_t surface = kFirstFaces[k].surface;
    if (f == 97 || f == 98) surface = -248;
    t[w++] = 4;
    t[w++] = f == 0 ? 1 : 0;
    t[w++] = surface;
    for (int16_t v : kFirstFaces[k].v) t[w++] = static_cast<int16_t>(v + shift);
  }
  t[w] = -1;
  return t;
}

constexpr bool FaceTableFitsItsBuffers(const std::array<int16_t, FaceTableWords>& t) {
  int w = 0;
  for (int f = 0; f < FaceCount; ++f) {
    int n = t[w];
    // The facing test reads three vertices, and PolygonPoints has room for PolygonCapacity.
    if (n < 3 || n > PolygonCapacity) return false;
    for (int i = 0; i < n; ++i)
      if (t[w + 3 + i] < 0 || t[w + 3 + i] >= VertexCapacity) return false;
    w += 3 + n;
  }
  return t[w] == -1;
}

// The facing test: the low 32 bits of the triple product (p x q) . r, each
// cross term cut to 32 bits first, must be positive.
bool FacesViewer(const CameraVertex& p, const CameraVertex& q, const CameraVertex& r) {
  auto cross = [](int32_t a, int32_t b, int32_t c, int32_t d) {
    // Subtracted unsigned, since the difference of two 64-bit products may overflow a signed
    // 64-bit value.
    uint64_t v = static_cast<uint64_t>(int64_t{a} * b) - static_cast<uint64_t>(int64_t{c} * d);
    return static_cast<int32_t>(static_cast<uint32_t>(v));
  };
  int32_t d1 = cross(p.y, q.z, p.z, q.y);
  int32_t d2 = cross(p.z, q.x, p.x, q.z);
  int32_t d3 = cross(p.x, q.y, p.y, q.x);
  uint64_t s = static_cast<uint64_t>(int64_t{d1} * r.x) + static_cast<uint64_t>(int64_t{d2} * r.y) +
               static_cast<uint64_t>(int64_t{d3} * r.z);
  // For p (0, 0, 100), q (10, 0, 100), r (0, 10, 100), d2 is 1000 and the sum 10000: visible. With
  // q and r swapped it is -10000: culled. Zero, a face seen edge-on, is culled too.
  return static_cast<int32_t>(static_cast<uint32_t>(s)) > 0;
}

}  // namespace

constexpr std::array<int16_t, FaceTableWords> FaceTable = BuildFaceTable();
static_assert(FaceTableFitsItsBuffers(FaceTable));

void CollectFaces() {
  DepthCount = 0;
  int w = 0;
  // The step reads the count at the old w, so it skips exactly the record just handled, even on a
  // continue.
  for (int face = 0; FaceTable[w] != -1; ++face, w += 3 + FaceTable[w]) {
    int n = FaceTable[w];
    const int16_t* vertices = &FaceTable[w + 3];
    int32_t nearZ = INT32_MAX, farZ = INT32_MIN;
    for (int i = 0; i < n; ++i) {
      int32_t z = CameraVertices[vertices[i]].z;
      nearZ = z < nearZ ? z : nearZ;
      farZ = z > farZ ? z : farZ;
    }
    // A vertex at or behind the viewer's plane drops the face, culled or not.
    if (nearZ <= 0) continue;
    // The midpoint of the nearest and farthest corner: 300 and 501 give 400. The unsigned sum
    // wraps instead of overflowing.
    int32_t depth =
        static_cast<int32_t>(static_cast<uint32_t>(nearZ) + static_cast<uint32_t>(farZ)) >> 1;
    // A halved 32-bit sum stays below 2^30, so no other face can tie with this.
    if (face == 0) depth = INT32_MAX;  // the background: drawn first, under everything
    if (FaceTable[w + 1] == 0 &&
        !FacesViewer(CameraVertices[vertices[0]], CameraVertices[vertices[1]],
                     CameraVertices[vertices[2]]))
      continue;
    DepthList[DepthCount++] = DepthEntry{depth, static_cast<uint16_t>(w)};
  }
  // An empty list would pass -1 as the upper bound.
  if (DepthCount > 0) SortFaces(0, DepthCount - 1);
}

// Quicksort in place, for lo <= hi; faces of equal depth may change their order. Depths 5, 9, 7
// take pivot 9 and become 9, 5, 7, then the right part is sorted to 9, 7, 5.
void SortFaces(int lo, int hi) {
  int32_t pivot = DepthList[static_cast<size_t>((lo + hi) / 2)].depth;
  int i = lo, j = hi;
  do {
    while (DepthList[i].depth > pivot) ++i;
    while (DepthList[j].depth < pivot) --j;
    // Equal indices count too: both must move past that entry, or the loop would not end.
    if (i <= j) {
      std::swap(DepthList[i], DepthList[j]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (lo < j) SortFaces(lo, j);
  if (i < hi) SortFaces(i, hi);
}

void DrawFaces() {
  ProjectVertices();
  for (int e = 0; e < DepthCount; ++e) {
    int w = DepthList[e].face;
    int n = FaceTable[w];
    int16_t surface = FaceTable[w + 2];
    // The fillers take their points side by side, while a face's corners are scattered over
    // ScreenPoints.
    for (int i = 0; i < n; ++i) PolygonPoints[i] = ScreenPoints[FaceTable[w + 3 + i]];
    auto last = static_cast<int16_t>(n - 1);
    // Surface -252 is 0xFF04 in 16 bits, hence texture 4; a flat colour such as 241 passes
    // unchanged.
    auto low = static_cast<uint8_t>(surface & 0xFF);
    if (surface < 0) FillTextured(PolygonPoints.data(), last, low);
    else FillFlat(PolygonPoints.data(), last, low);
  }
}
