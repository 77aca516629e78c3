/*
 * Reduces an RGB picture to a small palette and packs indexed pictures into two binary layouts,
 * PDT with 16 colours and PLM with 256. Quantize works on 6-bit colour levels: it keeps the
 * picture's own colours if they fit, otherwise finds cluster centres by MedianCut and Refine, then
 * assigns pixels through Matcher with the chosen dither. QuantizeTo16 and QuantizeTo256 deliver
 * its result with the palette in the form that EncodePdt (8-bit) and EncodePlm (6-bit) take. Input
 * of the wrong size or range is refused with std::invalid_argument.
 */
#include "PictureFormats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace recipe {

namespace {

void CheckPixels(const IndexedImage& image) {
  if (image.width < 0 || image.height < 0 ||
      image.pixels.size() != size_t(image.width) * size_t(image.height))
    throw std::invalid_argument("the picture's pixel count does not match its size");
}

// Weights of the colour distance: the eye is most sensitive to green, least to blue.
constexpr int kWeight[3] = {3, 4, 2};

struct Colour {
  double c[3];
};

// Squared and weighted, as it is only used for comparing: a gap of 10 costs 400 in green and 200
// in blue. Both arguments must be on the same scale; Refine passes 6-bit levels, Matcher 8-bit
// values.
double Distance(const double* a, const uint8_t* b) {
  double d = 0;
  for (int k = 0; k < 3; ++k) {
    double e = a[k] - b[k];
    d += kWeight[k] * e * e;
  }
  return d;
}

// One distinct colour (6-bit levels) and how many pixels have it.
struct HistEntry {
  uint8_t c[3];
  uint32_t count;
};

std::vector<HistEntry> Histogram(const std::vector<uint32_t>& keys) {
  std::vector<uint32_t> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  std::vector<HistEntry> h;
  for (size_t i = 0; i < sorted.size();) {
    size_t j = i;
    while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
    uint32_t k = sorted[i];
    h.push_back(HistEntry{{static_cast<uint8_t>(k >> 12), static_cast<uint8_t>((k >> 6) & 63),
                           static_cast<uint8_t>(k & 63)},
                          static_cast<uint32_t>(j - i)});
    i = j;
  }
  return h;
}

// Median cut: split the box of largest weighted variance at the weighted
// median of its widest channel until there are `n` boxes.
std::vector<Colour> MedianCut(std::vector<HistEntry> h, int n) {
  // A half-open range of h. Splitting sorts entries only within the box's own range, so the ranges
  // of the other boxes stay valid.
  struct Box {
    size_t begin, end;
    double score;
    int axis;
  };
  auto measure = [&](Box& b) {
    double sum[3] = {0, 0, 0}, sq[3] = {0, 0, 0}, w = 0;
    for (size_t i = b.begin; i < b.end; ++i) {
      for (int k = 0; k < 3; ++k) {
        sum[k] += double(h[i].c[k]) * h[i].count;
        sq[k] += double(h[i].c[k]) * h[i].c[k] * h[i].count;
      }
      w += h[i].count;
    }
    b.score = 0;
    double best = -1;
    b.axis = 0;
    for (int k = 0; k < 3; ++k) {
      // Total rather than mean squared deviation, so boxes with many pixels score higher: one
      // pixel each at levels 10 and 20 gives 500 - 900 / 2 = 50 before the weight.
      double var = (sq[k] - sum[k] * sum[k] / w) * kWeight[k];
      b.score += var;
      if (var > best) best = var, b.axis = k;
    }
    if (b.end - b.begin < 2) b.score = -1;
  };
  std::vector<Box> boxes{{0, h.size(), 0, 0}};
  measure(boxes[0]);
  while (int(boxes.size()) < n) {
    auto it = std::max_element(boxes.begin(), boxes.end(),
                               [](const Box& a, const Box& b) { return a.score < b.score; });
    if (it->score <= 0) break;
    Box b = *it;
    int axis = b.axis;
    // Ties are broken by the whole colour, as std::sort does not keep equal elements in order and
    // the cut would otherwise depend on the library.
    std::sort(h.begin() + long(b.begin), h.begin() + long(b.end),
              [axis](const HistEntry& x, const HistEntry& y) {
                if (x.c[axis] != y.c[axis]) return x.c[axis] < y.c[axis];
                return std::lexicographical_compare(x.c, x.c + 3, y.c, y.c + 3);
              });
    uint64_t total = 0;
    for (size_t i = b.begin; i < b.end; ++i) total += h[i].count;
    uint64_t acc = 0;
    size_t cut = b.begin + 1;
    // The loop stops short of the last entry so that both halves hold at least one. Counts 1, 1, 5
    // never reach half of 7 before the end and cut ahead of the 5.
    for (size_t i = b.begin; i < b.end - 1; ++i) {
      acc += h[i].count;
      cut = i + 1;
      if (2 * acc >= total) break;
    }
    Box lo{b.begin, cut, 0, 0}, hi{cut, b.end, 0, 0};
    measure(lo);
    measure(hi);
    *it = lo;
    // The new half goes in last, because growing the vector invalidates `it`.
    boxes.push_back(hi);
  }
  std::vector<Colour> centres;
  for (const Box& b : boxes) {
    double sum[3] = {0, 0, 0}, w = 0;
    for (size_t i = b.begin; i < b.end; ++i) {
      for (int k = 0; k < 3; ++k) sum[k] += double(h[i].c[k]) * h[i].count;
      w += h[i].count;
    }
    centres.push_back(Colour{{sum[0] / w, sum[1] / w, sum[2] / w}});
  }
  return centres;
}

// Lloyd iterations over the histogram; an emptied cluster is moved to the
// colour that is worst served.
void Refine(const std::vector<HistEntry>& h, std::vector<Colour>& centres) {
  std::vector<double> sums(centres.size() * 4);
  for (int iteration = 0; iteration < 12; ++iteration) {
    std::fill(sums.begin(), sums.end(), 0.0);
    double worst = -1;
    size_t worstAt = 0;
    for (size_t i = 0; i < h.size(); ++i) {
      double best = std::numeric_limits<double>::max();
      size_t at = 0;
      for (size_t c = 0; c < centres.size(); ++c) {
        double d = Distance(centres[c].c, h[i].c);
        if (d < best) best = d, at = c;
      }
      for (int k = 0; k < 3; ++k) sums[at * 4 + k] += double(h[i].c[k]) * h[i].count;
      sums[at * 4 + 3] += h[i].count;
      // Error times pixel count, so a common colour that is slightly off can outrank a rare one
      // that is far off.
      if (best * h[i].count > worst) worst = best * h[i].count, worstAt = i;
    }
    bool moved = false;
    for (size_t c = 0; c < centres.size(); ++c) {
      Colour next;
      if (sums[c * 4 + 3] == 0) {
        // Several empty clusters in one pass all move to the same colour. The next pass gives ties
        // to the lowest index, leaving the others empty to be moved again; duplicates that remain
        // are dropped in Quantize.
        for (int k = 0; k < 3; ++k) next.c[k] = h[worstAt].c[k];
      } else {
        for (int k = 0; k < 3; ++k) next.c[k] = sums[c * 4 + k] / sums[c * 4 + 3];
      }
      // Iteration ends early once no channel of a centre moves by more than 0.01 of a level.
      for (int k = 0; k < 3; ++k)
        if (std::fabs(next.c[k] - centres[c].c[k]) > 0.01) moved = true;
      centres[c] = next;
    }
    if (!moved) break;
  }
}

int Luma(const std::array<uint8_t, 3>& c) { return 299 * c[0] + 587 * c[1] + 114 * c[2]; }

// The nearest palette colour to an 8-bit colour, compared as the DAC shows them.
class Matcher {
 public:
  explicit Matcher(const std::vector<std::array<uint8_t, 3>>& colours) {
    for (const auto& c : colours) shown_.push_back({Level8(c[0]), Level8(c[1]), Level8(c[2])});
  }
  uint8_t Nearest(const double* v) const {
    double best = std::numeric_limits<double>::max();
    size_t at = 0;
    for (size_t i = 0; i < shown_.size(); ++i) {
      double d = Distance(v, shown_[i].data());
      if (d < best) best = d, at = i;
    }
    return static_cast<uint8_t>(at);
  }
  const std::array<uint8_t, 3>& Shown(size_t i) const { return shown_[i]; }
  size_t Size() const { return shown_.size(); }

