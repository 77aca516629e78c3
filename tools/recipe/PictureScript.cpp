/*
 * Turns the text of a picture description into palette levels and an indexed image by running it
 * line by line. The text is cut into lines of words, each block opener is paired with its 'end',
 * and the lines then run from the top, with expressions worked out afresh at every visit. Outside
 * a body, lines set up the canvas, palette, ramps and coordinate scale; inside one they gather
 * shapes and a fill, which are drawn when the block closes. Hence 'picture' must come before
 * 'space', 'ramp' and 'body', and a ramp before the fill that names it. The stroke font is parsed
 * separately, and text shapes turn its glyphs into segments.
 */
#include "PictureScript.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>

#include "media/Printable.h"
#include "pictures/Pictures.h"
#include "recipe/SourceText.h"

namespace recipe {

namespace {

// One line of a description, cut into words: a word, a quoted text, or a run
// of characters whose parentheses balance, so that "(x + 4)" stays one word.
using Line = SourceLine;

// The split itself reports no error, it only marks the line. The first marked line ends the work
// here, before anything has run, and its number goes back so that the message can name the place.
bool Tokenise(const std::string& text, std::vector<Line>& lines, std::string& error, int& errorLine) {
  lines = SplitSource(text, "", Words::kGrouped);
  for (const Line& line : lines) {
    if (line.unbalanced) {
      error = "unbalanced quote or parenthesis";
      errorLine = line.number;
      return false;
    }
  }
  return true;
}

// Serves for parentheses and for blocks alike. Both are handled by recursion (Primary back into
// Compare, Exec into itself), so this limit also bounds the use of the call stack.
constexpr int kDeepestNesting = kDeepestScriptNesting;

// An expression or a word of the description as an error shows it.
std::string Cut(const std::string& s) { return media::Printable(s, 60); }

// Expressions: numbers, variables, + - * /, comparisons, parentheses and a
// few functions (angles in degrees).
class Expression {
 public:
  static constexpr double kLimit = 1e7;
  // The text is copied, but variables and generator are shared with the interpreter: a rand() in
  // one expression moves the sequence on for the next one. An object serves one Evaluate, since
  // the reading position is not set back.
  Expression(const std::string& s, std::map<std::string, double>& vars, Prng& prng)
      : s_(s), vars_(vars), prng_(prng) {}

  bool Evaluate(double& out, std::string& error) {
    out = Compare();
    Skip();
    // Compare stops at the first thing it cannot use, so leftover text shows up here: "2 3" gives
    // 2 and then the error about '3'.
    if (error_.empty() && pos_ != s_.size()) error_ = "unexpected '" + Cut(s_.substr(pos_)) + "'";
    // Bounded values keep every later product finite and every conversion
    // to a whole number in range.
    if (error_.empty() && !(std::fabs(out) <= kLimit)) error_ = "value out of range";
    if (!error_.empty()) {
      error = "in '" + Cut(s_) + "': " + error_;
      return false;
    }
    return true;
  }

