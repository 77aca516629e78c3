/*
 * Draws vector bodies onto a grid of brightness cells and turns the finished grid into palette
 * indices. A Body folds its shapes' signed distances (negative inside) into one, and Canvas::Draw
 * samples that on a pixel grid and paints shadow, glow, fill and outline from it into cells_.
 * Cells hold an unrounded value and a ramp number, so later bodies can add light to earlier ones;
 * clamping, dithering and the ramp lookup wait until Quantise. Each shape needs ComputeBounds
 * before drawing, because Reach and the distance code cull by its box. Vertical shape coordinates
 * are in units of pixel width, and ratio_ converts them to rows.
 */
#include "PictureCanvas.h"

#include <algorithm>
#include <cmath>

namespace recipe {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The distance where there is no shape. It is finite and fits an int, so minima and sums with it
// stay ordinary numbers.
constexpr double kFar = 1e9;

double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
double Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
Vec2 Sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
double Length(Vec2 a) { return std::sqrt(Dot(a, a)); }

// Taylor series of sine for |x| <= pi / 2; the terms fall below 1e-16.
double SinSeries(double x) {
  double x2 = x * x, term = x, sum = x;
  for (int n = 1; n <= 10; ++n) {
    term = -term * x2 / double((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

// The 8x8 ordered-dither thresholds, each (rank + 0.5) / 64.
struct BayerTable {
  double t[8][8];
  BayerTable() {
    // Rank: the bits of x ^ y and y interleaved, lowest bits most significant.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        int v = 0;
        // For x = 1, y = 0 the three rounds give 2, 8, 32, so the threshold is 32.5 / 64. All
        // thresholds lie strictly between 0 and 1: a fraction of 0 never rounds up and a fraction
        // of 1 always does.
        for (int bit = 0; bit < 3; ++bit)
          v = (v << 2) | ((((x ^ y) >> bit) & 1) << 1) | ((y >> bit) & 1);
        t[y][x] = (double(v) + 0.5) / 64.0;
      }
  }
};
const BayerTable kBayer;

// Mixes a pixel's position into 32 bits by wrapping unsigned arithmetic; it keeps no state, so a
// pixel gets the same noise whatever the drawing order.
uint32_t Hash(uint32_t x, uint32_t y) {
  uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

// Minimum with a rounded joint: where a and b differ by k or more it is the plain minimum, and
// where they are equal it dips by k / 4 (3, 3 and k = 4 give 2). k must be positive, since it
// divides.
double SmoothMin(double a, double b, double k) {
  double h = std::max(k - std::fabs(a - b), 0.0) / k;
  return std::min(a, b) - h * h * k * 0.25;
}

// Gap between p and a box: a lower bound of the distance to anything inside it.
double BoxGap(const Shape& s, Vec2 p) {
  double gx = std::max(s.minX - p.x, p.x - s.maxX);
  double gy = std::max(s.minY - p.y, p.y - s.maxY);
  return std::max(std::max(gx, gy), 0.0);
}

}  // namespace

double SinDeg(double degrees) {
  double d = degrees - 360.0 * std::floor((degrees + 180.0) / 360.0);  // [-180, 180)
  // Folds the angle into -90..90, where the series is accurate: 150 becomes 30 and -150 becomes
  // -30, which have the same sine.
  if (d > 90.0) d = 180.0 - d;
  if (d < -90.0) d = -180.0 - d;
  return SinSeries(d * (kPi / 180.0));
}

double CosDeg(double degrees) { return SinDeg(degrees + 90.0); }

double Shape::Distance(Vec2 p) const {
  switch (kind) {
    case Kind::Circle:
      return Length(Sub(p, {a[0], a[1]})) - a[2];
    case Kind::Ellipse: {
      // A close approximation of the ellipse's distance; exact on the axes.
      Vec2 q{p.x - a[0], p.y - a[1]};
      double k0 = Length({q.x / a[2], q.y / a[3]});
      double k1 = Length({q.x / (a[2] * a[2]), q.y / (a[3] * a[3])});
      // At the centre the quotient below would be 0 / 0; the nearest edge is one smaller radius
      // away.
      if (k1 == 0) return -std::min(a[2], a[3]);
      return k0 * (k0 - 1.0) / k1;
    }
    case Kind::Segment: {
      Vec2 pa = Sub(p, {a[0], a[1]}), ba{a[2] - a[0], a[3] - a[1]};
      double len2 = Dot(ba, ba);
      // h is the share of the way from the first end to the second, and the radius goes from a[4]
      // to a[5] with it. A segment of no length becomes a disc of radius a[4].
      double h = len2 > 0 ? Clamp01(Dot(pa, ba) / len2) : 0.0;
      return Length({pa.x - ba.x * h, pa.y - ba.y * h}) - (a[4] + (a[5] - a[4]) * h);
    }
    case Kind::Box: {
      double cx = (a[0] + a[2]) * 0.5, cy = (a[1] + a[3]) * 0.5;
      // The corners may come in either order. The half sizes shrink by the corner radius a[4],
      // which the return takes off the distance again, so rounding stays inside the box.
      double hx = std::fabs(a[2] - a[0]) * 0.5 - a[4], hy = std::fabs(a[3] - a[1]) * 0.5 - a[4];
      double qx = std::fabs(p.x - cx) - hx, qy = std::fabs(p.y - cy) - hy;
      double outside = Length({std::max(qx, 0.0), std::max(qy, 0.0)});
      return outside + std::min(std::max(qx, qy), 0.0) - a[4];
    }
    case Kind::Polygon: {
      size_t n = points.size();
      if (n < 3) return kFar;
      Vec2 w0 = Sub(p, points[0]);
      double best = Dot(w0, w0);
      bool inside = false;
      for (size_t i = 0, j = n - 1; i < n; j = i, ++i) {
        Vec2 e = Sub(points[j], points[i]), w = Sub(p, points[i]);
        // A repeated point makes this 0 / 0. The NaN then loses in std::min and the edge cannot
        // flip `inside`, so the neighbouring edges decide.
        double h = Clamp01(Dot(w, e) / Dot(e, e));
        Vec2 b{w.x - e.x * h, w.y - e.y * h};
        best = std::min(best, Dot(b, b));
        bool c1 = p.y >= points[i].y, c2 = p.y < points[j].y, c3 = e.x * w.y > e.y * w.x;
        // Even-odd rule: an edge flips the state when it spans p's height and passes p on one
        // given side, so areas covered twice count as outside.
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) inside = !inside;
      }
      return (inside ? -1.0 : 1.0) * std::sqrt(best);
    }
    case Kind::Ring:
      return std::fabs(Length(Sub(p, {a[0], a[1]})) - a[2]) - a[3] * 0.5;
  }
  return kFar;
}

void Shape::ComputeBounds() {
  switch (kind) {
    case Kind::Circle:
    case Kind::Ring: {
      double r = kind == Kind::Circle ? a[2] : a[2] + a[3] * 0.5;
      minX = a[0] - r, maxX = a[0] + r, minY = a[1] - r, maxY = a[1] + r;
      break;
    }
    case Kind::Ellipse:
      minX = a[0] - a[2], maxX = a[0] + a[2], minY = a[1] - a[3], maxY = a[1] + a[3];
      break;
    case Kind::Segment: {
      double r = std::max(a[4], a[5]);
      minX = std::min(a[0], a[2]) - r, maxX = std::max(a[0], a[2]) + r;
      minY = std::min(a[1], a[3]) - r, maxY = std::max(a[1], a[3]) + r;
      break;
    }
    case Kind::Box:
      minX = std::min(a[0], a[2]), maxX = std::max(a[0], a[2]);
      minY = std::min(a[1], a[3]), maxY = std::max(a[1], a[3]);
      break;
    case Kind::Polygon:
      // Starts inside out, so a polygon without points keeps an inverted box that lies far from
      // everything.
      minX = minY = kFar, maxX = maxY = -kFar;
      for (Vec2 q : points) {
        minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
      }
      break;
  }
}

double Body::Distance(Vec2 p) const {
  std::vector<uint32_t> all(shapes.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = uint32_t(i);
  return Distance(p, all, kFar);
}

// Applies the shapes in the order of `which`, which must be ascending since each operation works
// on the result so far. `start` is returned when no listed shape comes nearer.
double Body::Distance(Vec2 p, const std::vector<uint32_t>& which, double start) const {
  double d = start;
  bool first = true;
  for (uint32_t index : which) {
    const Shape& s = shapes[index];
    // Shape 0 has nothing before it to cut or blend with, so it counts as a union. If a tile has
    // left shape 0 out, the first listed shape keeps its own operation and works on `start`.
    Shape::Op op = first && index == 0 ? Shape::Op::Union : s.op;
    first = false;
    // Outside a shape's box its distance is at least the gap to the box:
    // such shapes cannot change the result and are skipped.
    double gap = BoxGap(s, p);
    switch (op) {
      case Shape::Op::Union:
        if (gap == 0 || gap < d) d = std::min(d, s.Distance(p));
        break;
      case Shape::Op::Smooth:
        if (gap == 0 || gap < d + s.smooth) d = SmoothMin(d, s.Distance(p), s.smooth);
        break;
      case Shape::Op::Subtract:
        if (gap == 0 || gap < -d) d = std::max(d, -s.Distance(p));
        break;
      case Shape::Op::Intersect:
        d = std::max(d, s.Distance(p));
        break;
    }
  }
  return d;
}

// Piecewise linear through points sorted by position, flat beyond both ends; without points the
// input passes unchanged. Two points at one position make a step: the earlier one's value holds at
// the position itself, the later one's just after it.
double Curve::At(double t) const {
  if (points.empty()) return t;
  if (t <= points.front().first) return points.front().second;
  for (size_t i = 1; i < points.size(); ++i) {
    if (t <= points[i].first) {
      auto [t0, v0] = points[i - 1];
      auto [t1, v1] = points[i];
      return t1 > t0 ? v0 + (v1 - v0) * (t - t0) / (t1 - t0) : v1;
    }
  }
  return points.back().second;
}

Canvas::Canvas(int width, int height, double ratio)
    : width_(width), height_(height), ratio_(ratio), cells_(size_t(width) * height) {
  ramps_.push_back({0});  // ramp 0: colour 0, the empty canvas
}

// The returned number goes into Fill's ramp fields. Cells store it in one byte, so it must stay
// below 256, and a ramp needs at least one index for Quantise to pick from.
int Canvas::AddRamp(std::vector<uint8_t> indices) {
  ramps_.push_back(std::move(indices));
  return int(ramps_.size()) - 1;
}

// Finds the pixels that Draw may touch, with x1 and y1 exclusive; false means none.
bool Canvas::Reach(const Body& body, int& x0, int& y0, int& x1, int& y1) const {
  const Fill& f = body.fill;
  if (body.shapes.empty()) return false;
  double minX = kFar, minY = kFar, maxX = -kFar, maxY = -kFar;
  for (const Shape& s : body.shapes) {
    // These operations only take area away, so they cannot widen the box.
    if (s.op == Shape::Op::Subtract || s.op == Shape::Op::Intersect) continue;
    minX = std::min(minX, s.minX), maxX = std::max(maxX, s.maxX);
    minY = std::min(minY, s.minY), maxY = std::max(maxY, s.maxY);
  }
  // Far beyond the canvas nothing is drawn; bounds stay within whole numbers.
  minX = std::max(minX, -1e8), minY = std::max(minY, -1e8);
  maxX = std::min(maxX, 1e8), maxY = std::min(maxY, 1e8);
  double grow = std::max(f.outlineOuter ? f.outlineWidth : 0.0, f.glowWidth) + 2;
  // A shadow widens the box only on the side it falls: a shift of 3 adds three columns at the
  // right, -3 adds three at the left.
  x0 = int(std::floor(minX - grow)) - std::max(0, f.shadowDx < 0 ? -f.shadowDx : 0);
  x1 = int(std::ceil(maxX + grow)) + std::max(0, f.shadowDx);
  y0 = int(std::floor((minY - grow) / ratio_)) - std::max(0, -f.shadowDy);
  y1 = int(std::ceil((maxY + grow) / ratio_)) + std::max(0, f.shadowDy);
  x0 = std::max({x0, 0, f.clipX0, limit_[0]}), y0 = std::max({y0, 0, f.clipY0, limit_[1]});
  x1 = std::min({x1, width_, f.clipX1, limit_[2]}), y1 = std::min({y1, height_, f.clipY1, limit_[3]});
  return x0 < x1 && y0 < y1;
}

// An upper limit on the work of Draw: its grid points, margin included, times the shapes, before
// any culling. A reach of 10 by 10 pixels with 3 shapes gives 12 × 12 × 3 = 432.
uint64_t Canvas::ShapeTests(const Body& body) const {
  int x0, y0, x1, y1;
  if (!Reach(body, x0, y0, x1, y1)) return 0;
  return uint64_t(x1 - x0 + 2) * uint64_t(y1 - y0 + 2) * body.shapes.size();
}

void Canvas::Draw(const Body& body) {
  const Fill& f = body.fill;
  int x0, y0, x1, y1;
  if (!Reach(body, x0, y0, x1, y1)) return;

  // Distances on the pixel grid with a margin of one for the gradients.
  // Beyond `cap` no distance changes a pixel, so each tile of the grid
  // measures only the shapes that come that near it.
  int gw = x1 - x0 + 2, gh = y1 - y0 + 2;
  std::vector<double> grid(size_t(gw) * gh);
  double smoothest = 0;
  for (const Shape& s : body.shapes) smoothest = std::max(smoothest, s.smooth);
  double cap = std::max(f.outlineOuter ? f.outlineWidth : 0.0, f.glowWidth) + smoothest + 8;
  constexpr int kTile = 16;
  std::vector<uint32_t> near;
  for (int ty = 0; ty < gh; ty += kTile)
    for (int tx = 0; tx < gw; tx += kTile) {
      int tw = std::min(kTile, gw - tx), th = std::min(kTile, gh - ty);
      double rx0 = double(x0 + tx - 1) + 0.5, rx1 = rx0 + double(tw - 1);
      double ry0 = (double(y0 + ty - 1) + 0.5) * ratio_, ry1 = ry0 + double(th - 1) * ratio_;
      near.clear();
      for (size_t i = 0; i < body.shapes.size(); ++i) {
        const Shape& s = body.shapes[i];
        double gap = std::max({s.minX - rx1, rx0 - s.maxX, s.minY - ry1, ry0 - s.maxY, 0.0});
        bool joins = s.op == Shape::Op::Union || s.op == Shape::Op::Smooth;
        // Shapes that cut are kept however far away they are: an intersection with a distant shape
        // still removes everything here.
        if (!joins || gap < cap + s.smooth) near.push_back(uint32_t(i));
      }
      for (int gy = ty; gy < ty + th; ++gy)
        for (int gx = tx; gx < tx + tw; ++gx) {
          Vec2 p{double(x0 + gx - 1) + 0.5, (double(y0 + gy - 1) + 0.5) * ratio_};
          grid[size_t(gy) * gw + gx] = near.empty() ? cap : body.Distance(p, near, cap);
        }
    }
  auto at = [&](int x, int y) {
    int gx = x - x0 + 1, gy = y - y0 + 1;
    if (gx < 0 || gy < 0 || gx >= gw || gy >= gh) return kFar;
    return grid[size_t(gy) * gw + gx];
  };

  double lightLen = std::sqrt(f.light[0] * f.light[0] + f.light[1] * f.light[1] + f.light[2] * f.light[2]);
  double L[3] = {f.light[0] / lightLen, f.light[1] / lightLen, f.light[2] / lightLen};
  // The half vector between the light and a viewer straight above the canvas, used for the
  // highlight. The light must have a length and must not point exactly away from the viewer, or a
  // division by zero follows.
  double H[3] = {L[0], L[1], L[2] + 1.0};
  double hLen = std::sqrt(H[0] * H[0] + H[1] * H[1] + H[2] * H[2]);
  for (double& h : H) h /= hLen;
  int shininess = std::max(1, int(f.shininess + 0.5));
  Vec2 axis = Sub(f.to, f.from);
  // The floor keeps a gradient whose ends coincide at position 0 instead of dividing by zero.
  double axisLen2 = std::max(Dot(axis, axis), 1e-12);

  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      Cell& cell = cells_[size_t(y) * width_ + x];
      double d = at(x, y);
      Vec2 p{double(x) + 0.5, (double(y) + 0.5) * ratio_};

      // The pixel is in shadow if the body covers the point the shift came from. Shadow comes
      // first because it replaces the cell, which would wipe out glow or outline.
      if (f.shadowRamp >= 0 && d >= 0 && at(x - f.shadowDx, y - f.shadowDy) < 0) {
        cell = Cell{f.shadowValue, 1, uint8_t(f.shadowRamp), 0};
      }
      if (f.glowWidth > 0 && d >= 0 && d < f.glowWidth) {
        // Falls off with the square: halfway out, a quarter of glowAmount is added. The cell keeps
        // its ramp, so glow brightens whatever lies there.
        double g = 1.0 - d / f.glowWidth;
        cell.value += f.glowAmount * g * g;
      }
      if (d < 0) {
        double t = f.value;
        double gloss = 0;
        if (f.shade == Fill::Shade::Linear || f.shade == Fill::Shade::Chrome) {
          t = Clamp01(Dot(Sub(p, f.from), axis) / axisLen2);
        } else if (f.shade == Fill::Shade::Radial) {
          t = Clamp01(Length(Sub(p, f.from)) / f.radius);
        }
        if (f.shade == Fill::Shade::Inflate || f.shade == Fill::Shade::Chrome) {
          // Distance grows outwards, so this slope points to the nearest edge. Rows are ratio_
          // apart, hence the division; the grid's margin supplies neighbours for border pixels.
          double gx = (at(x + 1, y) - at(x - 1, y)) * 0.5;
          double gy = (at(x, y + 1) - at(x, y - 1)) * 0.5 / ratio_;
          double gl = std::sqrt(gx * gx + gy * gy);
          if (gl > 1e-9 && gl < 1e6) gx /= gl, gy /= gl;
          else gx = gy = 0;
          double depth = -d, n[3] = {0, 0, 1};
          if (depth < f.bevel) {
            // The rim is a quarter circle of radius bevel: with bevel 10 and depth 4, q is 6 and h
            // is 8, so the normal leans 0.6 outwards and 0.8 towards the viewer. Deeper than bevel
            // the surface is flat.
            double q = f.bevel - depth;
            double h = std::sqrt(std::max(f.bevel * f.bevel - q * q, 0.0));
            n[0] = q * gx, n[1] = q * gy, n[2] = h;
            double nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (nl > 0) n[0] /= nl, n[1] /= nl, n[2] /= nl;
            else n[0] = 0, n[1] = 0, n[2] = 1;
          }
          double nh = std::max(0.0, n[0] * H[0] + n[1] * H[1] + n[2] * H[2]);
          gloss = 1;
          for (int i = 0; i < shininess; ++i) gloss *= nh;
          if (f.shade == Fill::Shade::Inflate) {
            double nl = std::max(0.0, n[0] * L[0] + n[1] * L[1] + n[2] * L[2]);
            t = f.ambient + f.diffuse * nl;
          } else {
            // 2 × n[2] × n[1] is the vertical part of the view direction mirrored in the surface,
            // so slopes shift the gradient up or down while flat parts keep it.
            t += f.reflect * 2.0 * n[2] * n[1];
          }
        }
        double v = f.curve.At(t) + f.highlight * gloss;
        if (f.noise != 0) {
          // The top 24 bits of the hash make a number in [0, 1), so noise 0.1 shifts the value by
          // at most 0.05 either way.
          v += f.noise * (double(Hash(uint32_t(x), uint32_t(y)) >> 8) / 16777216.0 - 0.5);
        }
        if (f.add) {
          // Only the value changes; ramp, band and dither stay those of what was drawn before.
          // Sums may leave 0..1 until Quantise clamps them.
          cell.value += v;
        } else {
          cell = Cell{v, float(f.band), uint8_t(f.ramp), uint8_t(f.dither)};
        }
      }
      if (f.outlineWidth > 0) {
        bool edge = f.outlineOuter ? (d >= 0 && d < f.outlineWidth) : (d < 0 && d > -f.outlineWidth);
        if (edge) cell = Cell{f.outlineValue, 1, uint8_t(f.outlineRamp), 0};
      }
    }
  }
}

IndexedImage Canvas::Quantise() const {
  IndexedImage image;
  image.width = width_;
  image.height = height_;
  image.pixels.resize(cells_.size());
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const Cell& c = cells_[size_t(y) * width_ + x];
      const std::vector<uint8_t>& ramp = ramps_[c.ramp < ramps_.size() ? c.ramp : 0];
      int n = int(ramp.size());
      double pos = Clamp01(c.value) * double(n - 1);
      int i = int(std::floor(pos));
      double frac = pos - double(i);
      // Tied to canvas position, not to a body, so the dither pattern runs on unbroken across
      // neighbouring bodies.
      double threshold = kBayer.t[y & 7][x & 7];
      switch (Fill::Dither(c.dither)) {
        case Fill::Dither::None:
          i += frac >= 0.5 ? 1 : 0;
          break;
        case Fill::Dither::Bayer:
          i += frac > threshold ? 1 : 0;
          break;
        case Fill::Dither::Band: {
          // Only the middle w of each step between two colours is dithered: with w = 0.25,
          // fractions up to 0.375 stay and from 0.625 round up. The minimum avoids a division by
          // zero and leaves a practically hard edge at 0.5.
          double w = c.band > 1e-6f ? double(c.band) : 1e-6;
          i += Clamp01((frac - 0.5) / w + 0.5) > threshold ? 1 : 0;
          break;
        }
      }
      image.pixels[size_t(y) * width_ + x] = ramp[size_t(std::clamp(i, 0, n - 1))];
    }
  }
  return image;
}

}  // namespace recipe