 private:
  std::vector<std::array<uint8_t, 3>> shown_;
};

// The ordered dither for an arbitrary palette (Knoll's pattern dither): a
// colour becomes a list of palette entries whose mean approaches it, sorted
// by brightness, and the threshold pattern picks one of them per pixel.
constexpr int kPatternSize = 16;
constexpr double kPatternErrorScale = 1.0;
struct Pattern {
  uint8_t entry[kPatternSize];
};

// Each pick aims at the goal plus the error left by all earlier picks. With black and white shown
// as 0 and 255 and a grey goal of 64, the second attempt is 128, nearer to white, which turns the
// error to -127 and forces black for the next picks; 4 of the 16 end up white.
Pattern MakePattern(const Matcher& m, const double* goal, double errorScale) {
  Pattern p;
  double error[3] = {0, 0, 0};
  for (int i = 0; i < kPatternSize; ++i) {
    double attempt[3];
    for (int k = 0; k < 3; ++k) attempt[k] = std::clamp(goal[k] + error[k] * errorScale, 0.0, 255.0);
    p.entry[i] = m.Nearest(attempt);
    for (int k = 0; k < 3; ++k) error[k] += goal[k] - m.Shown(p.entry[i])[k];
  }
  // Sorted so that a higher rank in the dither matrix picks an entry at least as bright; equal
  // brightness falls back to the index for a fixed order.
  std::sort(p.entry, p.entry + kPatternSize, [&m](uint8_t a, uint8_t b) {
    const auto &x = m.Shown(a), &y = m.Shown(b);
    int la = 299 * x[0] + 587 * x[1] + 114 * x[2], lb = 299 * y[0] + 587 * y[1] + 114 * y[2];
    return la != lb ? la < lb : a < b;
  });
  return p;
}

constexpr uint8_t kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

}  // namespace

