// The ten texture maps, drawn from the small drawing scripts in
// assets/figure/textures: fills, stripes and tiles for cloth and floor, and
// pixel maps drawn by hand for the face, the head and the hands.
#include <algorithm>
#include <map>

#include "recipe/FigureRecipe.h"
#include "recipe/SourceText.h"

namespace recipe::figure {

namespace {

constexpr int kMaxTextureBytes = 65535;  // the show's texture buffer

// The figure palette's fixed colours fall into ramps; shading steps stay inside one.
void RampOf(int c, int& lo, int& hi) {
  if (c >= 224 && c <= 231) lo = 224, hi = 231;
  else if (c >= 232 && c <= 239) lo = 232, hi = 239;
  else if (c >= 240 && c <= 245) lo = 240, hi = 245;
  else if (c >= 246 && c <= 254) lo = 246, hi = 254;
  else lo = hi = c;
}

uint8_t Shade(uint8_t c, int64_t by) {
  int lo, hi;
  RampOf(c, lo, hi);
  return static_cast<uint8_t>(std::clamp<int64_t>(c + by, lo, hi));
}

// A small xorshift generator, so that the scattered texels are the same everywhere.
struct Xorshift {
  uint32_t s;
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
};

class Painter {
 public:
  Painter(const std::map<std::string, std::vector<uint8_t>>& done, std::string file)
      : done_(done), file_(std::move(file)) {}
  bool Run(std::vector<SourceLine>& lines, std::vector<uint8_t>& out, std::string& error);

 private:
  bool Colour(SourceLine& l, size_t i, uint8_t& c);
  bool Command(std::vector<SourceLine>& lines, size_t& at);
  uint8_t& At(int64_t x, int64_t y) { return map_[static_cast<size_t>(y * n_ + x)]; }

