/*
 * Parses the dance text into keyed layers of joint values per figure, and evaluates them at any
 * keyframe. Parser::Run goes through the lines once: poses and moves are stored by name, and a
 * layer line expands them at once into full value vectors, so a name must be defined above its
 * first use. After the last line the figure blocks are matched to the rig, mirrored figures are
 * derived from their source, and each layer's keys are sorted and made unique. DanceAt relies on
 * that order to find the two keys around a moment and interpolate between them in integers.
 */
#include "recipe/FigureDance.h"

#include <algorithm>
#include <map>

#include "recipe/FigureModel.h"
#include "recipe/SourceText.h"

namespace recipe::figure {

namespace {

// Keys index the step records, so the last usable key is one below their number.
constexpr int kMaxKey = kStepRecords - 1;
// Degrees and units stay within this, so that sums of many poses still fit.
constexpr int64_t kMaxValue = 100000;

// Keys are offsets from the start of the move, in the order written; they are not sorted here, as
// the layer that receives them is sorted later.
struct Move {
  int length = 0;
  std::vector<std::pair<int, DanceValues>> keys;
};

// A figure as written, before mirroring. `mirrors` is empty for a figure with only its own dance,
// and `line` places an error that shows up after all lines are read.
struct FigureBlock {
  std::string name;
  std::string mirrors;
  int line = 0;
  std::vector<DanceLayer> layers;
};

class Parser {
 public:
  // Three values per joint plus three for the root: a rig of 2 joints has 9 values, the angles at
  // 0..5 and the root at 6..8. The rig is held by reference and must outlive the parser.
  Parser(const Rig& rig) : rig_(rig), count_(rig.joints.size() * 3 + 3) {}
  bool Run(const std::string& text, const std::string& fileName, Dance& dance, std::string& error);

 private:
  bool Param(SourceLine& l, const std::string& name, size_t& index, bool& isAngle);
  bool Expression(SourceLine& l, size_t from, DanceValues& out);
  DanceValues Mirror(const DanceValues& v) const;
  int Partner(int joint) const;

