// The figure scene's data as the recipe makes it from assets/figure: the
// mesh against the fixed face table, the dance as the timer steps it, the
// maps, and the recipe's own errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "pc/Types.h"
#include "recipe/FigureRecipe.h"
#include "recipe/HostFile.h"
#include "support/TempDir.h"

namespace {

using namespace recipe::figure;
using pc::Int128;

const std::string kAssets = std::string(TANZHAUS_SOURCE_DIR) + "/assets";

// The design is solved once, on the first call, and shared by the tests that follow. A failure to
// design is therefore recorded only in the test that calls first; later callers get the same
// object without a new message.
const FigureDesign& Design() {
  static const FigureDesign design = [] {
    FigureDesign d;
    std::string error;
    EXPECT_TRUE(DesignFigures(kAssets, d, error)) << error;
    return d;
  }();
  return design;
}

// The closed pieces of the first figure, as the face table's numbers
// suggest them (the second figure: vertices + 86, faces + 72). The centre of
// a piece is the mean of its vertices.
struct Piece {
  // Used in failure messages only.
  const char* name;
  // Eight corners, two rings of four. Neighbouring pieces share a ring: 78 to 81 close the neck
  // and open the chin.
  std::vector<int> vertices;
  // Indices into MeshFaces(). With kHandSides, the lists name faces 1 to 72 exactly once; face 0
  // is the floor and belongs to no piece. An end that another piece covers has no face here.
  std::vector<int> faces;
};

const std::vector<Piece> kPieces = {
    {"torso", {42, 43, 44, 45, 11, 16, 27, 22}, {47, 48, 49, 50, 51}},
    {"right thigh", {8, 16, 27, 19, 14, 15, 26, 25}, {3, 7, 9, 11}},
    {"left thigh", {11, 8, 19, 22, 10, 9, 20, 21}, {1, 5, 13, 15}},
    {"right shin", {14, 15, 26, 25, 17, 18, 29, 28}, {4, 8, 10, 12}},
    {"left shin", {10, 9, 20, 21, 13, 12, 23, 24}, {2, 6, 14, 16}},
    {"right shoe", {28, 29, 30, 31, 32, 33, 34, 35}, {17, 18, 19, 20, 25}},
    {"left shoe", {23, 24, 36, 37, 38, 39, 40, 41}, {21, 22, 23, 24, 26}},
    {"right upper arm", {46, 47, 48, 49, 50, 51, 52, 53}, {27, 28, 29, 30, 31}},
    {"right forearm", {48, 49, 50, 51, 54, 55, 56, 57}, {32, 33, 34, 35, 36}},
    {"left upper arm", {58, 59, 60, 61, 62, 63, 64, 65}, {37, 38, 39, 40, 41}},
    {"left forearm", {60, 61, 62, 63, 66, 67, 68, 69}, {42, 43, 44, 45, 46}},
    {"neck", {74, 75, 76, 77, 78, 79, 80, 81}, {56, 57, 58, 59}},
    {"chin", {78, 79, 80, 81, 82, 83, 84, 85}, {60, 61, 62, 63}},
    {"head", {82, 83, 84, 85, 86, 87, 88, 89}, {64, 65, 66, 67}},
    {"hair", {86, 87, 88, 89, 90, 91, 92, 93}, {68, 69, 70, 71, 72}},
};
// The hands are one quad drawn from either side.
const std::vector<std::pair<int, int>> kHandSides = {{52, 54}, {53, 55}};

// Coordinates are 64 bits wide so that differences and cross products of 32-bit pose words are not
// cut.
struct P3 {
  int64_t x, y, z;
};

// Vertex v takes the words 3v to 3v + 2. The eye is at the origin and looks along growing z, so
// the view distance is added to z, in 64 bits to keep the sum from overflowing.
P3 Camera(const PoseArray& pose, int v) {
  return {pose[3 * v], pose[3 * v + 1], int64_t{pose[3 * v + 2]} + kViewDistance};
}

P3 Sub(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 CrossP(P3 a, P3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
int64_t DotP(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The facing determinant without the show's 32-bit cut.
Int128 ExactFacing(P3 p, P3 q, P3 r) {
  // The sum below is (p x q) . r. Its sign tells on which side of the face's plane the eye at the
  // origin lies; above zero, the face is seen. A product of three coordinates can outgrow 64 bits,
  // so it is widened first.
  const P3 n = CrossP(p, q);
  return Int128{n.x} * r.x + Int128{n.y} * r.y + Int128{n.z} * r.z;
}

// Hands the same camera points to the show's own test as 32-bit words, so that its answer can be
// held against ExactFacing.
bool ShowFacing(P3 p, P3 q, P3 r) {
  const int32_t a[3] = {int32_t(p.x), int32_t(p.y), int32_t(p.z)};
  const int32_t b[3] = {int32_t(q.x), int32_t(q.y), int32_t(q.z)};
  const int32_t c[3] = {int32_t(r.x), int32_t(r.y), int32_t(r.z)};
  return PassesFacingTest(a, b, c);
}

// Walks the dance tick by tick as the timer handler does and hands every
// pose to `check` (tick 0 is the base pose), past the last keyframe into
// the fade that follows it.
template <typename Check>
void ForEveryTick(const FigureFiles& files, Check check) {
  // Tick 0 is the untouched base pose; from then on the pose is the running result of the steps so
  // far.
  PoseArray pose = files.base;
  unsigned index = 0, counter = 0;
  // The walk goes two records past the last keyframe, so files.records must reach that far too.
  const int lastTick = KeyframeTick(kLastKeyframe) + 2 * kTicksPerRecord;
  for (int tick = 0; tick <= lastTick; ++tick) {
    if (tick > 0) {
      // The counter is raised before it is tested: record 0 serves ticks 1 to 15, record 1 ticks
      // 16 to 31, record 2 starts at tick 32. The first record thus acts one time fewer than those
      // after it.
      if (++counter > 15) {
        ++index;
        counter = 0;
      }
      // A record is subtracted, so it holds the negated move of one tick. Unsigned arithmetic lets
      // a word wrap round, where signed overflow would be undefined.
      for (int i = 0; i < kPoseWords; ++i)
        pose[i] = static_cast<int32_t>(static_cast<uint32_t>(pose[i]) - static_cast<uint32_t>(files.records[index][i]));
    }
    // A check that returns false ends the walk early.
    if (!check(tick, pose)) return;
  }
}

TEST(FigureMesh, FillsTheFaceTableExactly) {
  const FigureFiles& files = Design().files;
  // Vertices are counted up to the end marker, so this holds only if the marker stands right
  // behind the last mesh vertex.
  EXPECT_EQ(PoseVertexCount(files.base), kMeshVertices);
  // No coordinate may end the vertex list early.
  for (int i = 0; i < 3 * kMeshVertices; ++i) ASSERT_NE(static_cast<uint32_t>(files.base[i]), kPoseEnd) << "word " << i;
  // The records never move the marker's words nor the four spare vertices.
  for (size_t k = 0; k < files.records.size(); ++k) {
    for (int i = 3 * kMeshVertices; i < kPoseWords; ++i) ASSERT_EQ(files.records[k][i], 0) << "record " << k;
    // Words 12 to 23 are vertices 4 to 7, three words each.
    for (int i = 12; i < 24; ++i) ASSERT_EQ(files.records[k][i], 0) << "record " << k;
  }
  // The face table uses 0..3 and 8..179, each figure its own range.
  std::set<int> used;
  const auto& faces = MeshFaces();
  for (size_t f = 0; f < faces.size(); ++f)
    for (int16_t v : faces[f].v) {
      used.insert(v);
      // Faces 1 to 72 belong to the first figure and later ones to the second. A face across the
      // two ranges would tie the dancers together.
      if (f >= 1 && f <= 72) {
        EXPECT_TRUE(v >= kFirstFigureVertex && v < kSecondFigureVertex) << "face " << f;
      } else if (f >= 73) {
        EXPECT_TRUE(v >= kSecondFigureVertex && v < kMeshVertices) << "face " << f;
      }
    }
  // Works both ways: a spare vertex that some face uses fails, and so does a mesh vertex that no
  // face uses.
  for (int v = 0; v < kMeshVertices; ++v) EXPECT_EQ(used.count(v) == 1, v < 4 || v >= 8) << "vertex " << v;
}

TEST(FigureMesh, EveryFaceWindsClockwiseFromOutsideThroughTheDance) {
  // Counts bad faces over the whole walk. Only the first five are reported, and the walk stops
  // after the tick that brings the sixth.
  int failures = 0;
  ForEveryTick(Design().files, [&](int tick, const PoseArray& pose) {
    for (int figure = 0; figure < 2; ++figure) {
      // The second figure has the same layout, so fixed offsets turn the first figure's numbers
      // into its own.
      const int dv = figure * kFigureVertices, df = figure * 72;
      for (const Piece& piece : kPieces) {
        // Holds the sum of the vertices, not their mean; the division is avoided further down.
        P3 centre{0, 0, 0};
        for (int v : piece.vertices) {
          const P3 c = Camera(pose, v + dv);
          centre = {centre.x + c.x, centre.y + c.y, centre.z + c.z};
        }
        const int64_t n = static_cast<int64_t>(piece.vertices.size());
        for (int f : piece.faces) {
          const auto& face = MeshFaces()[f + df];
          P3 c[4];
          for (int k = 0; k < 4; ++k) c[k] = Camera(pose, face.v[k]);
          // Clockwise seen from outside: the facing normal points into the piece.
          const P3 normal = CrossP(Sub(c[1], c[0]), Sub(c[2], c[0]));
          // Runs from the face's centre to the piece's centre, hence into the piece, scaled by 4n
          // to stay in whole numbers. With n = 8 it is 4 times the vertex sum less 8 times the
          // corner sum, or 32 times the true distance.
          const P3 outward{4 * centre.x - n * (c[0].x + c[1].x + c[2].x + c[3].x),
                           4 * centre.y - n * (c[0].y + c[1].y + c[2].y + c[3].y),
                           4 * centre.z - n * (c[0].z + c[1].z + c[2].z + c[3].z)};
          // Strictly above zero, so a face shrunk to a line, whose normal is zero, fails as well.
          const bool inward = DotP(normal, outward) > 0;
          // And the show's facing test, cut to 32 bits, must give the true answer.
          const bool exact = ExactFacing(c[0], c[1], c[2]) > 0;
          // The left side decides whether there is a failure, and only then is the counter raised.
          // A face that winds wrongly is reported as such even if the facing tests differ too.
          if ((!inward || ShowFacing(c[0], c[1], c[2]) != exact) && ++failures <= 5)
            ADD_FAILURE() << "tick " << tick << ": face " << f + df << " of the " << piece.name << " of figure "
                          << figure + 1 << (inward ? " fools the 32-bit facing test" : " winds the wrong way");
        }
      }
      for (auto [a, b] : kHandSides) {
        P3 ca[3], cb[3];
        for (int k = 0; k < 3; ++k) {
          ca[k] = Camera(pose, MeshFaces()[a + df].v[k]);
          cb[k] = Camera(pose, MeshFaces()[b + df].v[k]);
        }
        const P3 na = CrossP(Sub(ca[1], ca[0]), Sub(ca[2], ca[0]));
        const P3 nb = CrossP(Sub(cb[1], cb[0]), Sub(cb[2], cb[0]));
        // Normals of opposite sides have a negative product. Zero is refused because it means a
        // flattened side or sides at right angles.
        if (DotP(na, nb) >= 0 && ++failures <= 5)
          ADD_FAILURE() << "tick " << tick << ": the sides " << a + df << " and " << b + df << " of a hand do not face apart";
      }
    }
    // The floor is always drawn first and only while it runs clockwise on the screen.
    P3 f[3];
    for (int k = 0; k < 3; ++k) f[k] = Camera(pose, MeshFaces()[0].v[k]);
    // Unlike the pieces, the floor is tested from the eye: a determinant of zero is the floor seen
    // edge on, which counts as turned away.
    if (ExactFacing(f[0], f[1], f[2]) <= 0 && ++failures <= 5) ADD_FAILURE() << "tick " << tick << ": the floor turns away";
    return failures <= 5;
  });
  EXPECT_EQ(failures, 0);
}

TEST(FigureMesh, DancersStayInFrontAndOnScreen) {
  int failures = 0;
  ForEveryTick(Design().files, [&](int tick, const PoseArray& pose) {
    for (int v = 0; v < kMeshVertices; ++v) {
      const P3 c = Camera(pose, v);
      // A point at or behind the eye has no place on the screen, and z = 0 would divide by zero
      // below.
      if (c.z <= 0) {
        ADD_FAILURE() << "tick " << tick << ": vertex " << v << " at camera z " << c.z;
        ++failures;
        continue;
      }
      if (v < kFirstFigureVertex) continue;  // the floor reaches past the screen's edges
      // Perspective onto a 320 by 200 screen with its middle at (160, 100). For x = -100 and z =
      // 1000, -12800 / 1000 is cut to -12, giving column 148.
      const int64_t sx = c.x * 128 / c.z + 160, sy = c.y * 128 / c.z + 100;
      if ((sx < 0 || sx > 319 || sy < 0 || sy > 199) && ++failures <= 5)
        ADD_FAILURE() << "tick " << tick << ": vertex " << v << " leaves the screen at (" << sx << ", " << sy << ")";
    }
    return failures <= 5;
  });
  EXPECT_EQ(failures, 0);
}

TEST(FigureMesh, WholeStepsReachTheDesignedKeyframes) {
  const FigureDesign& d = Design();
  // The keyframes are indexed up to kLastKeyframe below, so a wrong count must end the test here.
  ASSERT_EQ(d.keyframes.size(), size_t(kLastKeyframe + 1));
  int64_t worst = 0;
  ForEveryTick(d.files, [&](int tick, const PoseArray& pose) {
    for (int k = 0; k <= kLastKeyframe; ++k) {
      if (KeyframeTick(k) != tick) continue;
      // The worst miss of any coordinate at any keyframe. A step is a whole number per tick: a way
      // of 100 over 16 ticks takes steps of 6, reaches 96 and misses by 4.
      for (int i = 0; i < 3 * kMeshVertices; ++i) worst = std::max<int64_t>(worst, std::abs(int64_t{pose[i]} - d.keyframes[k][i]));
    }
    return true;
  });
  // Half a record's ticks at most: the steps are chosen from the pose reached.
  EXPECT_LE(worst, kTicksPerRecord / 2);
  // After the last keyframe the figures hold still through the fade.
  for (size_t k = kLastKeyframe; k < d.files.records.size(); ++k)
    for (int i = 0; i < kPoseWords; ++i) ASSERT_EQ(d.files.records[k][i], 0) << "record " << k;
}

TEST(FigureMesh, DanceMovesOnTheKeyframes) {
  // A dance that stands still would pass everything above.
  const FigureDesign& d = Design();
  int moving = 0;
  for (int k = 0; k < kLastKeyframe; ++k) {
    int64_t largest = 0;
    // Starts at the first dancer's vertices, so a moving floor would not count as dancing.
    for (int i = 3 * kFirstFigureVertex; i < 3 * kMeshVertices; ++i)
      largest = std::max<int64_t>(largest, std::abs(int64_t{d.keyframes[k + 1][i]} - d.keyframes[k][i]));
    // Adds one for each stretch between neighbouring keyframes in which some coordinate moves far
    // enough.
    moving += largest >= 50;  // two pixels or more
  }
  // Nine stretches in ten must move, which leaves room for short holds in the dance.
  EXPECT_GE(moving, kLastKeyframe * 9 / 10);
}

TEST(FigureTextures, TenMapsInTheFixedColoursFitTheBuffer) {
  const auto& maps = Design().textures;
  ASSERT_EQ(maps.size(), size_t(kTextureCount));
  size_t total = 0;
  for (int t = 0; t < kTextureCount; ++t) {
    const size_t n = maps[t].size();
    // The squares of 128, 64, 32 and 16.
    EXPECT_TRUE(n == 16384 || n == 4096 || n == 1024 || n == 256) << kTextureNames[t];
    total += n;
    // Lower colour numbers lie outside the fixed range, so a single texel below it ends the test.
    for (uint8_t texel : maps[t]) ASSERT_GE(texel, kFixedColourFirst) << kTextureNames[t];
  }
  // Four maps of 128 texels square alone make 65536, one byte too many.
  EXPECT_LE(total, 65535u);
}

TEST(FigureRecipe, WritesTheSameBytesEveryTime) {
  const test::TempDir dir("figure-recipe");
  const std::filesystem::path& base = dir.Path();
  std::string error;
  ASSERT_TRUE(recipe::BuildFigureData(kAssets, (base / "a").string(), error)) << error;
  ASSERT_TRUE(recipe::BuildFigureData(kAssets, (base / "b").string(), error)) << error;
  // A file that cannot be opened gives an empty vector, which is why emptiness is checked before
  // the two builds are compared: two missing files would be equal.
  auto bytes = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::vector<std::string> names = {"orgman", "anifi"};
  for (int t = 0; t < kTextureCount; ++t) names.push_back(std::string("data/") + kTextureNames[t] + ".txm");
  for (const auto& name : names) {
    const auto a = bytes(base / "a" / name);
    EXPECT_FALSE(a.empty()) << name;
    EXPECT_EQ(a, bytes(base / "b" / name)) << name;
  }
  EXPECT_EQ(bytes(base / "a" / "orgman").size(), size_t(kPoseBytes));
  EXPECT_EQ(bytes(base / "a" / "anifi").size(), size_t(kKeyframeBytes));
  // What was written is what the design holds.
  FigureFiles read;
  // Reads the files back and compares them with the design held in memory, which comes from the
  // same sources. This catches a fault in writing that both builds would share.
  ASSERT_TRUE(ReadFigureFiles((base / "a").string(), read, error)) << error;
  EXPECT_EQ(read.base, Design().files.base);
  EXPECT_EQ(read.records, Design().files.records);
}

// ---- the recipe's checks on its sources

std::string Source(const std::string& name) {
  std::string text, error;
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(recipe::ReadHostText(kAssets + "/figure/" + name, text, error)) << error;
  return text;
}

// Changes the first match only. A text that is not found fails the test, so a case cannot quietly
// go on with an unbroken source after the assets are reworded.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(FigureRecipe, RigMistakesAreCaught) {
  const std::string rig = Source("rig.txt");
  struct Case {
    const char* what;
    std::string text;
    // A part of the expected message, not the whole of it.
    const char* error;
  } cases[] = {
      {"no hint to pick among the square arm's four turns",
       Replace(rig, "part upperArmR shoulderR elbowR      facing 31 0 0 1", "part upperArmR shoulderR elbowR"),
       "more than one corner assignment fits"},
      {"a hint no arrangement can meet",
       Replace(rig, "facing 64 0 0 -1", "facing 64 0 0 1"), "no corner assignment fits"},
      {"a ring in the wrong plane",
       Replace(rig, "ring crown     head     xz", "ring crown     head     xy"), "no corner assignment fits"},
      {"a vertex on rings of two joints",
       Replace(rig, "ring hipR      root", "ring hipR      chest"), "on rings of different joints"},
      {"a vertex left out", Replace(rig, "point world 0 0 0 : 7", ""), "vertex 7 is placed by nothing"},
      {"an unknown joint", Replace(rig, "ring kneeR     kneeR/2", "ring kneeR     knee/2"), "rig.txt:"},
      {"a figure that runs past the mesh", Replace(rig, "figure two  86", "figure two  90"), "past the mesh's"},
      {"a bad ankle in a rig cut off before its arms: a search that would try every order above it",
       Replace(rig.substr(0, rig.find("# ---- arms")), "ring ankleL    footL    xz   165 1320    5  110 105",
               "ring ankleL    footL    xz   165 1320    5  110 305"),
       "no corner assignment found in 50000 tries"},
      {"a size that would overflow the solver",
       Replace(rig, "joint root    -      trunk     0  215    0", "joint root    -      trunk     0  215    999999999"),
       "is outside"},
  };
  for (const Case& c : cases) {
    Rig parsed;
    SolvedRig solved;
    std::string error;
    // Solving is tried only on a rig that parsed, so the error comes from whichever stage failed
    // first.
    const bool ok = ParseRig(c.text, "rig.txt", parsed, error) && SolveRig(parsed, solved, error);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

TEST(FigureRecipe, DanceLayersAddUpAndMirror) {
  Rig rig;
  std::string error;
  ASSERT_TRUE(ParseRig(Source("rig.txt"), "rig.txt", rig, error)) << error;
  const std::string text =
      "pose reach armR.raise=40 root.turn=20 root.x=100\n"
      "move wave 2\n  0 reach\n  1 ~reach\nend\n"
      "figure one\n  layer a\n    0 reach\n    4 armR.raise=80\n  layer b\n    2 wave\n"
      "figure two mirrors one\n  layer b\n    0 head.nod=6\n";
  Dance dance;
  ASSERT_TRUE(ParseDance(text, "dance.txt", rig, dance, error)) << error;
  // Each joint has three values in a row: raise and turn are the first of their joint, nod is the
  // second.
  const size_t raiseR = size_t(FindJoint(rig, "armR")) * 3, raiseL = size_t(FindJoint(rig, "armL")) * 3;
  const size_t turn = size_t(FindJoint(rig, "root")) * 3, nod = size_t(FindJoint(rig, "head")) * 3 + 1;
  // Values are fixed point with kPosShift fraction bits, so this is 1.
  const int64_t one = int64_t{1} << kPosShift;
  // Layer a runs from 40 to 80 over four keyframes; layer b adds the move's
  // mirror image at its second keyframe (3) and holds it after.
  const DanceValues at3 = DanceAt(dance, 0, 3);
  // Layer a at keyframe 3 of 4: 40 + (80 - 40) * 3 / 4 = 70. The mirrored reach in layer b raises
  // the left arm instead and adds nothing here.
  EXPECT_EQ(at3[raiseR], 70 * one);
  EXPECT_EQ(at3[raiseL], 40 * one);
  // Keyframe 4 does not name the turn, so it runs from 20 down to 0 and stands at 5; the mirrored
  // reach adds -20. The root's x goes the same way, from 100 to 25, less 100.
  EXPECT_EQ(at3[turn], (5 - 20) * one);
  EXPECT_EQ(at3[RootX(rig)], (25 - 100) * one);
  // The mirrored figure swaps right and left and turns the other way; its
  // own layer b replaces the mirrored one.
  const DanceValues two = DanceAt(dance, 1, 3);
  EXPECT_EQ(two[raiseL], 70 * one);
  // The right arm would be at 40 if the first figure's layer b were still mirrored in; zero shows
  // that it was replaced.
  EXPECT_EQ(two[raiseR], 0);
  EXPECT_EQ(two[turn], -5 * one);
  EXPECT_EQ(two[RootX(rig)], -25 * one);
  EXPECT_EQ(two[nod], 6 * one);

  // One fault each: an undefined pose, a value the joint lacks, a key at 2 in a move whose keys
  // are 0 and 1, a keyframe past the dance's end, and an angle out of range.
  for (const char* bad : {"figure one\n  layer a\n    0 nosuchpose\n", "figure one\n  layer a\n    0 armR.bend=3\n",
                          "move m 2\n  2 stand\nend\n", "figure one\n  layer a\n    200 armR.raise=3\n",
                          "figure one\n  layer a\n    0 armR.raise=999999\n"}) {
    Dance d;
    // The pose is defined up front so that the move using it fails for its key alone.
    EXPECT_FALSE(ParseDance(std::string("pose stand\n") + bad, "dance.txt", rig, d, error)) << bad;
    EXPECT_NE(error.find("dance.txt:"), std::string::npos) << error;
  }
}

TEST(FigureRecipe, SinesAreExactWhereTheyMustBe) {
  // Angles in parts of kTurn, sines in parts of kOne. An eighth of a turn gives kOne times the
  // root of one half, rounded. The negative angles and the one beyond a full turn check that
  // angles wrap.
  struct {
    int64_t angle, sin;
  } cases[] = {{0, 0},          {kTurn / 4, kOne},           {kTurn / 2, 0},
               {3 * kTurn / 4, -kOne}, {kTurn / 8, 759250125},   {3 * kTurn / 8, 759250125},
               {-kTurn / 8, -759250125}, {kTurn + kTurn / 8, 759250125}};
  for (const auto& c : cases) {
    EXPECT_EQ(SinQ(c.angle), c.sin) << c.angle;
    // The cosine a quarter turn earlier equals the sine, so one table serves both functions.
    EXPECT_EQ(CosQ(c.angle - kTurn / 4), c.sin) << c.angle;
  }
}

}  // namespace
