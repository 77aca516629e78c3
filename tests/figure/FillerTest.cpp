#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "figure/Figure.h"

namespace {

constexpr uint8_t kBackground = 0xEF;
constexpr uint8_t kOutsideMap = 0xEE;
constexpr size_t kGuard = 4096;

// A ScreenBuffer with guard bytes on both sides and a texture buffer whose
// bytes outside the maps are marked, bound to the fillers for one test.
struct Canvas {
  Canvas() : bytes(kGuard + 64000 + kGuard, kBackground), textures(65536, kOutsideMap) {
    TextureTable.fill(TextureEntry{});
    Bind();
  }
  void Bind() {
    ScreenBuffer = bytes.data() + kGuard;
    TextureBuffer = textures.data();
  }
  ~Canvas() {
    ScreenBuffer = nullptr;
    TextureBuffer = nullptr;
  }
  // A 16x16 map at offset 0 as texture 0, each texel its own u (or v).
  void SixteenMap(bool valueIsV) {
    TextureTable[0] = TextureEntry{3, 0};
    for (int v = 0; v < 16; ++v)
      for (int u = 0; u < 16; ++u) textures[static_cast<size_t>(v * 16 + u)] = static_cast<uint8_t>(valueIsV ? v : u);
  }
  void Clear() { std::memset(bytes.data(), kBackground, bytes.size()); }
  const uint8_t* Image() const { return bytes.data() + kGuard; }
  uint8_t At(int x, int y) const { return Image()[y * 320 + x]; }
  // The drawn columns of a row: first and last, or (-1, -1).
  std::pair<int, int> Span(int y) const {
    int first = -1, last = -1;
    for (int x = 0; x < 320; ++x)
      if (At(x, y) != kBackground) {
        if (first < 0) first = x;
        last = x;
      }
    return {first, last};
  }
  std::pair<int, int> Rows() const {
    int first = -1, last = -1;
    for (int y = 0; y < 200; ++y)
      if (Span(y).first >= 0) {
        if (first < 0) first = y;
        last = y;
      }
    return {first, last};
  }
    bool GuardsIntact() const {
    std::vector<uint8_t> clean(kGuard, kBackground);
    return std::memcmp(bytes.data(), clean.data(), kGuard) == 0 &&
           std::memcmp(bytes.data() + kGuard + 64000, clean.data(), kGuard) == 0;
  }

