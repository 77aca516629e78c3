// The rasteriser behind the show's pictures: bodies made of signed-distance
// shapes, shaded into a continuous value per pixel, and quantised at the end
// onto ramps of palette colours with ordered dithering.
//
// Everything is computed with +, -, *, / and sqrt on doubles (and our own
// sine), built without fused multiply-adds, so a picture comes out the same
// to the byte on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "recipe/PictureFormats.h"

namespace recipe {

// Sine and cosine of an angle in degrees, from a fixed polynomial.
double SinDeg(double degrees);
double CosDeg(double degrees);

// A small fixed-seed generator (xorshift32) for stars, grain and scatter.
struct Prng {
  uint32_t state = 0x2545F491u;
  void Seed(uint32_t s) { state = s ? s : 0x2545F491u; }
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  double Unit() { return double(Next() >> 8) / 16777216.0; }  // [0, 1)
};

struct Vec2 {
  double x = 0, y = 0;
};

// One primitive. Coordinates are metric: x in pixels, y in pixels times the
// pixel ratio, so that circles come out round on a 4:3 screen.
struct Shape {
  enum class Kind { Circle, Ellipse, Segment, Box, Polygon, Ring };
  enum class Op { Union, Subtract, Intersect, Smooth };
  Kind kind = Kind::Circle;
  Op op = Op::Union;
  double smooth = 0;          // blend radius of Op::Smooth
  double a[6] = {0, 0, 0, 0, 0, 0};  // kind-dependent parameters
  std::vector<Vec2> points;   // polygon corners
  double minX = 0, minY = 0, maxX = 0, maxY = 0;  // metric bounds

  double Distance(Vec2 p) const;
  void ComputeBounds();
};

// A piecewise-linear map of [t0..tn] to values; empty means identity.
struct Curve {
  std::vector<std::pair<double, double>> points;
  double At(double t) const;
};

struct Fill {
  enum class Shade { Flat, Linear, Radial, Inflate, Chrome };
  enum class Dither { None, Bayer, Band };

  int ramp = 0;
  Shade shade = Shade::Flat;
  double value = 0.5;                 // Flat
  Vec2 from, to;                      // Linear (and Chrome's position term), metric
  double radius = 1;                  // Radial: distance from `from` that maps to 1
  double bevel = 8;                   // Inflate, Chrome: radius of the rounded edge
  double light[3] = {-0.5, -0.6, 0.62};
  double ambient = 0.15, diffuse = 0.85, highlight = 0, shininess = 16;
  double reflect = 0.5;               // Chrome: weight of the reflected sky
  Curve curve;
  Dither dither = Dither::Bayer;
  double band = 1;                    // Band: share of each step that is dithered
  double noise = 0;                   // grain added per pixel
  bool add = false;                   // add the value to what lies beneath
  // Extras around the body.
  double outlineWidth = 0;
  int outlineRamp = 0;
  double outlineValue = 0;
  bool outlineOuter = true;
  int shadowDx = 0, shadowDy = 0;
  int shadowRamp = -1;
  double shadowValue = 0;
  double glowWidth = 0, glowAmount = 0;
  // Drawing limited to this pixel rectangle (inclusive-exclusive).
  int clipX0 = -(1 << 20), clipY0 = -(1 << 20), clipX1 = 1 << 20, clipY1 = 1 << 20;
};

struct Body {
  std::vector<Shape> shapes;
  Fill fill;
  double Distance(Vec2 p) const;
  // The same over some of the shapes, starting from `start` rather than
  // far away.
  double Distance(Vec2 p, const std::vector<uint32_t>& which, double start) const;
};

class Canvas {
 public:
  Canvas(int width, int height, double ratio);

  int Width() const { return width_; }
  int Height() const { return height_; }
  double Ratio() const { return ratio_; }

  // Ramps are palette indices from dark to light; returns the ramp's number.
  int AddRamp(std::vector<uint8_t> indices);
  int RampCount() const { return int(ramps_.size()); }

  // Only pixels inside this window are drawn (the rest stay colour 0);
  // those inside come out as in a whole drawing.
  void Limit(int x0, int y0, int x1, int y1) { limit_ = {x0, y0, x1, y1}; }

  void Draw(const Body& body);
  // What drawing `body` takes at most: its pixels times its shapes.
  uint64_t ShapeTests(const Body& body) const;

  // Ends the drawing: every pixel becomes a palette index.
  IndexedImage Quantise() const;

 private:
  struct Cell {
    double value = 0;
    float band = 1;
    uint8_t ramp = 0;
    uint8_t dither = 0;
  };
  int width_, height_;
  double ratio_;
  std::vector<std::vector<uint8_t>> ramps_;
  std::vector<Cell> cells_;
  std::array<int, 4> limit_{0, 0, 1 << 20, 1 << 20};

  // The pixels `body` reaches, with its outline, glow and shadow, on the
  // canvas and inside its limits; false for none.
  bool Reach(const Body& body, int& x0, int& y0, int& x1, int& y1) const;
};

}  // namespace recipe