 private:
  void Skip() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }
  // Matches a plain prefix, so callers must try longer operators before shorter ones. With "<"
  // tried before "<=", the text "a <= b" would leave "= b" behind. At the end of the text the
  // comparison sees an empty piece and fails.
  bool Eat(const char* op) {
    Skip();
    size_t n = std::char_traits<char>::length(op);
    if (s_.compare(pos_, n, op) == 0) {
      pos_ += n;
      return true;
    }
    return false;
  }
  // The lowest precedence level, and the entry for parentheses and call arguments. Comparisons
  // give 1 or 0 and chain from left to right: 3 > 2 > 1 becomes 1 > 1, which is 0.
  double Compare() {
    double a = Sum();
    for (;;) {
      if (Eat("<=")) a = a <= Sum() ? 1 : 0;
      else if (Eat(">=")) a = a >= Sum() ? 1 : 0;
      else if (Eat("==")) a = a == Sum() ? 1 : 0;
      else if (Eat("!=")) a = a != Sum() ? 1 : 0;
      else if (Eat("<")) a = a < Sum() ? 1 : 0;
      else if (Eat(">")) a = a > Sum() ? 1 : 0;
      else return a;
    }
  }
  // Works from left to right, so 10 - 4 - 3 is 3. Products are finished first because each operand
  // comes from Product.
  double Sum() {
    double a = Product();
    for (;;) {
      if (Eat("+")) a += Product();
      else if (Eat("-")) a -= Product();
      else return a;
    }
  }
  double Product() {
    double a = Unary();
    for (;;) {
      if (Eat("*")) {
        a *= Unary();
      } else if (Eat("/")) {
        double b = Unary();
        // Caught before the division, so no infinity arises here. Returning leaves the rest of the
        // text unread, which does no harm as the first error already stands.
        if (b == 0) {
          if (error_.empty()) error_ = "division by zero";
          return 0;
        }
        a /= b;
      } else {
        return a;
      }
    }
  }
  // Signs in a loop: any number of them costs no depth.
  double Unary() {
    bool negative = false;
    for (;;) {
      if (Eat("-")) negative = !negative;
      else if (!Eat("+")) break;
    }
    // A sign belongs to the single value after it, so -a * b is (-a) * b, and 2 - -3 gives 5.
    const double v = Primary();
    return negative ? -v : v;
  }
  // Into a parenthesis or a call's list; false (with the error) past the
  // deepest nesting, and the rest of the text is left unread.
  bool Deeper() {
    if (++depth_ <= kDeepestNesting) return true;
    if (error_.empty()) error_ = "parentheses nested more than " + std::to_string(kDeepestNesting) + " deep";
    // With the position at the end every further Eat fails, so the loops waiting in the callers
    // finish without going deeper.
    pos_ = s_.size();
    return false;
  }
  // Reads one operand: a parenthesis, a decimal number, a variable or a call. Failures return 0
  // and leave the message in error_, which Evaluate checks once at the end.
  double Primary() {
    Skip();
    if (pos_ >= s_.size()) {
      if (error_.empty()) error_ = "missing value";
      return 0;
    }
    char c = s_[pos_];
    if (c == '(') {
      ++pos_;
      if (!Deeper()) return 0;
      double v = Compare();
      --depth_;
      if (!Eat(")") && error_.empty()) error_ = "missing ')'";
      return v;
    }
    // There are no exponents: "1e3" reads as 1, and the "e3" left over is reported by Evaluate.
    if ((c >= '0' && c <= '9') || c == '.') {
      size_t start = pos_;
      while (pos_ < s_.size() && ((s_[pos_] >= '0' && s_[pos_] <= '9') || s_[pos_] == '.')) ++pos_;
      // Decimal literals only: strtod of a plain decimal is correctly rounded.
      return std::strtod(s_.substr(start, pos_ - start).c_str(), nullptr);
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t start = pos_;
      while (pos_ < s_.size() &&
             (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
        ++pos_;
      std::string name = s_.substr(start, pos_ - start);
      // Only the parenthesis tells a call from a variable, so a variable named `min` and the
      // function min() can be used side by side.
      if (Eat("(")) {
        if (!Deeper()) return 0;
        const double v = Call(name);
        --depth_;
        return v;
      }
      auto it = vars_.find(name);
      if (it == vars_.end()) {
        if (error_.empty()) error_ = "unknown name '" + Cut(name) + "'";
        return 0;
      }
      return it->second;
    }
    if (error_.empty()) error_ = std::string("unexpected '") + c + "'";
    pos_ = s_.size();
    return 0;
  }
  // Starts just after the opening parenthesis. A closing one straight away means no arguments;
  // otherwise each argument is a whole expression of its own, comparisons included.
  double Call(const std::string& name) {
    std::vector<double> args;
    if (!Eat(")")) {
      do args.push_back(Compare());
      while (Eat(","));
      if (!Eat(")") && error_.empty()) error_ = "missing ')'";
    }
    auto need = [&](size_t n) {
      if (args.size() != n && error_.empty())
        error_ = name + " takes " + std::to_string(n) + " values";
      // A wrong count is an error, but the list is still padded with zeros so that the indexing
      // below stays in bounds: max(3) works on 3 and 0 while the message travels up.
      args.resize(std::max(args.size(), n), 0.0);
    };
    if (name == "sin") return need(1), SinDeg(args[0]);
    if (name == "cos") return need(1), CosDeg(args[0]);
    if (name == "sqrt") {
      need(1);
      if (args[0] < 0 && error_.empty()) error_ = "sqrt of a negative value";
      // The floor at zero keeps a NaN out of the remaining arithmetic while the error is on its
      // way to Evaluate.
      return std::sqrt(std::max(args[0], 0.0));
    }
    if (name == "abs") return need(1), std::fabs(args[0]);
    if (name == "floor") return need(1), std::floor(args[0]);
    if (name == "min") return need(2), std::min(args[0], args[1]);
    if (name == "max") return need(2), std::max(args[0], args[1]);
    // std::clamp requires the upper bound not to lie below the lower one, so it is raised when
    // needed: clamp(5, 8, 2) uses 8 and 8 and gives 8.
    if (name == "clamp") return need(3), std::clamp(args[0], args[1], std::max(args[1], args[2]));
    if (name == "lerp") return need(3), args[0] + (args[1] - args[0]) * args[2];
    // Each evaluation draws one number. Adding, removing or reordering lines that use rand()
    // therefore changes the values of those that follow, up to the next 'seed'.
    if (name == "rand") return need(0), prng_.Unit();
    if (error_.empty()) error_ = "unknown function '" + Cut(name) + "'";
    return 0;
  }

  std::string s_;
  std::map<std::string, double>& vars_;
  Prng& prng_;
  size_t pos_ = 0;
  int depth_ = 0;
  // The first error found; later ones are consequences of it and do not replace it.
  std::string error_;
};

// Runs one description. The font and the result are held by reference and must outlive it. Palette
// settings go into the result as their lines run, the image only at the very end.
class Interpreter {
 public:
  Interpreter(const std::string& name, const StrokeFont& font, ScriptPicture& out, std::array<int, 4> window,
              const ScriptLimits& limits)
      : name_(name), font_(font), out_(out), window_(window), limits_(limits) {}

  bool Run(const std::string& text, const std::map<std::string, double>& presets,
           std::string& error) {
    // A copy, so 'let' and 'repeat' may overwrite a preset such as `variant` without touching the
    // caller's map.
    vars_ = presets;
    if (!Tokenise(text, lines_, error_, errorLine_)) return Fail(error);
    // Has to come before Exec, which finds the end of every block through match_.
    if (!MatchBlocks()) return Fail(error);
    if (!Exec(0, lines_.size())) return Fail(error);
    if (!canvas_) {
      error_ = "no 'picture' line";
      return Fail(error);
    }
    out_.image = canvas_->Quantise();
    return true;
  }

 private:
  bool Fail(std::string& error) {
    error = errorLine_ > 0 ? Placed(name_, errorLine_, error_) : name_ + ": " + error_;
    return false;
  }
  // Always returns false, so that a caller can record the fault and give up in one statement.
  bool LineError(const Line& line, const std::string& what) {
    error_ = what;
    errorLine_ = line.number;
    return false;
  }

  // Pairs every block opener with its 'end'.
  bool MatchBlocks() {
    std::vector<size_t> open;
    match_.assign(lines_.size(), 0);
    for (size_t i = 0; i < lines_.size(); ++i) {
      const std::string& w = lines_[i].tokens[0];
      if (w == "body" || w == "repeat" || w == "if") {
        open.push_back(i);
        // Checked on the text before running. As Exec goes deeper only for a block, this bounds
        // its recursion as well.
        if (open.size() > size_t(kDeepestNesting))
          return LineError(lines_[i], "blocks nested more than " + std::to_string(kDeepestNesting) + " deep");
      }
      if (w == "end") {
        if (open.empty()) return LineError(lines_[i], "'end' without a block");
        match_[open.back()] = i;
        open.pop_back();
      }
    }
    if (!open.empty()) return LineError(lines_[open.back()], "block without 'end'");
    return true;
  }

  // Word `i` of the line as one expression, counting the command itself as word 0. A sum with
  // spaces must stand in parentheses here, or it falls apart into several words.
  bool Number(const Line& line, size_t i, double& v) {
    if (i >= line.tokens.size()) return LineError(line, "'" + Cut(line.tokens[0]) + "' needs more values");
    std::string message;
    Expression e(line.tokens[i], vars_, prng_);
    if (!e.Evaluate(v, message)) return LineError(line, message);
    return true;
  }
  // The tokens from `from` on as one expression, spaces allowed.
  bool Rest(const Line& line, size_t from, double& v) {
    // The splitter has cut the expression at its spaces, so the words are joined again: "let a = 2
    // * x" hands over "2 * x".
    std::string expr;
    for (size_t t = from; t < line.tokens.size(); ++t) expr += (t > from ? " " : "") + line.tokens[t];
    std::string message;
    Expression e(expr, vars_, prng_);
    if (!e.Evaluate(v, message)) return LineError(line, message);
    return true;
  }
  // `v` must have room for `count` values. They are evaluated in order, so on failure the earlier
  // ones have already been written.
  bool Numbers(const Line& line, size_t from, size_t count, double* v) {
    for (size_t k = 0; k < count; ++k)
      if (!Number(line, from + k, v[k])) return false;
    return true;
  }
  // `count` includes the command word, which the message takes off again.
  bool Exact(const Line& line, size_t count) {
    if (line.tokens.size() != count)
      return LineError(line, "'" + Cut(line.tokens[0]) + "' takes " + std::to_string(count - 1) + " values");
    return true;
  }
  bool RampOf(const Line& line, size_t i, int& ramp) {
    if (i >= line.tokens.size()) return LineError(line, "missing ramp name");
    auto it = ramps_.find(line.tokens[i]);
    if (it == ramps_.end()) return LineError(line, "unknown ramp '" + Cut(line.tokens[i]) + "'");
    ramp = it->second;
    return true;
  }

  // Runs the lines from `from` up to but not including `to`. A block runs its inside through a
  // nested call and then moves `i` to its 'end', which the loop's own step skips, so an 'end' is
  // never run as a command.
  bool Exec(size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      const Line& line = lines_[i];
      const std::string& w = line.tokens[0];
      // Counts every visit, not every line of the text: ten lines in a repeat of 100 passes add
      // 1000. This is what keeps nested repeats from running on and on.
      if (++linesRun_ > limits_.linesRun)
        return LineError(line, "the description runs more than " + std::to_string(limits_.linesRun) + " lines");
      if (w == "repeat") {
        double range[2];
        if (line.tokens.size() != 4) return LineError(line, "repeat NAME FROM TO");
        if (!Numbers(line, 2, 2, range)) return false;
        if (range[1] - range[0] > 100000) return LineError(line, "repeat of more than 100000 steps");
        // Both ends are included and the start is rounded down: 0.5 to 2 runs 0, 1 and 2. With the
        // end below the start there are no passes and the variable stays as it was. The count
        // lives in `k`, so setting the variable inside the block does not alter the number of
        // passes.
        for (double k = std::floor(range[0]); k <= range[1]; k += 1) {
          vars_[line.tokens[1]] = k;
          if (!Exec(i + 1, match_[i])) return false;
        }
        i = match_[i];
      } else if (w == "if") {
        double c;
        if (line.tokens.size() < 2 || !Rest(line, 1, c)) return false;
        // Any value but 0 counts as true, which fits the 1 and 0 that comparisons give.
        if (c != 0 && !Exec(i + 1, match_[i])) return false;
        i = match_[i];
      } else if (w == "body") {
        if (!canvas_) return LineError(line, "'body' before 'picture'");
        if (body_) return LineError(line, "'body' inside a body");
        // From here until the reset below, lines that are not control commands go to BodyLine.
        // Each visit starts with an empty body, so a body inside a repeat does not carry shapes
        // over.
        body_ = std::make_unique<Body>();
        if (!Exec(i + 1, match_[i])) return false;
        // The bounds depend on the finished parameters and corners, so they are computed once all
        // shapes are gathered and before the canvas gets the body.
        for (Shape& s : body_->shapes) s.ComputeBounds();
        // The cost is summed over the whole run and tested before drawing, so a body that goes
        // over the limit is refused without first being drawn.
        shapeTests_ += canvas_->ShapeTests(*body_);
        if (shapeTests_ > limits_.shapeTests)
          return LineError(line, "the bodies ask for more than " + std::to_string(limits_.shapeTests) +
                                     " shape tests");
        canvas_->Draw(*body_);
        body_.reset();
        i = match_[i];
      } else if (w == "let") {
        // The '=' must stand as a word of its own, and the value may then contain spaces.
        double v;
        if (line.tokens.size() < 4 || line.tokens[2] != "=") return LineError(line, "let NAME = VALUE");
        if (!Rest(line, 3, v)) return false;
        vars_[line.tokens[1]] = v;
      } else if (w == "seed") {
        double v;
        if (!Exact(line, 2) || !Number(line, 1, v)) return false;
        // Goes through a signed 64-bit integer because converting a negative double straight to
        // unsigned is undefined. -1 becomes 4294967295; 0 selects the generator's default state.
        prng_.Seed(uint32_t(int64_t(v)));
      } else if (body_) {
        // The control commands, 'let' and 'seed' were handled above, so they work the same inside
        // a body and outside it.
        if (!BodyLine(line)) return false;
      } else if (!TopLine(line)) {
        return false;
      }
    }
    return true;
  }

  bool TopLine(const Line& line) {
    const std::string& w = line.tokens[0];
    if (w == "picture") {
      // The third value is the pixel ratio, which stays 1 when only width and height are given.
      double v[3] = {0, 0, 1};
      if (line.tokens.size() != 3 && line.tokens.size() != 4) return LineError(line, "picture W H [RATIO]");
      if (!Numbers(line, 1, line.tokens.size() - 1, v)) return false;
      if (canvas_) return LineError(line, "a second 'picture'");
      if (v[0] < 8 || v[0] > 640 || v[1] < 1 || v[1] > 480 || v[2] < 0.25 || v[2] > 4)
        return LineError(line, "picture size out of range");
      canvas_ = std::make_unique<Canvas>(int(v[0]), int(v[1]), v[2]);
      // The window only restricts which pixels are drawn. The whole description still runs, so
      // variables and rand() take the same values as in a full drawing.
      canvas_->Limit(window_[0], window_[1], window_[2], window_[3]);
      return true;
    }
    if (w == "space") {
      // space W H: the coordinates that follow span W x H over the picture.
      double v[2];
      if (!canvas_) return LineError(line, "'space' before 'picture'");
      if (!Exact(line, 3) || !Numbers(line, 1, 2, v)) return false;
      if (v[0] <= 0 || v[1] <= 0) return LineError(line, "space must be positive");
      // Picture 640 350 with space 320 200 gives factors of 2 and 1.75. Coordinates are converted
      // when a shape line runs, so shapes gathered earlier are not affected.
      spaceX_ = canvas_->Width() / v[0], spaceY_ = canvas_->Height() / v[1];
      return true;
    }
    if (w == "colours") {
      double n;
      if (!Exact(line, 2) || !Number(line, 1, n)) return false;
      if (n != 16 && n != 256) return LineError(line, "colours is 16 or 256");
      // The 'palette', 'gradient' and 'ramp' lines check their indices against this size as they
      // run, so it must be set before a line that needs entries above 15.
      out_.paletteSize = int(n);
      return true;
    }
    if (w == "palette") {
      double v[4];
      if (!Exact(line, 5) || !Numbers(line, 1, 4, v)) return false;
      if (v[0] < 0 || v[0] >= out_.paletteSize) return LineError(line, "palette index out of range");
      for (int c = 0; c < 3; ++c) {
        if (v[1 + c] < 0 || v[1 + c] > 63) return LineError(line, "levels are 0..63");
        // Three bytes per entry: entry 3 fills bytes 9 to 11. Fractions are cut off here, while
        // 'gradient' rounds.
        out_.palette6[size_t(v[0]) * 3 + c] = uint8_t(v[1 + c]);
      }
      return true;
    }
    if (w == "gradient") {
      // gradient FIRST LAST R G B R G B: a run of entries, levels rounded.
      double v[8];
      if (!Exact(line, 9) || !Numbers(line, 1, 8, v)) return false;
      int first = int(v[0]), last = int(v[1]);
      if (first < 0 || last < first || last >= out_.paletteSize) return LineError(line, "bad gradient range");
      for (int e = first; e <= last; ++e) {
        // A run of a single entry takes the first colour; without the test it would divide 0 by 0.
        double t = last > first ? double(e - first) / double(last - first) : 0.0;
        for (int c = 0; c < 3; ++c) {
          double level = v[2 + c] + (v[5 + c] - v[2 + c]) * t;
          // From 0 to 63 over entries 80..84, entry 81 has t = 0.25 and level 15.75, stored as 16.
          // The end colours were not range-checked, so the clamp keeps the result within 6 bits.
          out_.palette6[size_t(e) * 3 + c] = uint8_t(std::clamp(std::floor(level + 0.5), 0.0, 63.0));
        }
      }
      return true;
    }
    if (w == "firecolours") {
      if (out_.paletteSize != 256) return LineError(line, "fire colours need 256 colours");
      const FireColourLevels fire = FireColours();
      // CheckTitle in PictureRecipe.cpp compares the start of the palette with these same levels,
      // so a later 'palette' or 'gradient' line that changes them makes the title picture fail.
      std::copy(fire.begin(), fire.end(), out_.palette6.begin());
      return true;
    }
    if (w == "ramp") {
      if (!canvas_) return LineError(line, "'ramp' before 'picture'");
      if (line.tokens.size() < 3) return LineError(line, "ramp NAME INDEX...");
      std::vector<uint8_t> indices;
      for (size_t i = 2; i < line.tokens.size(); ++i) {
        const std::string& t = line.tokens[i];
        size_t dots = t.find("..");
        int a = Index(t.substr(0, dots));
        int b = dots == std::string::npos ? a : Index(t.substr(dots + 2));
        if (a < 0 || b < 0 || a >= out_.paletteSize || b >= out_.paletteSize)
          return LineError(line, "ramp index out of range");
        // A range may run either way: 3..5 adds 3, 4, 5 and 5..3 adds 5, 4, 3. The direction
        // matters because a ramp goes from dark to light.
        for (int k = a; a <= b ? k <= b : k >= b; k += a <= b ? 1 : -1) indices.push_back(uint8_t(k));
      }
      // The canvas keeps the ramp number of each pixel in 8 bits, so the count must stay within
      // that.
      if (canvas_->RampCount() >= 255) return LineError(line, "too many ramps");
      ramps_[line.tokens[1]] = canvas_->AddRamp(std::move(indices));
      return true;
    }
    return LineError(line, "unknown command '" + Cut(w) + "'");
  }

  // A palette index as written in a ramp: digits only, else -1.
  static int Index(const std::string& t) {
    // Three digits at most keep std::stoi from overflowing. Values up to 999 get through and are
    // left to the caller's check against the palette size.
    if (t.empty() || t.size() > 3 || t.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(t);
  }

  // Coordinates of the description (its `space`) to metric ones.
  double X(double x) const { return x * spaceX_; }
  double Y(double y) const { return y * spaceY_ * canvas_->Ratio(); }
  // Lengths use the horizontal scale alone, so a circle stays round whatever the vertical scale
  // is. Only positions take the pixel ratio: with a vertical factor of 1.75 and a ratio of 1.37, y
  // = 100 becomes 239.75.
  double R(double r) const { return r * spaceX_; }

  // Fill settings may stand before, between or after the shapes, since nothing is drawn until the
  // block ends; when a setting is repeated, the last one holds. A word that is no setting is tried
  // as a shape.
  bool BodyLine(const Line& line) {
    Fill& f = body_->fill;
    const std::string& w = line.tokens[0];
    double v[8];
    if (w == "fill") return Exact(line, 2) && RampOf(line, 1, f.ramp);
    if (w == "flat") {
      f.shade = Fill::Shade::Flat;
      return Exact(line, 2) && Number(line, 1, f.value);
    }
    if (w == "linear") {
      if (!Exact(line, 5) || !Numbers(line, 1, 4, v)) return false;
      f.shade = Fill::Shade::Linear;
      f.from = {X(v[0]), Y(v[1])}, f.to = {X(v[2]), Y(v[3])};
      return true;
    }
    if (w == "radial") {
      if (!Exact(line, 4) || !Numbers(line, 1, 3, v)) return false;
      if (v[2] <= 0) return LineError(line, "radius must be positive");
      f.shade = Fill::Shade::Radial;
      f.from = {X(v[0]), Y(v[1])}, f.radius = R(v[2]);
      return true;
    }
    if (w == "inflate") {
      if (!Exact(line, 2) || !Number(line, 1, f.bevel)) return false;
      if (f.bevel <= 0) return LineError(line, "bevel must be positive");
      f.shade = Fill::Shade::Inflate;
      return true;
    }
    if (w == "chrome") {
      // The values in order: bevel, weight of the reflection, then the two points X0 Y0 X1 Y1 of
      // the position term.
      if (!Exact(line, 7) || !Numbers(line, 1, 6, v)) return false;
      if (v[0] <= 0) return LineError(line, "bevel must be positive");
      f.shade = Fill::Shade::Chrome;
      f.bevel = R(v[0]), f.reflect = v[1];
      f.from = {X(v[2]), Y(v[3])}, f.to = {X(v[4]), Y(v[5])};
      return true;
    }
    if (w == "light") {
      if (!Exact(line, 4) || !Numbers(line, 1, 3, f.light)) return false;
      if (f.light[0] == 0 && f.light[1] == 0 && f.light[2] == 0) return LineError(line, "light needs a direction");
      return true;
    }
    if (w == "lighting") {
      if (!Exact(line, 5) || !Numbers(line, 1, 4, v)) return false;
      // The shininess is brought into 1..256 rather than refused; the other three are taken as
      // written.
      f.ambient = v[0], f.diffuse = v[1], f.highlight = v[2], f.shininess = std::clamp(v[3], 1.0, 256.0);
      return true;
    }
    if (w == "curve") {
      // A new 'curve' line replaces the former one, and one without points brings back the
      // identity.
      f.curve.points.clear();
      for (size_t i = 1; i < line.tokens.size(); ++i) {
        const std::string& t = line.tokens[i];
        size_t colon = t.find(':');
        if (colon == std::string::npos) return LineError(line, "curve points are T:V");
        double tv[2];
        std::string message;
        std::string parts[2] = {t.substr(0, colon), t.substr(colon + 1)};
        for (int k = 0; k < 2; ++k) {
          Expression e(parts[k], vars_, prng_);
          if (!e.Evaluate(tv[k], message)) return LineError(line, message);
        }
        // Only a fall in T is refused. Two points with the same T are accepted, which allows a
        // jump in the curve.
        if (!f.curve.points.empty() && tv[0] < f.curve.points.back().first)
          return LineError(line, "curve points must rise in T");
        f.curve.points.emplace_back(tv[0], tv[1]);
      }
      return true;
    }
    if (w == "dither") {
      if (line.tokens.size() < 2) return LineError(line, "dither bayer|none|band W");
      const std::string& m = line.tokens[1];
      if (m == "bayer") f.dither = Fill::Dither::Bayer;
      else if (m == "none") f.dither = Fill::Dither::None;
      else if (m == "band") {
        f.dither = Fill::Dither::Band;
        return Exact(line, 3) && Number(line, 2, f.band);
      } else return LineError(line, "unknown dither '" + Cut(m) + "'");
      return Exact(line, 2);
    }
    if (w == "noise") return Exact(line, 2) && Number(line, 1, f.noise);
    if (w == "add") {
      f.add = true;
      return Exact(line, 1);
    }
    if (w == "outline") {
      if (line.tokens.size() != 4 && line.tokens.size() != 5) return LineError(line, "outline W RAMP V [inner]");
      if (!Number(line, 1, f.outlineWidth) || !RampOf(line, 2, f.outlineRamp) ||
          !Number(line, 3, f.outlineValue))
        return false;
      f.outlineOuter = !(line.tokens.size() == 5 && line.tokens[4] == "inner");
      return true;
    }
    if (w == "shadow") {
      if (!Exact(line, 5) || !Numbers(line, 1, 2, v) || !RampOf(line, 3, f.shadowRamp) ||
          !Number(line, 4, f.shadowValue))
        return false;
      // Rounded to whole pixels with halves going up: 1.5 becomes 2 and -1.5 becomes -1.
      f.shadowDx = int(std::floor(v[0] + 0.5)), f.shadowDy = int(std::floor(v[1] + 0.5));
      return true;
    }
    if (w == "glow") {
      if (!Exact(line, 3) || !Numbers(line, 1, 2, v)) return false;
      f.glowWidth = v[0], f.glowAmount = v[1];
      return true;
    }
    if (w == "clip") {
      if (!Exact(line, 5) || !Numbers(line, 1, 4, v)) return false;
      // These are canvas pixels, not coordinates of 'space', so they do not change with the scale.
      f.clipX0 = int(v[0]), f.clipY0 = int(v[1]), f.clipX1 = int(v[2]), f.clipY1 = int(v[3]);
      return true;
    }
    return ShapeLine(line);
  }

  // A shape line is an optional operator word and then the shape's name and values. The operator
  // says how the shape joins those before it, so the order of shape lines matters; without one it
  // is a union.
  bool ShapeLine(const Line& line) {
    Shape s;
    size_t k = 0;
    const std::string& first = line.tokens[0];
    if (first == "-") s.op = Shape::Op::Subtract, k = 1;
    else if (first == "&") s.op = Shape::Op::Intersect, k = 1;
    else if (first[0] == '~') {
      // The radius is attached to the sign, as in "~(r / 2) circle 10 10 5". A bare "~" leaves an
      // empty expression and fails with "missing value".
      Expression e(first.substr(1), vars_, prng_);
      std::string message;
      if (!e.Evaluate(s.smooth, message)) return LineError(line, message);
      if (s.smooth <= 0) return LineError(line, "smooth radius must be positive");
      s.op = Shape::Op::Smooth, k = 1;
    }
    if (k >= line.tokens.size()) return LineError(line, "missing shape");
    const std::string& w = line.tokens[k];
    // For "- circle 10 20 5" there are five words and k is 1, which leaves 3 values.
    size_t n = line.tokens.size() - k - 1;  // values after the shape's name
    double v[6] = {0, 0, 0, 0, 0, 0};
    auto add = [&](Shape shape) { body_->shapes.push_back(std::move(shape)); };
    if (w == "circle") {
      // Two failures are told apart here and in the shapes below. A wrong count gets the usage
      // text; with the right count, Numbers has already recorded what was wrong with a value, and
      // a second LineError would overwrite it.
      if (n != 3 || !Numbers(line, k + 1, 3, v)) return n == 3 ? false : LineError(line, "circle X Y R");
      s.kind = Shape::Kind::Circle;
      s.a[0] = X(v[0]), s.a[1] = Y(v[1]), s.a[2] = R(v[2]);
    } else if (w == "ellipse") {
      if (n != 4 || !Numbers(line, k + 1, 4, v)) return n == 4 ? false : LineError(line, "ellipse X Y RX RY");
      if (v[2] <= 0 || v[3] <= 0) return LineError(line, "ellipse radii must be positive");
      s.kind = Shape::Kind::Ellipse;
      s.a[0] = X(v[0]), s.a[1] = Y(v[1]), s.a[2] = R(v[2]), s.a[3] = R(v[3]);
    } else if (w == "seg") {
      if ((n != 5 && n != 6) || !Numbers(line, k + 1, n, v))
        return (n == 5 || n == 6) ? false : LineError(line, "seg X0 Y0 X1 Y1 R0 [R1]");
      s.kind = Shape::Kind::Segment;
      s.a[0] = X(v[0]), s.a[1] = Y(v[1]), s.a[2] = X(v[2]), s.a[3] = Y(v[3]);
      // A single radius serves both ends; a second one makes the segment taper.
      s.a[4] = R(v[4]), s.a[5] = R(n == 6 ? v[5] : v[4]);
    } else if (w == "box") {
      if ((n != 4 && n != 5) || !Numbers(line, k + 1, n, v))
        return (n == 4 || n == 5) ? false : LineError(line, "box X0 Y0 X1 Y1 [ROUND]");
      s.kind = Shape::Kind::Box;
      // Without ROUND, v[4] still holds its initial 0 and the corners stay sharp.
      s.a[0] = X(v[0]), s.a[1] = Y(v[1]), s.a[2] = X(v[2]), s.a[3] = Y(v[3]), s.a[4] = R(v[4]);
    } else if (w == "ring") {
      if (n != 4 || !Numbers(line, k + 1, 4, v)) return n == 4 ? false : LineError(line, "ring X Y R W");
      s.kind = Shape::Kind::Ring;
      s.a[0] = X(v[0]), s.a[1] = Y(v[1]), s.a[2] = R(v[2]), s.a[3] = R(v[3]);
    } else if (w == "poly") {
      if (n < 6 || n % 2) return LineError(line, "poly needs three or more X Y pairs");
      s.kind = Shape::Kind::Polygon;
      for (size_t i = 0; i < n; i += 2) {
        // A separate pair, because `v` holds six values and a polygon may have any number of
        // corners.
        double xy[2];
        if (!Numbers(line, k + 1 + i, 2, xy)) return false;
        s.points.push_back({X(xy[0]), Y(xy[1])});
      }
    } else if (w == "path" || w == "arc") {
      // path R X Y X Y ...: capsules along a polyline.
      // arc X Y R A0 A1 W: a stroke along a circle, angles in degrees
      // (0 to the right, 90 up).
      std::vector<Vec2> pts;
      double r;
      if (w == "path") {
        // One radius and at least two points make an odd count of five or more.
        if (n < 5 || (n - 1) % 2) return LineError(line, "path R X Y X Y ...");
        if (!Number(line, k + 1, r)) return false;
        r = R(r);
        for (size_t i = 1; i < n; i += 2) {
          double xy[2];
          if (!Numbers(line, k + 1 + i, 2, xy)) return false;
          pts.push_back({X(xy[0]), Y(xy[1])});
        }
      } else {
        if (n != 6 || !Numbers(line, k + 1, 6, v)) return n == 6 ? false : LineError(line, "arc X Y R A0 A1 W");
        // W is the full width of the stroke, while a segment takes the radius, which is half of
        // it.
        r = R(v[5]) * 0.5;
        // One segment for about every 5 degrees: 0 to 90 gives 18 segments through 19 points. The
        // minimum of 1 keeps the division below valid when both angles are equal.
        int steps = std::max(1, int(std::fabs(v[4] - v[3]) / 5.0 + 0.5));
        for (int i = 0; i <= steps; ++i) {
          double a = v[3] + (v[4] - v[3]) * double(i) / double(steps);
          // The sine is subtracted because y grows downwards on the canvas, which puts 90 degrees
          // at the top.
          pts.push_back({X(v[0]) + R(v[2]) * CosDeg(a), Y(v[1]) - R(v[2]) * SinDeg(a)});
        }
      }
      for (size_t i = 1; i < pts.size(); ++i) {
        Shape seg = s;
        if (i > 1 && seg.op != Shape::Op::Smooth) seg.op = s.op == Shape::Op::Intersect ? Shape::Op::Union : s.op;
        seg.kind = Shape::Kind::Segment;
        seg.a[0] = pts[i - 1].x, seg.a[1] = pts[i - 1].y, seg.a[2] = pts[i].x, seg.a[3] = pts[i].y;
        seg.a[4] = seg.a[5] = r;
        add(seg);
      }
      return true;
    } else if (w == "text") {
      return TextShape(line, k, s);
    } else {
      return LineError(line, "unknown shape '" + Cut(w) + "'");
    }
    add(s);
    return true;
  }

  // text "STRING" X Y SIZE [weight W] [slant S] [track T] [align left|center|right]
  // X Y is the start of the baseline; SIZE the height of the capitals.
  bool TextShape(const Line& line, size_t k, const Shape& proto) {
    // The shortest form is the word 'text', the string and three numbers, five words from `k` on.
    // Options follow in pairs of name and value, in any order. `proto` brings the operator and
    // blend radius for the strokes.
    if (line.tokens.size() < k + 5) return LineError(line, "text \"STRING\" X Y SIZE ...");
    const std::string& q = line.tokens[k + 1];
    if (q.size() < 2 || q.front() != '"' || q.back() != '"') return LineError(line, "text needs a quoted string");
    std::string str = q.substr(1, q.size() - 2);
    double v[3];
    if (!Numbers(line, k + 2, 3, v)) return false;
    // Weight and track are in glyph units, ten of which make up SIZE, so the defaults keep their
    // proportions at every size.
    double weight = 2, slant = 0, track = 1;
    std::string align = "left";
    for (size_t i = k + 5; i < line.tokens.size(); i += 2) {
      if (i + 1 >= line.tokens.size()) return LineError(line, "text option without a value");
      const std::string& key = line.tokens[i];
      if (key == "align") {
        align = line.tokens[i + 1];
        if (align != "left" && align != "center" && align != "right") return LineError(line, "bad align");
      } else if (key == "weight" || key == "slant" || key == "track") {
        double x;
        if (!Number(line, i + 1, x)) return false;
        (key == "weight" ? weight : key == "slant" ? slant : track) = x;
      } else {
        return LineError(line, "unknown text option '" + Cut(key) + "'");
      }
    }
    // With SIZE 20 and a horizontal factor of 2 the scale is 4; the default weight of 2 then gives
    // strokes 8 wide, radius 4.
    double scale = R(v[2]) / 10.0;
    std::vector<const Glyph*> glyphs;
    std::vector<double> advances;
    double total = 0;
    for (size_t i = 0; i < str.size(); ++i) {
      char c = str[i];
      char u = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
      // The character as typed comes first, and a lower-case letter without a glyph of its own
      // falls back to the capital.
      auto it = font_.glyphs.find(font_.glyphs.count(c) ? c : u);
      if (it == font_.glyphs.end()) return LineError(line, "no glyph for '" + Cut(std::string(1, c)) + "'");
      glyphs.push_back(&it->second);
      double kern = 0;
      if (i + 1 < str.size()) {
        auto pair = font_.kerning.find({c, str[i + 1]});
        if (pair != font_.kerning.end()) kern = pair->second;
      }
      // The weight is part of the advance because glyph points lie on the centre line of a stroke,
      // which reaches half its weight to either side. Width 6, weight 2, track 1 and no kerning at
      // scale 4 advance by 36.
      advances.push_back((it->second.width + weight + track + kern) * scale);
      total += advances.back();
    }
    // The gap after the last character is taken off so that centred and right-aligned text lines
    // up by its strokes. An empty string ends with a negative total, but then there is nothing to
    // place.
    total -= track * scale;
    double x = X(v[0]), baseY = Y(v[1]);
    if (align == "center") x -= total * 0.5;
    if (align == "right") x -= total;
    double r = weight * scale * 0.5;
    bool firstStroke = true;
    for (size_t gi = 0; gi < glyphs.size(); ++gi) {
      const Glyph* g = glyphs[gi];
      // Moves in by half the weight, so that a stroke at glyph x = 0 has its left edge at the pen
      // position.
      double left = x + weight * scale * 0.5;
      for (const auto& stroke : g->strokes) {
        for (size_t i = 0; i < stroke.size(); ++i) {
          // A stroke of one point becomes a segment of no length, which draws a dot. In longer
          // strokes the last point has no successor and ends the loop.
          size_t j = stroke.size() == 1 ? i : i + 1;
          if (j >= stroke.size()) break;
          Shape s = proto;
          if (!firstStroke && s.op == Shape::Op::Intersect) s.op = Shape::Op::Union;
          firstStroke = false;
          s.kind = Shape::Kind::Segment;
          Vec2 a = stroke[i], b = stroke[j];
          // The slant moves a point sideways in proportion to its height: 0.2 shifts the top of a
          // capital, at y = 10, by 2 units and leaves the baseline in place. Glyph y points up, so
          // it is subtracted.
          s.a[0] = left + (a.x + slant * a.y) * scale, s.a[1] = baseY - a.y * scale;
          s.a[2] = left + (b.x + slant * b.y) * scale, s.a[3] = baseY - b.y * scale;
          s.a[4] = s.a[5] = r;
          body_->shapes.push_back(s);
        }
      }
      x += advances[gi];
    }
    return true;
  }

  std::string name_;
  const StrokeFont& font_;
  ScriptPicture& out_;
  std::vector<Line> lines_;
  // For a line that opens a block, the index of its 'end'; other entries stay 0 and are not read.
  std::vector<size_t> match_;
  // One set of names for the whole run. Blocks have no scope of their own, so a value set inside a
  // repeat is still there after it.
  std::map<std::string, double> vars_;
  std::map<std::string, int> ramps_;
  Prng prng_;
  std::unique_ptr<Canvas> canvas_;
  // Present only while the lines of a body run; Exec uses it to decide where a line goes.
  std::unique_ptr<Body> body_;
  // Until a 'space' line comes, coordinates are plain pixels.
  double spaceX_ = 1, spaceY_ = 1;
  std::array<int, 4> window_;
  ScriptLimits limits_;
  uint64_t linesRun_ = 0, shapeTests_ = 0;
  std::string error_;
  int errorLine_ = 0;  // 0: the fault is the whole description's
};

}  // namespace

// Adds glyphs and kerning pairs to `font` without clearing it, so after a failure it holds what
// was read before the faulty line. Lines that are neither 'kern' nor 'glyph' are strokes of the
// latest glyph.
bool ParseStrokeFont(const std::string& text, const std::string& name, StrokeFont& font, std::string& error) {
  int number = 0;
  Glyph* current = nullptr;
  auto fail = [&](const std::string& what) {
    error = Placed(name, number, what);
    return false;
  };
  auto parseNumbers = [](const std::string& s, std::vector<double>& out) {
    out.clear();
    std::istringstream items(s);
    std::string item;
    while (std::getline(items, item, ',')) {
      char* end = nullptr;
      double v = std::strtod(item.c_str(), &end);
      // The whole item must be a number, so "3x" and an empty item as in "3,,4" are refused. The
      // negated range test also stops NaN and infinity, which strtod would accept.
      if (end == item.c_str() || *end || !(std::fabs(v) <= 1000)) return false;
      out.push_back(v);
    }
    return true;
  };
  // A number at the start of word i, as a stream reads it.
  auto leadingNumber = [](const std::vector<std::string>& words, size_t i, double& out) {
    return i < words.size() && static_cast<bool>(std::istringstream(words[i]) >> out);
  };
  for (const SourceLine& line : SplitSource(text, name)) {
    number = line.number;
    const std::vector<std::string>& words = line.tokens;
    if (words[0] == "kern") {
      // kern AB AMOUNT: the pair A then B stands AMOUNT units closer or apart.
      double amount;
      if (words.size() < 3 || words[1].size() != 2 || !leadingNumber(words, 2, amount)) return fail("kern AB AMOUNT");
      font.kerning[{words[1][0], words[1][1]}] = amount;
      continue;
    }
    if (words[0] == "glyph") {
      double width;
      if (words.size() < 3 || !leadingNumber(words, 2, width)) return fail("glyph C WIDTH");
      // A character that would start a comment stands in quotes: "#".
      const std::string& glyph = words[1];
      char c = glyph == "space"                                                 ? ' '
               : glyph.size() == 1                                              ? glyph[0]
               : glyph.size() == 3 && glyph.front() == '"' && glyph.back() == '"' ? glyph[1]
                                                                                : '\0';
      if (!c) return fail("glyph names are one character or 'space'");
      // The pointer leads into the font's own table. It is renewed at every 'glyph' line and no
      // glyph is added in between.
      current = &font.glyphs[c];
      current->width = width;
      continue;
    }
    if (!current) return fail("stroke before the first glyph");
    // Each line is one continuous stroke: plain points and arcs may be mixed, and their points are
    // joined in the order written. Lifting the pen takes a new line.
    std::vector<Vec2> stroke;
    std::vector<double> v;
    for (const std::string& word : words) {
      if (word.compare(0, 4, "arc:") == 0) {
        // arc:CX,CY,RX,RY,A0,A1 in glyph units, angles in degrees.
        if (!parseNumbers(word.substr(4), v) || v.size() != 6) return fail("arc:CX,CY,RX,RY,A0,A1");
        // About 5 degrees per step, so 0 to 180 gives 36 steps and 37 points; even a tiny arc gets
        // three points.
        int steps = std::max(2, int(std::fabs(v[5] - v[4]) / 5.0 + 0.5));
        for (int i = 0; i <= steps; ++i) {
          double a = v[4] + (v[5] - v[4]) * double(i) / double(steps);
          // The sine is added here, unlike for 'arc' in a picture, because glyph y points up;
          // TextShape turns it over when placing the text.
          stroke.push_back({v[0] + v[2] * CosDeg(a), v[1] + v[3] * SinDeg(a)});
        }
      } else {
        if (!parseNumbers(word, v) || v.size() != 2) return fail("points are X,Y");
        stroke.push_back({v[0], v[1]});
      }
    }
    current->strokes.push_back(std::move(stroke));
  }
  return true;
}

bool RunPictureScript(const std::string& text, const std::string& name, const StrokeFont& font,
                      const std::map<std::string, double>& presets, ScriptPicture& out,
                      std::string& error, std::array<int, 4> window, const ScriptLimits& limits) {
  // Cleared first because the palette is written while the lines run. After a failure `out` may
  // hold part of a palette but no image. The interpreter is new for each call, so variables and
  // the generator's state do not carry over.
  out = ScriptPicture{};
  Interpreter interpreter(name, font, out, window, limits);
  return interpreter.Run(text, presets, error);
}

}  // namespace recipe