  std::vector<uint8_t> bytes;
  std::vector<uint8_t> textures;
};

using Points = std::vector<ScreenPoint>;

Points Shifted(const Points& p, int dx, int dy) {
  Points out;
  for (ScreenPoint s : p) out.push_back({static_cast<int16_t>(s.sx + dx), static_cast<int16_t>(s.sy + dy)});
  return out;
}
void Flat(const Points& p, uint8_t colour = 7) { FillFlat(p.data(), static_cast<int16_t>(p.size() - 1), colour); }
void Textured(const Points& p) { FillTextured(p.data(), static_cast<int16_t>(p.size() - 1), 0); }

const Points kSquare = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
const Points kSquareCounter = {{10, 10}, {10, 20}, {20, 20}, {20, 10}};
const Points kHorizontalTop = {{10, 10}, {30, 10}, {35, 20}, {12, 20}};

TEST(FlatFiller, FillsTheSquareWithoutItsTopRowAndRightColumnInBothOrders) {
  for (const Points& p : {kSquare, kSquareCounter}) {
    Canvas c;
    Flat(p);
    EXPECT_EQ(c.Rows(), std::make_pair(11, 21));
    for (int y = 11; y <= 21; ++y) EXPECT_EQ(c.Span(y), std::make_pair(10, 19)) << "row " << y;
    EXPECT_EQ(c.At(12, 15), 7);
  }
}

TEST(Fillers, TakeOppositeEndsOfAHorizontalTopEdge) {
  Canvas c;
  c.SixteenMap(false);
  Flat(kHorizontalTop);
  EXPECT_EQ(c.Span(11), std::make_pair(11, 29));
  EXPECT_EQ(c.Span(21), std::make_pair(12, 34));
  c.Clear();
  Textured(kHorizontalTop);
  EXPECT_EQ(c.Span(11), std::make_pair(10, 31));
  EXPECT_EQ(c.Span(21), std::make_pair(12, 35));
}

TEST(FlatFiller, ClipsAtBothBordersAndNeverFillsColumn319) {
  struct Case {
    int left, right, first, last;
  } cases[] = {{300, 340, 300, 318}, {-20, 10, 0, 9}, {-50, 400, 0, 318}};
  for (const Case& k : cases) {
    Canvas c;
    Points p = {{static_cast<int16_t>(k.left), 50},
                {static_cast<int16_t>(k.right), 50},
                {static_cast<int16_t>(k.right), 60},
                {static_cast<int16_t>(k.left), 60}};
    Flat(p);
    EXPECT_EQ(c.Span(55), std::make_pair(k.first, k.last)) << k.left << ".." << k.right;
  }
}

TEST(TexturedFiller, MapsTheSquareWithLaggingCoordinatesAndARepeatedLastTexel) {
  Canvas us, vs;
  us.SixteenMap(false);
  us.Bind();
  Textured(kSquare);
  vs.SixteenMap(true);
  vs.Bind();
  Textured(kSquare);
  EXPECT_EQ(us.Rows(), std::make_pair(11, 21));
  for (int y = 11; y <= 21; ++y) EXPECT_EQ(us.Span(y), std::make_pair(10, 20)) << "row " << y;

  const std::vector<int> row11U = {0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 13};
  struct RowCase {
    int y;
    std::vector<int> u;
    int v;
  } rows[] = {{11, row11U, 0}, {12, row11U, 1}, {13, row11U, 3}, {21, std::vector<int>(11, 0), 15}};
  for (const RowCase& r : rows) {
    for (int i = 0; i < 11; ++i) {
      EXPECT_EQ(us.At(10 + i, r.y), r.u[static_cast<size_t>(i)]) << "u at row " << r.y << " column " << 10 + i;
      EXPECT_EQ(vs.At(10 + i, r.y), r.v) << "v at row " << r.y << " column " << 10 + i;
    }
  }
}

TEST(TexturedFiller, DrawsNothingCounterClockwise) {
  Canvas c;
  c.SixteenMap(false);
  Textured(kSquareCounter);
  EXPECT_EQ(c.Rows(), std::make_pair(-1, -1));
}

TEST(Fillers, DrawNothingForAPolygonWhoseTopIsBelowTheScreen) {
  for (int top : {199, 200, 5000}) {
    Canvas c;
    c.SixteenMap(false);
    Points p = Shifted(kSquare, 0, top - 10);
    Flat(p);
    Textured(p);
    EXPECT_EQ(c.Rows(), std::make_pair(-1, -1)) << top;
  }
}

// Irregular clockwise quads, 60 columns wide and 45 rows high; the first has
// its top on the left, the second on the right.
const Points kQuad = {{5, 0}, {60, 12}, {48, 45}, {0, 30}};
const Points kQuadRightTop = {{50, 0}, {60, 40}, {20, 45}, {0, 10}};

// Rows above the screen and columns left of it are walked like the others,
// so the visible part of a cut polygon is the same as that part uncut (as
// long as no row lies wholly left of the screen: such a row does not
// advance the texture coordinates).
TEST(Fillers, CutAtTheTopOrLeftBorderShowTheSameTexelsAsUncut) {
  struct Case {
    int dx, dy;
  } cases[] = {{-15, 80}, {100, -20}, {-15, -15}};
  for (bool textured : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << (textured ? "textured " : "flat ") << k.dx << "," << k.dy);
      Canvas whole, cut;
      whole.SixteenMap(false);
      cut.SixteenMap(false);
      auto draw = [&](const Points& p) { textured ? Textured(p) : Flat(p); };
      const int wx = 150, wy = 100;  // fully visible there
      whole.Bind();
      draw(Shifted(kQuadRightTop, wx, wy));
      cut.Bind();
      draw(Shifted(kQuadRightTop, k.dx, k.dy));
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 319; ++x) {
          int sx = x - k.dx + wx, sy = y - k.dy + wy;
          uint8_t want = sx >= 0 && sx < 320 && sy >= 0 && sy < 200 ? whole.At(sx, sy) : kBackground;
          ASSERT_EQ(cut.At(x, y), want) << "column " << x << " row " << y;
        }
    }
  }
}