// Adding 127 rounds to the nearest level instead of down: 128 gives 8191 / 255 = 32.
uint8_t LevelOf8(uint8_t v) { return static_cast<uint8_t>((unsigned{v} * 63 + 127) / 255); }

// A byte with both top bits set is a count in its low 6 bits, which caps runs at 63. Three 7s
// become 0xC3, 7. A lone 0xC5 must be written as 0xC1, 0xC5, or a reader would take it for a
// count. Runs go on across line and plane ends.
std::vector<uint8_t> PcxEncode(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out;
  out.reserve(bytes.size() / 2 + 16);
  for (size_t i = 0; i < bytes.size();) {
    uint8_t v = bytes[i];
    size_t n = 1;
    while (n < 63 && i + n < bytes.size() && bytes[i + n] == v) ++n;
    if (n == 1 && v < 0xC0) {
      out.push_back(v);
    } else {
      out.push_back(static_cast<uint8_t>(0xC0 | n));
      out.push_back(v);
    }
    i += n;
  }
  return out;
}

std::vector<uint8_t> EncodePdt(const IndexedImage& image, const std::array<uint8_t, 48>& palette8) {
  CheckPixels(image);
  if (image.width < 1 || image.width > kPdtMaxWidth)
    throw std::invalid_argument("a PDT picture is 1 to 640 pixels wide, not " +
                                std::to_string(image.width));
  for (uint8_t p : image.pixels)
    if (p > 15) throw std::invalid_argument("a PDT picture has colour indices 0..15 only");
  const int lineBytes = (image.width + 7) / 8;
  std::vector<uint8_t> planes;
  planes.reserve(size_t(image.height) * 4 * size_t(lineBytes));
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = &image.pixels[size_t(y) * size_t(image.width)];
    // Each row is stored as four bit planes, lowest index bit first, leftmost pixel in the top
    // bit. Index 5 at x = 0 sets 0x80 in planes 0 and 2. Bits past the width stay zero.
    for (int p = 0; p < 4; ++p) {
      for (int k = 0; k < lineBytes; ++k) {
        uint8_t b = 0;
        for (int i = 0; i < 8; ++i) {
          int x = 8 * k + i;
          if (x < image.width && ((row[x] >> p) & 1)) b = static_cast<uint8_t>(b | (0x80 >> i));
        }
        planes.push_back(b);
      }
    }
  }
  // The header as a PCX header from its byte 16 on: the 16 colours, then
  // reserved, planes, bytes per line, palette kind; the reader uses only the
  // colours and the low byte of the line length.
  std::vector<uint8_t> out(kPdtHeaderBytes, 0);
  std::copy(palette8.begin(), palette8.end(), out.begin());
  out[49] = 4;
  out[50] = static_cast<uint8_t>(lineBytes);
  out[52] = 1;
  std::vector<uint8_t> coded = PcxEncode(planes);
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

