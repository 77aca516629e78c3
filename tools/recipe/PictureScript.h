// The picture description language of assets/pictures: a picture is a list
// of bodies (shapes with a fill) painted in order onto a Canvas. See
// assets/pictures/README.md for the language.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "PictureCanvas.h"

namespace recipe {

// A stroke font: glyphs as polylines on a grid with the baseline at y 0 and
// the capitals 10 units high.
struct Glyph {
  double width = 0;
  std::vector<std::vector<Vec2>> strokes;
};
struct StrokeFont {
  std::map<char, Glyph> glyphs;
  std::map<std::pair<char, char>, double> kerning;  // added to the advance between a pair
};
// `name` goes into error messages ("name:line: ...").
bool ParseStrokeFont(const std::string& text, const std::string& name, StrokeFont& font, std::string& error);

struct ScriptPicture {
  IndexedImage image;
  std::array<uint8_t, 768> palette6{};  // 6-bit levels; 16-colour pictures use 0..15
  int paletteSize = 16;
};
// A 16-colour picture's palette as a PDT file holds it.
std::array<uint8_t, 48> PdtPalette(const ScriptPicture& pic);

// How deep parentheses (with the calls' lists) may nest in an expression,
// and blocks in a description: the parser and the interpreter recurse so deep.
constexpr int kDeepestScriptNesting = 64;

// What a description may ask for: lines run (a repeat's body once a step)
// and shape tests (each body's pixels times its shapes); past either it is
// refused, so that no description keeps the tool busy for minutes (the most
// take about five seconds). The show's own run 5,000 lines and ask for 45
// million tests at most.
struct ScriptLimits {
  uint64_t linesRun = 1'000'000;
  uint64_t shapeTests = 300'000'000;
};

// Runs one description. `presets` seeds variables (the sprite `frame`, the
// picture `variant`); `name` goes into error messages; `window` limits the
// drawing to the pixels x0, y0 (inclusive) to x1, y1 (exclusive).
bool RunPictureScript(const std::string& text, const std::string& name, const StrokeFont& font,
                      const std::map<std::string, double>& presets, ScriptPicture& out,
                      std::string& error, std::array<int, 4> window = {0, 0, 1 << 20, 1 << 20},
                      const ScriptLimits& limits = {});

}  // namespace recipe