TEST(TexturedFiller, CutAtTheRightBorderRepeatsColumn318InColumn319) {
  Canvas whole, cut;
  whole.SixteenMap(false);
  cut.SixteenMap(false);
  whole.Bind();
  Textured(Shifted(kQuad, 200, 50));
  cut.Bind();
  Textured(Shifted(kQuad, 290, 50));
  int cutRows = 0;
  for (int y = 50; y < 96; ++y) {
    for (int x = 290; x < 319; ++x) ASSERT_EQ(cut.At(x, y), whole.At(x - 90, y)) << x << "," << y;
    if (whole.At(319 - 90, y) != kBackground) {
      ++cutRows;
      EXPECT_EQ(cut.At(319, y), cut.At(318, y)) << "row " << y;
    }
  }
  EXPECT_GT(cutRows, 20);
}

// Any points of the 16-bit range: writes stay on the screen, the flat filler
// never touches column 319, and texels come from the face's map only.
TEST(Fillers, StayOnTheScreenAndInsideTheMapForAnyPolygon) {
  std::mt19937 rng(1234);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int16_t extremes[] = {-32768, -32767, -1, 0, 1, 199, 200, 318, 319, 320, 32767};
  Canvas c;
  for (int round = 0; round < 2500; ++round) {
    int n = pick(1, 8);
    int kind = round % 5;
    Points p;
    for (int i = 0; i < n; ++i) {
      int x = 0, y = 0;
      switch (kind) {
        case 0: x = pick(-32768, 32767), y = pick(-32768, 32767); break;       // huge
        case 1: x = pick(-400, 720), y = pick(-300, 500); break;               // around the screen
        case 2: x = pick(150, 170), y = pick(90, 110); break;                  // tiny
        case 3: x = extremes[pick(0, 10)], y = extremes[pick(0, 10)]; break;   // the limits
        default:                                                               // degenerate
          x = i == 0 || pick(0, 1) ? pick(-50, 370) : p[0].sx;
          y = pick(0, 2) == 0 ? pick(-50, 250) : (i == 0 ? 100 : p[0].sy);
          break;
      }
      p.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
    }
    // A map of a random size somewhere in the buffer.
    uint16_t sizeClass = static_cast<uint16_t>(pick(0, 3));
    int side = 128 >> sizeClass;
    int offset = pick(0, 65535 - side * side);
    for (int i = 0; i < side * side; ++i) c.textures[static_cast<size_t>(offset + i)] = static_cast<uint8_t>(i % 200);
    TextureTable[0] = TextureEntry{sizeClass, static_cast<uint16_t>(offset)};
    c.Clear();
    Flat(p, 0x77);
    for (int y = 0; y < 200; ++y) ASSERT_EQ(c.At(319, y), kBackground) << "round " << round;
    Textured(p);
    ASSERT_TRUE(c.GuardsIntact()) << "round " << round;
    ASSERT_EQ(std::memchr(c.Image(), kOutsideMap, 64000), nullptr) << "round " << round;
    std::memset(c.textures.data() + offset, kOutsideMap, static_cast<size_t>(side * side));
  }
}

}  // namespace