// EncodePdt does not test this limit itself; the caller has to ask here. It applies to the coded
// bytes without the header.
bool PdtFitsReader(const std::vector<uint8_t>& pdt) {
  return pdt.size() <= size_t(kPdtHeaderBytes) + kPdtMaxCodedBytes;
}

std::vector<uint8_t> EncodePlm(const IndexedImage& image, const std::array<uint8_t, 768>& palette6) {
  CheckPixels(image);
  if (image.width != kPlmWidth || image.height != kPlmHeight)
    throw std::invalid_argument("a PLM picture is 320x200, not " + std::to_string(image.width) +
                                "x" + std::to_string(image.height));
  for (uint8_t v : palette6)
    if (v > 63) throw std::invalid_argument("PLM colours are 6-bit levels 0..63");
  // Plane p holds each fourth pixel starting at p, so x = 6 goes to byte 1 of plane 2; a row takes
  // 80 bytes in each plane. The palette follows the fourth plane.
  std::vector<uint8_t> out(kPlmBytes);
  for (int p = 0; p < 4; ++p)
    for (int y = 0; y < kPlmHeight; ++y)
      for (int k = 0; k < kPlmWidth / 4; ++k)
        out[size_t(p) * kPlmPlaneBytes + size_t(y) * 80 + size_t(k)] =
            image.pixels[size_t(y) * kPlmWidth + size_t(4 * k + p)];
  std::copy(palette6.begin(), palette6.end(), out.begin() + 4 * kPlmPlaneBytes);
  return out;
}