  const Rig& rig_;
  size_t count_;
  std::map<std::string, DanceValues> poses_;
  std::map<std::string, Move> moves_;
};

// Swaps a final R or L, so "handR" finds "handL". A joint without such an ending, or whose
// counterpart is not in the rig, is its own partner, which keeps a name that just happens to end
// in L in place.
int Parser::Partner(int joint) const {
  std::string name = rig_.joints[joint].name;
  if (name.size() < 2) return joint;
  char& side = name.back();
  if (side == 'R') side = 'L';
  else if (side == 'L') side = 'R';
  else return joint;
  const int other = FindJoint(rig_, name);
  return other >= 0 ? other : joint;
}

// The mirror image across the stage's middle: right and left swap, turns and
// leans of the trunk change sign, and so does the root's x.
DanceValues Parser::Mirror(const DanceValues& v) const {
  DanceValues m(count_, 0);
  for (size_t j = 0; j < rig_.joints.size(); ++j) {
    // Each joint writes to its partner's slots. Partners point at each other, so every slot is
    // filled and mirroring twice gives the original back.
    const size_t to = static_cast<size_t>(Partner(static_cast<int>(j))) * 3;
    const bool trunk = rig_.joints[j].kind == JointKind::Trunk;
    // Only trunk joints change sign; limb and hinge angles move to the other side unchanged.
    m[to] = trunk ? -v[j * 3] : v[j * 3];
    m[to + 1] = v[j * 3 + 1];
    m[to + 2] = trunk ? -v[j * 3 + 2] : v[j * 3 + 2];
  }
  m[RootX(rig_)] = -v[RootX(rig_)];
  m[RootZ(rig_)] = v[RootZ(rig_)];
  m[RootLift(rig_)] = v[RootLift(rig_)];
  return m;
}

// Turns a name like "joint.value" into an index in DanceValues. The words allowed depend on the
// joint's kind, and some are synonyms: "bow" and "nod" both set slot 1 of a trunk joint.
bool Parser::Param(SourceLine& l, const std::string& name, size_t& index, bool& isAngle) {
  const auto dot = name.find('.');
  if (dot == std::string::npos) return l.Fail("'" + name + "' is no joint.value");
  const int j = FindJoint(rig_, name.substr(0, dot));
  if (j < 0) return l.Fail("unknown joint in '" + name + "'");
  const std::string what = name.substr(dot + 1);
  const RigJoint& joint = rig_.joints[j];
  isAngle = true;
  int slot = -1;
  switch (joint.kind) {
    case JointKind::Trunk:
      if (what == "turn") slot = 0;
      else if (what == "bow" || what == "nod") slot = 1;
      else if (what == "lean" || what == "tilt") slot = 2;
      // Position values exist only on the joint without a parent. They sit after all the angles,
      // so they return here without using a slot.
      if (joint.parent < 0 && (what == "x" || what == "z" || what == "lift")) {
        isAngle = false;
        index = what == "x" ? RootX(rig_) : what == "z" ? RootZ(rig_) : RootLift(rig_);
        return true;
      }
      break;
    case JointKind::Limb:
      if (what == "raise" || what == "spread") slot = 0;
      else if (what == "swing") slot = 1;
      else if (what == "twist") slot = 2;
      break;
    default:
      if (what == "bend" || what == "point") slot = 0;
      break;
  }
  if (slot < 0) return l.Fail("joint '" + joint.name + "' has no value '" + what + "'");
  // Joint 4 with "swing" (slot 1) gives 4 * 3 + 1 = 13.
  index = static_cast<size_t>(j) * 3 + static_cast<size_t>(slot);
  return true;
}

// Words from `from` on: pose names (with "~" for the mirror image) and
// joint.value=number settings, added up.
bool Parser::Expression(SourceLine& l, size_t from, DanceValues& out) {
  // Starts from zero, so a line with no words after its key means all values 0.
  out.assign(count_, 0);
  for (size_t i = from; i < l.tokens.size(); ++i) {
    std::string t = l.tokens[i];
    // Settings are recognised by "=" before "~" is looked at, so "~" works on pose names only; in
    // front of a setting it becomes part of the joint name and fails as unknown.
    if (auto eq = t.find('='); eq != std::string::npos) {
      size_t index;
      bool isAngle;
      int64_t value;
      if (!Param(l, t.substr(0, eq), index, isAngle)) return false;
      if (!ParseInt(t.substr(eq + 1), value)) return l.Fail("'" + t + "' needs a whole number");
      if (value < -kMaxValue || value > kMaxValue)
        return l.Fail("'" + t + "' is outside -" + std::to_string(kMaxValue) + ".." + std::to_string(kMaxValue));
      // Adds instead of replacing: settings of 10 and 5 for the same value give 15, stored as 15 *
      // 256 = 3840.
      out[index] += value << kPosShift;
      continue;
    }
    const bool mirrored = t[0] == '~';
    if (mirrored) t.erase(0, 1);
    auto it = poses_.find(t);
    if (it == poses_.end()) return l.Fail("unknown pose '" + t + "'");
    const DanceValues v = mirrored ? Mirror(it->second) : it->second;
    for (size_t k = 0; k < count_; ++k) out[k] += v[k];
  }
  return true;
}

bool Parser::Run(const std::string& text, const std::string& fileName, Dance& dance, std::string& error) {
  auto lines = SplitSource(text, fileName);
  std::vector<FigureBlock> blocks;
  Move* move = nullptr;
  std::string moveName;
  int moveLine = 0;
  DanceLayer* layer = nullptr;
  // Copies the line's own message out and returns false, so a failing branch can end with a single
  // return.
  auto fail = [&](SourceLine& l) {
    error = l.error;
    return false;
  };
  for (SourceLine& l : lines) {
    const std::string& kw = l.tokens[0];
    int64_t key;
    // A line that starts with a whole number is a keyframe; any other first word is a keyword.
    if (ParseInt(kw, key)) {
      if (move) {
        // The key equal to the length is refused because it is key 0 of the next repetition: a
        // move of 8 keys has 0..7.
        if (key < 0 || key >= move->length) {
          l.Fail("key " + kw + " is outside the move");
          return fail(l);
        }
        DanceValues v;
        if (!Expression(l, 1, v)) return fail(l);
        move->keys.emplace_back(static_cast<int>(key), v);
        continue;
      }
      if (!layer) {
        l.Fail("a keyframe line outside a move or layer");
        return fail(l);
      }
      if (key < 0 || key > kMaxKey) {
        l.Fail("key " + kw + " is outside 0.." + std::to_string(kMaxKey));
        return fail(l);
      }
      // A move, possibly mirrored and repeated, or a single pose.
      std::string first = l.tokens.size() > 1 ? l.tokens[1] : "";
      const bool mirrored = !first.empty() && first[0] == '~';
      if (mirrored) first.erase(0, 1);
      // Moves are looked up before poses. A move stands alone on its line, with at most a repeat
      // count after it, and cannot be added to poses or settings.
      if (auto it = moves_.find(first); it != moves_.end()) {
        int64_t times = 1;
        if (l.tokens.size() == 3) {
          if (l.tokens[2].size() < 2 || l.tokens[2][0] != 'x' || !ParseInt(l.tokens[2].substr(1), times) ||
              times < 1) {
            l.Fail("repeat a move with xN");
            return fail(l);
          }
        } else if (!l.Count(2)) {
          return fail(l);
        }
        for (int64_t r = 0; r < times; ++r)
          for (const auto& [offset, v] : it->second.keys) {
            // A move of length 8 with a key at 2, placed at 10 with x3, sets 12, 20 and 28. A
            // finished move has at least one key, so even a huge repeat count soon hits the limit
            // below and stops.
            const int64_t k = key + r * it->second.length + offset;
            if (k > kMaxKey) {
              l.Fail("the move runs past key " + std::to_string(kMaxKey));
              return fail(l);
            }
            layer->keys.emplace_back(static_cast<int>(k), mirrored ? Mirror(v) : v);
          }
        continue;
      }
      DanceValues v;
      if (!Expression(l, 1, v)) return fail(l);
      layer->keys.emplace_back(static_cast<int>(key), v);
      continue;
    }
    if (move && kw != "end") {
      l.Fail("move '" + moveName + "' has no end");
      return fail(l);
    }
    if (kw == "pose") {
      if (!l.Count(2, 999)) return fail(l);
      DanceValues v;
      if (!Expression(l, 2, v)) return fail(l);
      // Stored only after its expression was read, so a pose cannot refer to itself.
      if (!poses_.emplace(l.tokens[1], v).second) {
        l.Fail("pose '" + l.tokens[1] + "' is defined twice");
        return fail(l);
      }
    } else if (kw == "move") {
      int64_t length;
      if (!l.Count(3) || !l.Int(2, length)) return fail(l);
      if (length < 1 || length > kMaxKey) {
        l.Fail("a move lasts 1.." + std::to_string(kMaxKey) + " keys");
        return fail(l);
      }
      moveName = l.tokens[1];
      moveLine = l.number;
      if (moves_.count(moveName) || poses_.count(moveName)) {
        l.Fail("'" + moveName + "' is defined twice");
        return fail(l);
      }
      // Map entries do not move when others are added, so this pointer stays good until "end".
      move = &moves_[moveName];
      move->length = static_cast<int>(length);
      // A keyframe after the move's end therefore needs a new "layer" line first.
      layer = nullptr;
    } else if (kw == "end") {
      if (!move) {
        l.Fail("'end' outside a move");
        return fail(l);
      }
      // The first key line written must be key 0, even if later lines are out of order, so each
      // repetition sets values from its very start.
      if (move->keys.empty() || move->keys.front().first != 0) {
        l.Fail("move '" + moveName + "' must set key 0");
        return fail(l);
      }
      move = nullptr;
    } else if (kw == "figure") {
      if (!(l.tokens.size() == 2 || (l.tokens.size() == 4 && l.tokens[2] == "mirrors"))) {
        l.Fail("figure NAME [mirrors OTHER]");
        return fail(l);
      }
      FigureBlock b;
      b.name = l.tokens[1];
      if (l.tokens.size() == 4) b.mirrors = l.tokens[3];
      b.line = l.number;
      blocks.push_back(b);
      // Adding a block may move the others in memory, which would leave `layer` dangling.
      layer = nullptr;
    } else if (kw == "layer") {
      if (!l.Count(2)) return fail(l);
      if (blocks.empty()) {
        l.Fail("a layer outside a figure");
        return fail(l);
      }
      blocks.back().layers.push_back(DanceLayer{l.tokens[1], {}});
      // Taken again after each push_back, since growing the vector may move its elements.
      layer = &blocks.back().layers.back();
    } else {
      l.Fail("unknown keyword '" + kw + "'");
      return fail(l);
    }
  }
  // Catches a move still open at the end of the text, where no further line can trigger the check
  // above.
  if (move) {
    error = Placed(fileName, moveLine, "move '" + moveName + "' has no end");
    return false;
  }
  dance.valueCount = count_;
  dance.figures.clear();
  // Walks the rig's figures, not the blocks, so the result has the rig's order however the text is
  // arranged.
  for (const RigFigure& rf : rig_.figures) {
    auto it = std::find_if(blocks.begin(), blocks.end(), [&](const FigureBlock& b) { return b.name == rf.name; });
    if (it == blocks.end()) {
      error = fileName + ": no dance for figure '" + rf.name + "'";
      return false;
    }
    DanceFigure f;
    f.name = rf.name;
    if (!it->mirrors.empty()) {
      auto src = std::find_if(blocks.begin(), blocks.end(), [&](const FigureBlock& b) { return b.name == it->mirrors; });
      // The source must not be a mirror itself. This rules out chains and loops, including a
      // figure that mirrors itself.
      if (src == blocks.end() || !src->mirrors.empty()) {
        error = Placed(fileName, it->line,
                       "figure '" + rf.name + "' mirrors '" + it->mirrors + "', which has no dance of its own");
        return false;
      }
      for (const DanceLayer& sl : src->layers) {
        DanceLayer ml{sl.name, {}};
        for (const auto& [k, v] : sl.keys) ml.keys.emplace_back(k, Mirror(v));
        f.layers.push_back(ml);
      }
    }
    // A figure's own layers replace the mirrored ones of the same name.
    for (const DanceLayer& own : it->layers) {
      // An own layer without keys also replaces its namesake, which silences that mirrored layer
      // for this figure.
      auto same = std::find_if(f.layers.begin(), f.layers.end(), [&](const DanceLayer& d) { return d.name == own.name; });
      if (same != f.layers.end()) *same = own;
      else f.layers.push_back(own);
    }
    for (DanceLayer& dl : f.layers) {
      // Later lines win on a key that two lines set.
      std::stable_sort(dl.keys.begin(), dl.keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      // The stable sort keeps lines with equal keys in written order, so overwriting the last
      // entry leaves the later one. Keys then strictly increase, which DanceAt needs for a divisor
      // above 0.
      std::vector<std::pair<int, DanceValues>> unique;
      for (auto& kv : dl.keys) {
        if (!unique.empty() && unique.back().first == kv.first) unique.back() = kv;
        else unique.push_back(kv);
      }
      dl.keys = std::move(unique);
    }
    dance.figures.push_back(f);
  }
  return true;
}

}  // namespace

bool ParseDance(const std::string& text, const std::string& fileName, const Rig& rig, Dance& dance,
                std::string& error) {
  Parser p(rig);
  return p.Run(text, fileName, dance, error);
}

// `figure` must be a valid index into dance.figures. A key outside a layer's range holds that
// layer's first or last values.
DanceValues DanceAt(const Dance& dance, size_t figure, int key) {
  DanceValues sum(dance.valueCount, 0);
  for (const DanceLayer& layer : dance.figures[figure].layers) {
    if (layer.keys.empty()) continue;
    // Finds the first entry at or after `key`; the entry before it, if there is one, is the other
    // end of the line.
    auto next = std::lower_bound(layer.keys.begin(), layer.keys.end(), key,
                                 [](const auto& kv, int k) { return kv.first < k; });
    const DanceValues* a;
    const DanceValues* b;
    int64_t num = 0, den = 1;
    if (next == layer.keys.end()) {
      a = b = &layer.keys.back().second;
    } else if (next->first == key || next == layer.keys.begin()) {
      a = b = &next->second;
    } else {
      auto prev = next - 1;
      a = &prev->second;
      b = &next->second;
      num = key - prev->first;
      den = next->first - prev->first;
    }
    // With 0 at key 0 and 2560 (10 degrees) at key 8, key 3 gives 2560 * 3 / 8 = 960, or 3.75
    // degrees. Where a and b are the same entry the difference is 0 and the value passes through.
    // Each layer is rounded before it is summed.
    for (size_t i = 0; i < sum.size(); ++i) sum[i] += (*a)[i] + RoundDiv(((*b)[i] - (*a)[i]) * num, den);
  }
  return sum;
}

}  // namespace recipe::figure