  const std::map<std::string, std::vector<uint8_t>>& done_;
  std::string file_;
  int64_t n_ = 0;
  std::vector<uint8_t> map_;
  std::map<char, uint8_t> legend_;
  std::string error_;
};

bool Painter::Colour(SourceLine& l, size_t i, uint8_t& c) {
  int64_t v;
  if (!l.Int(i, v)) return false;
  if (v < kFixedColourFirst || v > 255) return l.Fail("colour " + l.tokens[i] + " is not one of the fixed colours 224..255");
  c = static_cast<uint8_t>(v);
  return true;
}

bool Painter::Command(std::vector<SourceLine>& lines, size_t& at) {
  SourceLine& l = lines[at++];
  const std::string& kw = l.tokens[0];
  auto fail = [&]() {
    error_ = l.error;
    return false;
  };
  if (kw == "size") {
    if (!l.Count(2) || !l.Int(1, n_)) return fail();
    if (n_ != 16 && n_ != 32 && n_ != 64 && n_ != 128) {
      l.Fail("a map is 16, 32, 64 or 128 texels square");
      return fail();
    }
    map_.assign(static_cast<size_t>(n_ * n_), 255);
    return true;
  }
  if (n_ == 0) {
    l.Fail("'size' comes first");
    return fail();
  }
  if (kw == "fill") {
    uint8_t c;
    if (!l.Count(2) || !Colour(l, 1, c)) return fail();
    std::fill(map_.begin(), map_.end(), c);
  } else if (kw == "from") {
    // from NAME [mirror]: start from an earlier map, mirrored left to right.
    if (!l.Count(2, 3) || (l.tokens.size() == 3 && l.tokens[2] != "mirror")) {
      l.Fail("from NAME [mirror]");
      return fail();
    }
    auto it = done_.find(l.tokens[1]);
    if (it == done_.end() || it->second.size() != map_.size()) {
      l.Fail("no earlier map '" + l.tokens[1] + "' of this size");
      return fail();
    }
    const bool mirror = l.tokens.size() == 3;
    for (int64_t y = 0; y < n_; ++y)
      for (int64_t x = 0; x < n_; ++x) At(x, y) = it->second[static_cast<size_t>(y * n_ + (mirror ? n_ - 1 - x : x))];
  } else if (kw == "columns" || kw == "rows") {
    // A repeating run of colours across (columns) or down (rows) the map.
    if (!l.Count(2, 200)) return fail();
    std::vector<uint8_t> run(l.tokens.size() - 1);
    for (size_t i = 0; i < run.size(); ++i)
      if (!Colour(l, i + 1, run[i])) return fail();
    for (int64_t y = 0; y < n_; ++y)
      for (int64_t x = 0; x < n_; ++x) At(x, y) = run[static_cast<size_t>(kw == "columns" ? x : y) % run.size()];
  } else if (kw == "checker") {
    int64_t tile;
    uint8_t a, b;
    if (!l.Count(4) || !l.Int(1, tile) || !Colour(l, 2, a) || !Colour(l, 3, b)) return fail();
    if (tile < 1) {
      l.Fail("tiles are at least one texel");
      return fail();
    }
    for (int64_t y = 0; y < n_; ++y)
      for (int64_t x = 0; x < n_; ++x) At(x, y) = ((x / tile + y / tile) % 2) ? b : a;
  } else if (kw == "rect") {
    int64_t x0, y0, w, h;
    uint8_t c;
    if (!l.Count(6) || !l.Int(1, x0) || !l.Int(2, y0) || !l.Int(3, w) || !l.Int(4, h) || !Colour(l, 5, c)) return fail();
    for (int64_t y = std::max<int64_t>(y0, 0); y < std::min(y0 + h, n_); ++y)
      for (int64_t x = std::max<int64_t>(x0, 0); x < std::min(x0 + w, n_); ++x) At(x, y) = c;
  } else if (kw == "shade") {
    // shade X Y W H BY: darker (positive) or lighter along the colour's own ramp.
    int64_t x0, y0, w, h, by;
    if (!l.Count(6) || !l.Int(1, x0) || !l.Int(2, y0) || !l.Int(3, w) || !l.Int(4, h) || !l.Int(5, by)) return fail();
    for (int64_t y = std::max<int64_t>(y0, 0); y < std::min(y0 + h, n_); ++y)
      for (int64_t x = std::max<int64_t>(x0, 0); x < std::min(x0 + w, n_); ++x) At(x, y) = Shade(At(x, y), by);
  } else if (kw == "bevel" || kw == "grid") {
    // bevel TILE LIGHT DARK: each tile's top and left edge shaded by LIGHT,
    // its bottom and right edge by DARK. grid TILE C: the tiles' last row
    // and column in colour C.
    int64_t tile, light = 0, dark = 0;
    uint8_t c = 0;
    if (!l.Count(kw == "bevel" ? 4 : 3) || !l.Int(1, tile)) return fail();
    if (kw == "bevel" ? (!l.Int(2, light) || !l.Int(3, dark)) : !Colour(l, 2, c)) return fail();
    if (tile < 2) {
      l.Fail("tiles are at least two texels");
      return fail();
    }
    for (int64_t y = 0; y < n_; ++y)
      for (int64_t x = 0; x < n_; ++x) {
        const int64_t tx = x % tile, ty = y % tile;
        const bool last = tx == tile - 1 || ty == tile - 1;
        if (kw == "grid") {
          if (last) At(x, y) = c;
        } else if (last) {
          At(x, y) = Shade(At(x, y), dark);
        } else if (tx == 0 || ty == 0) {
          At(x, y) = Shade(At(x, y), light);
        }
      }
  } else if (kw == "scatter") {
    // scatter FROM TO PERCENT SEED: scattered texels of one colour turn into another.
    uint8_t from, to;
    int64_t percent, seed;
    if (!l.Count(5) || !Colour(l, 1, from) || !Colour(l, 2, to) || !l.Int(3, percent) || !l.Int(4, seed)) return fail();
    Xorshift rng{static_cast<uint32_t>(seed) | 1u};
    for (uint8_t& t : map_) {
      const bool hit = rng.Next() % 100 < static_cast<uint32_t>(percent);
      if (t == from && hit) t = to;
    }
  } else if (kw == "legend") {
    // legend C=COLOUR ...: the characters of the maps below; "_" keeps a texel.
    for (size_t i = 1; i < l.tokens.size(); ++i) {
      const std::string& t = l.tokens[i];
      int64_t v;
      if (t.size() < 3 || t[1] != '=' || t[0] == '_' || !ParseInt(t.substr(2), v) || v < kFixedColourFirst || v > 255) {
        l.Fail("legend entries are CHAR=COLOUR with a colour 224..255");
        return fail();
      }
      legend_[t[0]] = static_cast<uint8_t>(v);
    }
  } else if (kw == "map") {
    // map [X Y W H]: the next H lines are W characters each.
    int64_t x0 = 0, y0 = 0, w = n_, h = n_;
    if (l.tokens.size() != 1 && (!l.Count(5) || !l.Int(1, x0) || !l.Int(2, y0) || !l.Int(3, w) || !l.Int(4, h)))
      return fail();
    if (x0 < 0 || y0 < 0 || w < 1 || h < 1 || x0 + w > n_ || y0 + h > n_) {
      l.Fail("the map does not fit the texture");
      return fail();
    }
    for (int64_t y = 0; y < h; ++y) {
      if (at >= lines.size()) {
        l.Fail("the map needs " + std::to_string(h) + " rows");
        return fail();
      }
      SourceLine& row = lines[at++];
      if (row.tokens.size() != 1 || static_cast<int64_t>(row.tokens[0].size()) != w) {
        row.Fail("a map row is " + std::to_string(w) + " characters");
        error_ = row.error;
        return false;
      }
      for (int64_t x = 0; x < w; ++x) {
        const char ch = row.tokens[0][static_cast<size_t>(x)];
        if (ch == '_') continue;
        auto it = legend_.find(ch);
        if (it == legend_.end()) {
          row.Fail(std::string("'") + ch + "' is not in the legend");
          error_ = row.error;
          return false;
        }
        At(x0 + x, y0 + y) = it->second;
      }
    }
  } else {
    l.Fail("unknown drawing command '" + kw + "'");
    return fail();
  }
  return true;
}

bool Painter::Run(std::vector<SourceLine>& lines, std::vector<uint8_t>& out, std::string& error) {
  for (size_t at = 0; at < lines.size();)
    if (!Command(lines, at)) {
      error = error_;
      return false;
    }
  if (n_ == 0) {
    error = file_ + ": no 'size' line";
    return false;
  }
  out = map_;
  return true;
}

}  // namespace

bool BuildTextures(SourceFiles& sources, std::vector<std::vector<uint8_t>>& maps, std::vector<std::string>& errors) {
  maps.clear();
  std::map<std::string, std::vector<uint8_t>> done;
  size_t total = 0;
  // Every map is tried, so that all their faults come out at once; one that
  // fails is left out of the maps that later ones may start from.
  const size_t before = errors.size();
  for (int t = 0; t < kTextureCount; ++t) {
    const std::string name = kTextureNames[t];
    const std::string path = "figure/textures/" + name + ".txt";
    std::string text, error;
    std::vector<uint8_t> map;
    if (!sources.Read(path, text, error)) {
      errors.push_back(error);
    } else {
      auto lines = SplitSource(text, sources.Shown(path));
      Painter painter(done, sources.Shown(path));
      if (painter.Run(lines, map, error)) {
        done[name] = map;
      } else {
        errors.push_back(error);
      }
    }
    total += map.size();
    maps.push_back(std::move(map));
  }
  if (errors.size() > before) return false;
  if (total > kMaxTextureBytes) {
    errors.push_back(sources.Shown("figure/textures") + ": the ten maps take " + std::to_string(total) +
                     " bytes, more than the show's " + std::to_string(kMaxTextureBytes));
    return false;
  }
  return true;
}

}  // namespace recipe::figure