QuantizedImage Quantize(const RgbImage& picture, int maxColours, Dither dither) {
  if (picture.width < 0 || picture.height < 0 ||
      picture.rgb.size() != size_t(picture.width) * size_t(picture.height) * 3)
    throw std::invalid_argument("the picture's pixel count does not match its size");
  if (maxColours < 1 || maxColours > 256) throw std::invalid_argument("1 to 256 colours");
  const size_t n = size_t(picture.width) * size_t(picture.height);
  QuantizedImage result;
  result.image.width = picture.width;
  result.image.height = picture.height;
  result.image.pixels.assign(n, 0);
  // An empty picture still gets one black colour, so the palette is never empty.
  if (n == 0) {
    result.colours.push_back({0, 0, 0});
    return result;
  }
  std::vector<uint32_t> keys(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* c = &picture.rgb[i * 3];
    keys[i] = (uint32_t{LevelOf8(c[0])} << 12) | (uint32_t{LevelOf8(c[1])} << 6) | LevelOf8(c[2]);
  }
  std::vector<HistEntry> h = Histogram(keys);
  bool exact = h.size() <= size_t(maxColours);
  if (exact) {
    for (const HistEntry& e : h) result.colours.push_back({e.c[0], e.c[1], e.c[2]});
  } else {
    std::vector<Colour> centres = MedianCut(h, maxColours);
    Refine(h, centres);
    for (const Colour& c : centres) {
      std::array<uint8_t, 3> level;
      for (int k = 0; k < 3; ++k)
        level[k] = static_cast<uint8_t>(std::clamp(std::lround(c.c[k]), 0L, 63L));
      result.colours.push_back(level);
    }
    // Rounding to whole levels can make centres equal. Sorting puts equals side by side for
    // std::unique, so the palette may end up with fewer than maxColours entries.
    std::sort(result.colours.begin(), result.colours.end());
    result.colours.erase(std::unique(result.colours.begin(), result.colours.end()),
                         result.colours.end());
  }
  std::stable_sort(result.colours.begin(), result.colours.end(),
                   [](const auto& a, const auto& b) { return Luma(a) < Luma(b); });

  if (exact) {
    // Every pixel keeps its own colour.
    std::vector<int16_t> index(1u << 18, -1);
    for (size_t i = 0; i < result.colours.size(); ++i) {
      const auto& c = result.colours[i];
      index[(uint32_t{c[0]} << 12) | (uint32_t{c[1]} << 6) | c[2]] = static_cast<int16_t>(i);
    }
    for (size_t i = 0; i < n; ++i) result.image.pixels[i] = static_cast<uint8_t>(index[keys[i]]);
    return result;
  }

  Matcher match(result.colours);
  const int w = picture.width, ht = picture.height;
  if (dither == Dither::None) {
    std::vector<int16_t> cache(1u << 18, -1);
    for (size_t i = 0; i < n; ++i) {
      // Pixels with the same 6-bit colour have the same nearest entry.
      int16_t& slot = cache[keys[i]];
      if (slot < 0) {
        double v[3];
        for (int k = 0; k < 3; ++k) v[k] = picture.rgb[i * 3 + k];
        slot = match.Nearest(v);
      }
      result.image.pixels[i] = static_cast<uint8_t>(slot);
    }
  } else if (dither == Dither::Ordered) {
    // Pixels with the same 6-bit colour share their pattern.
    std::vector<int32_t> slot(1u << 18, -1);
    std::vector<Pattern> patterns;
    for (int y = 0; y < ht; ++y)
      for (int x = 0; x < w; ++x) {
        size_t i = size_t(y) * size_t(w) + size_t(x);
        int32_t& at = slot[keys[i]];
        if (at < 0) {
          // The goal comes from the key, not from the pixel, so the pattern does not depend on
          // which pixel of that colour comes first.
          double goal[3] = {double(Level8(static_cast<uint8_t>(keys[i] >> 12))),
                            double(Level8(static_cast<uint8_t>((keys[i] >> 6) & 63))),
                            double(Level8(static_cast<uint8_t>(keys[i] & 63)))};
          at = static_cast<int32_t>(patterns.size());
          patterns.push_back(MakePattern(match, goal, kPatternErrorScale));
        }
        // Scales ranks 0..63 to the 16 entries, four ranks to each: rank 40 picks entry 10.
        result.image.pixels[i] = patterns[size_t(at)].entry[kBayer8[y & 7][x & 7] * kPatternSize / 64];
      }
  } else {
    // Errors of this row and the next, with a border pixel on either side.
    std::vector<double> err(size_t(w + 2) * 3 * 2, 0.0);
    for (int y = 0; y < ht; ++y) {
      double* cur = &err[size_t(y & 1) * size_t(w + 2) * 3];
      double* next = &err[size_t((y + 1) & 1) * size_t(w + 2) * 3];
      // The two halves swap roles by row parity, so `next` still holds the previous row's used
      // errors and must be cleared.
      std::fill(next, next + size_t(w + 2) * 3, 0.0);
      bool leftToRight = (y & 1) == 0;
      for (int s = 0; s < w; ++s) {
        int x = leftToRight ? s : w - 1 - s;
        int dir = leftToRight ? 1 : -1;
        size_t i = size_t(y) * size_t(w) + size_t(x);
        double v[3];
        for (int k = 0; k < 3; ++k)
          v[k] = std::clamp(picture.rgb[i * 3 + k] + cur[size_t(x + 1) * 3 + k], 0.0, 255.0);
        uint8_t at = match.Nearest(v);
        result.image.pixels[i] = at;
        for (int k = 0; k < 3; ++k) {
          // Measured from the clamped value, so error that cannot be shown is dropped instead of
          // piling up. An error of 16 is shared as 7 ahead, then 3 behind, 5 below and 1 ahead in
          // the next row; dir mirrors this on rows that run right to left.
          double e = v[k] - match.Shown(at)[k];
          cur[size_t(x + 1 + dir) * 3 + k] += e * 7 / 16;
          next[size_t(x + 1 - dir) * 3 + k] += e * 3 / 16;
          next[size_t(x + 1) * 3 + k] += e * 5 / 16;
          next[size_t(x + 1 + dir) * 3 + k] += e * 1 / 16;
        }
      }
    }
  }
  return result;
}

IndexedImage QuantizeTo16(const RgbImage& picture, Dither dither, std::array<uint8_t, 48>& palette8) {
  QuantizedImage q = Quantize(picture, 16, dither);
  // Entries past the colours found stay black.
  palette8.fill(0);
  for (size_t i = 0; i < q.colours.size(); ++i)
    for (int k = 0; k < 3; ++k) palette8[i * 3 + size_t(k)] = Level8(q.colours[i][size_t(k)]);
  return std::move(q.image);
}

IndexedImage QuantizeTo256(const RgbImage& picture, Dither dither, std::array<uint8_t, 768>& palette6) {
  QuantizedImage q = Quantize(picture, 256, dither);
  palette6.fill(0);
  for (size_t i = 0; i < q.colours.size(); ++i)
    for (int k = 0; k < 3; ++k) palette6[i * 3 + size_t(k)] = q.colours[i][size_t(k)];
  // Moved explicitly, as returning a member of a local would otherwise copy the pixels.
  return std::move(q.image);
}

}  // namespace recipe
