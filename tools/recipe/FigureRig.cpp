/*
 * Turns the rig's text into joints, rings, hands, points and parts, then works out where each mesh
 * vertex rests and which joint carries it. ParseRig feeds the lines one by one to ParseLine, which
 * resolves names at once, so a line may only refer to things defined above it. SolveRig first
 * places the world points, then runs a fresh FigureSolver for each figure. That solver tries the
 * corner orders of rings and hands, keeps those whose faces pass CheckQuad, and accepts a figure
 * only when one order is left. SolveRig ends with the background parts and a check that no face or
 * vertex was left out.
 */
#include "recipe/FigureRig.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "pc/Types.h"
#include "recipe/FigureModel.h"
#include "recipe/SourceText.h"

namespace recipe::figure {

// A line of 0 stands for a fault of the rig as a whole, reported with the file name alone.
std::string RigFault(const Rig& rig, int line, const std::string& what) {
  return line > 0 ? Placed(rig.file, line, what) : rig.file + ": " + what;
}

// Returns the index into rig.joints, or -1 when there is no such joint. ParseLine also uses the -1
// to refuse a second joint of the same name.
int FindJoint(const Rig& rig, const std::string& name) {
  for (size_t i = 0; i < rig.joints.size(); ++i)
    if (rig.joints[i].name == name) return static_cast<int>(i);
  return -1;
}

namespace {

int FindRing(const Rig& rig, const std::string& name) {
  for (size_t i = 0; i < rig.rings.size(); ++i)
    if (rig.rings[i].name == name) return static_cast<int>(i);
  return -1;
}

int FindHand(const Rig& rig, const std::string& name) {
  for (size_t i = 0; i < rig.hands.size(); ++i)
    if (rig.hands[i].name == name) return static_cast<int>(i);
  return -1;
}

// The range is checked on the 64-bit value before it is narrowed to int. The number is the one
// written in the rig; a figure's offset is added later by FigureSolver::V, which is why Run checks
// the range again.
bool ParseVertex(SourceLine& l, size_t i, int& v) {
  int64_t n;
  if (!l.Int(i, n)) return false;
  if (n < 0 || n >= kMeshVertices) return l.Fail("vertex " + std::to_string(n) + " is outside 0.." +
                                                 std::to_string(kMeshVertices - 1));
  v = static_cast<int>(n);
  return true;
}

// Positions stay within this, so that every product of the solver fits.
constexpr int64_t kMaxCoordinate = 100000;

// Both ends are allowed: a limit of 1000 accepts -1000 and 1000. On failure the reason is left in
// the line, where ParseRig picks it up.
bool Bounded(SourceLine& l, int64_t v, int64_t limit) {
  if (v >= -limit && v <= limit) return true;
  return l.Fail(std::to_string(v) + " is outside -" + std::to_string(limit) + ".." + std::to_string(limit));
}

// Reads tokens i, i+1 and i+2. On failure v may be partly filled, so callers must drop it. Facing
// hints pass a smaller limit than positions because CheckQuad squares their products.
bool ParseVec(SourceLine& l, size_t i, Vec3& v, int64_t limit = kMaxCoordinate) {
  return l.Int(i, v.x) && l.Int(i + 1, v.y) && l.Int(i + 2, v.z) && Bounded(l, v.x, limit) &&
         Bounded(l, v.y, limit) && Bounded(l, v.z, limit);
}

// Each item is built in a local and appended only once its whole line is accepted, so the lists
// hold no half-read entries. The line must have at least one token.
bool ParseLine(SourceLine& l, Rig& rig) {
  const std::string& kw = l.tokens[0];
  if (kw == "floor") {
    return l.Count(2) && l.Int(1, rig.floorY) && Bounded(l, rig.floorY, kMaxCoordinate);
  }
  if (kw == "figure") {
    RigFigure f;
    int64_t offset;
    if (!l.Count(6) || !l.Int(2, offset) || !ParseVec(l, 3, f.origin)) return false;
    // Only the offset itself is checked here. Whether vertex plus offset still lies in the mesh
    // depends on the rings, hands and points, which may follow later, so Run checks that.
    if (offset < 0 || offset >= kMeshVertices) return l.Fail("a figure's vertex offset is 0.." + std::to_string(kMeshVertices - 1));
    f.name = l.tokens[1];
    f.vertexOffset = static_cast<int>(offset);
    rig.figures.push_back(f);
    return true;
  }
  if (kw == "joint") {
    RigJoint j;
    if (!l.Count(7) || !ParseVec(l, 4, j.rest)) return false;
    j.name = l.tokens[1];
    if (FindJoint(rig, j.name) >= 0) return l.Fail("joint '" + j.name + "' is defined twice");
    // A "-" makes a root joint. Any other parent must already be defined, so a parent's index is
    // lower than its child's and no cycle can arise. PoseAtKey relies on this: it walks the joints
    // once and reads the parent's rotation before the child's.
    if (l.tokens[2] != "-") {
      j.parent = FindJoint(rig, l.tokens[2]);
      if (j.parent < 0) return l.Fail("unknown parent joint '" + l.tokens[2] + "'");
    }
    const std::string& kind = l.tokens[3];
    if (kind == "trunk") j.kind = JointKind::Trunk;
    else if (kind == "limb") j.kind = JointKind::Limb;
    else if (kind == "elbow") j.kind = JointKind::Elbow;
    else if (kind == "knee") j.kind = JointKind::Knee;
    else if (kind == "ankle") j.kind = JointKind::Ankle;
    else return l.Fail("joint kind must be trunk, limb, elbow, knee or ankle");
    rig.joints.push_back(j);
    return true;
  }
  if (kw == "ring") {
    // ring NAME JOINT[/2] PLANE CX CY CZ H1 H2 : V V V V
    RigRing r;
    r.line = l.number;
    if (!l.Count(14) || !l.Expect(9, ":")) return false;
    r.name = l.tokens[1];
    std::string joint = l.tokens[2];
    // A joint written as "neck/2" hangs the ring on "neck" but lets it follow half of that joint's
    // own rotation. The suffix must be cut off before the name is looked up.
    if (joint.size() > 2 && joint.compare(joint.size() - 2, 2, "/2") == 0) {
      r.half = true;
      joint.resize(joint.size() - 2);
    }
    r.joint = FindJoint(rig, joint);
    if (r.joint < 0) return l.Fail("unknown joint '" + joint + "'");
    // RingCorners turns these two letters into axis indices by subtracting 'x', so anything
    // outside x, y and z would index past its array.
    const std::string& plane = l.tokens[3];
    if (plane != "xz" && plane != "yz" && plane != "xy") return l.Fail("ring plane must be xz, yz or xy");
    r.plane[0] = plane[0];
    r.plane[1] = plane[1];
    if (!ParseVec(l, 4, r.centre) || !l.Int(7, r.half1) || !l.Int(8, r.half2)) return false;
    // A size of zero would put two corners on the same spot, and then several corner orders would
    // give the same placement.
    if (r.half1 <= 0 || r.half2 <= 0) return l.Fail("ring sizes must be positive");
    if (!Bounded(l, r.half1, kMaxCoordinate) || !Bounded(l, r.half2, kMaxCoordinate)) return false;
    for (int k = 0; k < 4; ++k)
      if (!ParseVertex(l, 10 + k, r.vertices[k])) return false;
    if (FindRing(rig, r.name) >= 0) return l.Fail("ring '" + r.name + "' is defined twice");
    rig.rings.push_back(r);
    return true;
  }
  // The wrist vertices are given here only by number. Their positions come from the rings or
  // points that place them, which Apply looks up during the search.
  if (kw == "hand") {
    // hand NAME JOINT W1 W2 : T1 T2 LENGTH SPREAD
    RigHand h;
    h.line = l.number;
    if (!l.Count(10) || !l.Expect(5, ":")) return false;
    h.name = l.tokens[1];
    h.joint = FindJoint(rig, l.tokens[2]);
    if (h.joint < 0) return l.Fail("unknown joint '" + l.tokens[2] + "'");
    if (!ParseVertex(l, 3, h.wrist[0]) || !ParseVertex(l, 4, h.wrist[1]) || !ParseVertex(l, 6, h.tips[0]) ||
        !ParseVertex(l, 7, h.tips[1]) || !l.Int(8, h.length) || !l.Int(9, h.spreadPercent) ||
        !Bounded(l, h.length, kMaxCoordinate) || !Bounded(l, h.spreadPercent, 1000))
      return false;
    rig.hands.push_back(h);
    return true;
  }
  // A point gives its vertex a fixed position, so the search has nothing to choose for it. A world
  // point's vertex number is taken as it stands, while a joint's point is repeated for each figure
  // with that figure's offset.
  if (kw == "point") {
    // point JOINT|world X Y Z : V
    RigPoint p;
    p.line = l.number;
    if (!l.Count(7) || !l.Expect(5, ":") || !ParseVec(l, 2, p.at) || !ParseVertex(l, 6, p.vertex)) return false;
    if (l.tokens[1] == "world") {
      p.world = true;
    } else {
      p.joint = FindJoint(rig, l.tokens[1]);
      if (p.joint < 0) return l.Fail("unknown joint '" + l.tokens[1] + "'");
    }
    rig.points.push_back(p);
    return true;
  }
  if (kw == "part") {
    // part NAME ITEMS... [+V...] [double] [facing FACE X Y Z]
    RigPart p;
    p.line = l.number;
    if (!l.Count(2, 99)) return false;
    p.name = l.tokens[1];
    // The words "double" and "facing" and a leading '+' are tested before names, so they win over
    // a ring or hand called the same. A ring wins over a hand of the same name.
    for (size_t i = 2; i < l.tokens.size(); ++i) {
      const std::string& t = l.tokens[i];
      if (t == "double") {
        p.doubleSided = true;
      } else if (t == "facing") {
        int64_t face;
        // The four arguments sit at i+1 to i+4: with "facing" at index 3 the line needs a token at
        // index 7, so at least eight tokens.
        if (i + 4 >= l.tokens.size()) return l.Fail("facing needs FACE X Y Z");
        if (!l.Int(i + 1, face) || !ParseVec(l, i + 2, p.hintDir, 1000)) return false;
        if (face < 0 || face >= static_cast<int64_t>(MeshFaces().size())) return l.Fail("no face " + std::to_string(face));
        p.hintFace = static_cast<int>(face);
        // Skips the four arguments; the loop's own step then moves past "facing" itself.
        i += 4;
      } else if (t[0] == '+') {
        int64_t v;
        if (!ParseInt(t.substr(1), v) || v < 0 || v >= kMeshVertices) return l.Fail("bad extra vertex '" + t + "'");
        p.extra.push_back(static_cast<int>(v));
      } else if (int r = FindRing(rig, t); r >= 0) {
        p.rings.push_back(r);
      } else if (int h = FindHand(rig, t); h >= 0) {
        p.hands.push_back(h);
      } else {
        return l.Fail("unknown ring or hand '" + t + "'");
      }
    }
    rig.parts.push_back(p);
    return true;
  }
  return l.Fail("unknown keyword '" + kw + "'");
}

// ---- the solver

std::array<Vec3, 4> RingCorners(const RigRing& r) {
  // The two sign rows walk round the rectangle: (-,-), (+,-), (+,+), (-,+). A ring in plane xz
  // with centre (0, 10, 0) and half sizes 3 and 2 gives (-3, 10, -2), (3, 10, -2), (3, 10, 2),
  // (-3, 10, 2).
  static const int sign1[4] = {-1, 1, 1, -1};
  static const int sign2[4] = {-1, -1, 1, 1};
  std::array<Vec3, 4> c;
  for (int k = 0; k < 4; ++k) {
    Vec3 p = r.centre;
    // Lets the plane's letters pick the coordinate to move: 'x' gives index 0, 'y' 1 and 'z' 2.
    // The third coordinate keeps the centre's value.
    int64_t* axes[3] = {&p.x, &p.y, &p.z};
    *axes[r.plane[0] - 'x'] += sign1[k] * r.half1;
    *axes[r.plane[1] - 'x'] += sign2[k] * r.half2;
    c[k] = p;
  }
  return c;
}

// Where the search currently has a vertex. Taking a vertex back clears only `placed`, so the other
// fields mean nothing while it is false.
struct Placement {
  bool placed = false;
  Vec3 at;
  int joint = -1;
  bool half = false;
};

// How a part judges its faces: outward from the centre of its rings, and the
// one face that must look a given way.
struct PartRule {
  const RigPart* part = nullptr;
  // Set only for parts with rings. Without a centre there is no outward direction, and CheckQuad
  // leaves out the winding test.
  bool hasCentre = false;
  Vec3 centre;
  int hintFace = -1;  // the hint face's number for this figure
};

// Dot products of cross products outgrow 64 bits for large figures.
pc::Int128 WideDot(const Vec3& a, const Vec3& b) {
  // One factor of each product is widened first, so the multiplication itself is done in 128 bits
  // and not only the sum.
  return pc::Int128{a.x} * b.x + pc::Int128{a.y} * b.y + pc::Int128{a.z} * b.z;
}

// Takes the corners in the face table's order and writes `why` only on failure. The order of the
// tests matters: once a face is known to be flat and strictly convex, its normal `fn` cannot be
// zero, which the facing tests below need.
bool CheckQuad(int face, const Vec3 p[4], const PartRule& rule, std::string& why) {
  // The rest pose is built of flat faces; a twisted one means a wrong corner order.
  if (WideDot(Cross(p[1] - p[0], p[2] - p[0]), p[3] - p[0]) != 0) {
    why = "face " + std::to_string(face) + " is not flat";
    return false;
  }
  // Newell's normal of the quad, then every corner must turn the same way.
  Vec3 n;
  // The sum is the normal with twice the quad's area as its length, wherever the origin lies. For
  // the square (0,0), (1,0), (1,1), (0,1) the four cross products give 0, 1, 1 and 0, so 2.
  for (int k = 0; k < 4; ++k) n = n + Cross(p[k], p[(k + 1) % 4]);
  for (int k = 0; k < 4; ++k) {
    const Vec3 turn = Cross(p[(k + 1) % 4] - p[k], p[(k + 2) % 4] - p[(k + 1) % 4]);
    // Zero counts as a failure too, which rules out three corners in a line and corners that
    // coincide. A quad that crosses itself fails because its corners do not all turn the same way.
    if (WideDot(turn, n) <= 0) {
      why = "face " + std::to_string(face) + " is not a convex quad";
      return false;
    }
  }
  // The facing test's normal: clockwise seen from outside means it points inwards.
  const Vec3 fn = Cross(p[1] - p[0], p[2] - p[0]);
  // A double-sided part may be seen from either side, so its winding says nothing about which
  // order is right.
  if (rule.hasCentre && !rule.part->doubleSided) {
    const Vec3 sum = p[0] + p[1] + p[2] + p[3];
    // This is four times the way from the part's centre to the face's centre. Only the sign of the
    // dot product counts, so scaling the centre by 4 avoids a division and its rounding.
    const Vec3 out{sum.x - 4 * rule.centre.x, sum.y - 4 * rule.centre.y, sum.z - 4 * rule.centre.z};
    if (WideDot(fn, out) >= 0) {
      why = "face " + std::to_string(face) + " would wind counter-clockwise seen from outside";
      return false;
    }
  }
  if (face == rule.hintFace) {
    // `fn` points inwards for a face that is clockwise from outside, so it is turned round before
    // it is compared with the hint. With outward (0, 0, 10), the hint (0, 1, 1) gives d = 10 and
    // 400 > 200, which passes; (0, 2, 1) gives 400 <= 500, which fails.
    const Vec3 outward{-fn.x, -fn.y, -fn.z};
    pc::Int128 d = WideDot(outward, rule.part->hintDir);
    // Either side of a double-sided face may be the one that looks along the hint.
    if (rule.part->doubleSided && d < 0) d = -d;
    // Within 60 degrees of the hint: cos > 1/2. Positions and hints are
    // bounded, so the squares fit in 128 bits.
    if (d <= 0 || 4 * d * d <= WideDot(fn, fn) * WideDot(rule.part->hintDir, rule.part->hintDir)) {
      why = "face " + std::to_string(face) + " does not look the way part '" + rule.part->name + "' asks";
      return false;
    }
  }
  return true;
}

// A part with neither ring nor hand consists of extra vertices only. FigureSolver leaves such
// parts alone and SolveRig checks them against the world points.
bool IsWorldPart(const RigPart& p) { return p.rings.empty() && p.hands.empty(); }

// The face whose vertices are those of `face` moved by `offset` (the figure's
// counterpart of a face of the first figure).
int CounterpartFace(int face, int offset) {
  const auto& table = MeshFaces();
  // Sets are compared, so the counterpart may list its corners from another start or in another
  // order. With an offset of 86, vertices 8 to 11 look for a face on 94 to 97. The first match in
  // table order is taken.
  std::set<int> want;
  for (int16_t v : table[face].v) want.insert(v + offset);
  for (size_t f = 0; f < table.size(); ++f) {
    std::set<int> have(table[f].v.begin(), table[f].v.end());
    if (have == want) return static_cast<int>(f);
  }
  return -1;
}

struct FaceCheck {
  int face;
  int part;
  int vertices[4];
};

// The corner orders the search may try: the show's rig takes 1,372.
constexpr int64_t kSearchTries = 50000;

// A depth-first search over corner orders for one figure. An object is good for one Run, because
// the face lists, rules and counters are filled once and not reset. It keeps references to the
// rig, the figure and the face-to-part list, which must outlive it.
class FigureSolver {
 public:
  FigureSolver(const Rig& rig, const RigFigure& figure, std::vector<int>& facePart)
      : rig_(rig), figure_(figure), facePart_(facePart) {}

  bool Run(std::vector<Attachment>& out, int figureIndex, std::string& error);

 private:
  // From the rig's vertex number to the mesh's. Run checks the sums against the mesh size before
  // anything is indexed with them.
  int V(int v) const { return v + figure_.vertexOffset; }
  bool Place(int v, const Vec3& at, int joint, bool half, std::vector<int>& newly);
  // Places the vertices of item `item` under option `option`; false on a clash.
  bool Apply(size_t item, int option, std::vector<int>& newly);
  void Search(size_t item);
  std::vector<int> PartVertices(const RigPart& p) const;

  const Rig& rig_;
  const RigFigure& figure_;
  std::vector<int>& facePart_;
  std::vector<Placement> place_ = std::vector<Placement>(kMeshVertices);
  std::vector<FaceCheck> faces_;
  // Holds indices into faces_, not face table numbers.
  std::vector<std::vector<int>> facesOfVertex_ = std::vector<std::vector<int>>(kMeshVertices);
  std::vector<int> missing_;  // per entry of faces_: vertices not yet placed
  // One rule per part of the rig in the same order, background parts included, so that
  // FaceCheck::part can index it.
  std::vector<PartRule> rules_;
  // Items are the rings, then the hands: 24 orders of a ring's corners, 2 of a hand's tips.
  std::vector<int> choice_;
  // Counting stops at two, since the search only has to tell none, one and several apart.
  int solutions_ = 0;
  // Corner orders tried: a rig that fails only deep down would otherwise
  // make the search try every order of every ring above the fault.
  int64_t tries_ = 0;
  // The option chosen for each item, in item order, for the first two solutions. Run replays the
  // first, and compares both to name the item that is ambiguous.
  std::vector<int> first_, second_;
  // The furthest item at which a face failed its check, and the reason. It goes into the error
  // message, as a fault deep in the search tells more than an early one.
  size_t deepest_ = 0;
  std::string deepestWhy_;
};

std::vector<int> FigureSolver::PartVertices(const RigPart& p) const {
  std::vector<int> vs;
  // The empty list keeps background parts from claiming any face of the figure in Run.
  if (IsWorldPart(p)) return vs;
  for (int r : p.rings)
    for (int v : rig_.rings[r].vertices) vs.push_back(V(v));
  for (int h : p.hands) {
    for (int v : rig_.hands[h].wrist) vs.push_back(V(v));
    for (int v : rig_.hands[h].tips) vs.push_back(V(v));
  }
  for (int v : p.extra) vs.push_back(V(v));
  return vs;
}

bool FigureSolver::Place(int v, const Vec3& at, int joint, bool half, std::vector<int>& newly) {
  Placement& p = place_[v];
  // A vertex shared by two rings is accepted only if both put it at the same spot on the same
  // joint. This is how one ring's corner order limits its neighbour's. Such a vertex is not added
  // to `newly`, so undoing the second ring leaves it in place.
  if (p.placed) return p.at == at && p.joint == joint && p.half == half;
  p = Placement{true, at, joint, half};
  newly.push_back(v);
  return true;
}

bool FigureSolver::Apply(size_t item, int option, std::vector<int>& newly) {
  const size_t rings = rig_.rings.size();
  if (item < rings) {
    const RigRing& r = rig_.rings[item];
    const auto corners = RingCorners(r);
    std::array<int, 4> perm{0, 1, 2, 3};
    // Options count the orders in sorted sequence: 0 is 0123, 1 is 0132 and 23 is 3210. The walk
    // starts afresh from the sorted order each time, so a number always means the same order,
    // which the replay in Run needs.
    for (int k = 0; k < option; ++k) std::next_permutation(perm.begin(), perm.end());
    for (int k = 0; k < 4; ++k)
      if (!Place(V(r.vertices[k]), corners[perm[k]], r.joint, r.half, newly)) return false;
    return true;
  }
  const RigHand& h = rig_.hands[item - rings];
  const Placement& w0 = place_[V(h.wrist[0])];
  const Placement& w1 = place_[V(h.wrist[1])];
  // Wrists are placed by rings or points, which come before the hands. If one is still open, both
  // options fail here and the figure has no solution.
  if (!w0.placed || !w1.placed) return false;
  // The tips hang below the wrist corners, spread apart along the wrist edge.
  const Vec3 mid{(w0.at.x + w1.at.x) / 2, (w0.at.y + w1.at.y) / 2, (w0.at.z + w1.at.z) / 2};
  const Vec3* w[2] = {&w0.at, &w1.at};
  Vec3 tip[2];
  for (int k = 0; k < 2; ++k) {
    // The spread is measured from the middle of the wrist edge. Wrists at x = 10 and x = 30 with a
    // spread of 150 have their middle at 20, so each tip moves 10 * 50 / 100 = 5 further out, to 5
    // and 35. At 100 the tips hang straight below.
    const Vec3 d = *w[k] - mid;
    tip[k] = {w[k]->x + RoundDiv(d.x * (h.spreadPercent - 100), 100), w[k]->y + h.length,
              w[k]->z + RoundDiv(d.z * (h.spreadPercent - 100), 100)};
  }
  // Option 0 puts the first tip below the first wrist corner, option 1 crosses them over.
  return Place(V(h.tips[0]), tip[option], h.joint, false, newly) &&
         Place(V(h.tips[1]), tip[1 - option], h.joint, false, newly);
}

void FigureSolver::Search(size_t item) {
  if (solutions_ >= 2 || tries_ > kSearchTries) return;
  const size_t rings = rig_.rings.size();
  // Every item has an order, and each face completed on the way down has passed its check, so this
  // is a solution.
  if (item == rings + rig_.hands.size()) {
    ++solutions_;
    (solutions_ == 1 ? first_ : second_) = choice_;
    return;
  }
  const int options = item < rings ? 24 : 2;
  for (int option = 0; option < options && solutions_ < 2 && tries_ <= kSearchTries; ++option) {
    ++tries_;
    std::vector<int> newly;
    bool ok = Apply(item, option, newly);
    // Tells the undo step whether the counts in missing_ were lowered. After a clash in Apply they
    // were not, though some vertices may already be placed.
    bool counted = false;
    if (ok) {
      counted = true;
      for (int v : newly)
        for (int fi : facesOfVertex_[v]) {
          // The count is lowered before `ok` is looked at, and the loop goes on after a failure,
          // so that the undo step can add back exactly what was taken. A face whose corners lie on
          // two rings goes from 4 to 2 with the first ring and is checked at 0 with the second.
          if (--missing_[fi] != 0 || !ok) continue;
          const FaceCheck& f = faces_[fi];
          Vec3 p[4];
          for (int k = 0; k < 4; ++k) p[k] = place_[f.vertices[k]].at;
          std::string why;
          if (!CheckQuad(f.face, p, rules_[f.part], why)) {
            ok = false;
            if (item >= deepest_) {
              deepest_ = item;
              deepestWhy_ = why;
            }
          }
        }
    }
    if (ok) {
      choice_.push_back(option);
      Search(item + 1);
      choice_.pop_back();
    }
    // Takes back only what this option placed; vertices set by earlier items or by points stay for
    // the next option.
    for (int v : newly) {
      place_[v].placed = false;
      if (counted)
        for (int fi : facesOfVertex_[v]) ++missing_[fi];
    }
  }
}

// The order of steps is fixed: vertex numbers are checked before they index anything, points are
// placed before the open corners of faces are counted, and the rules must exist before Search
// runs. On failure facePart_ may already be partly filled.
bool FigureSolver::Run(std::vector<Attachment>& out, int figureIndex, std::string& error) {
  const std::string who = "figure " + figure_.name + ": ";
  // Every vertex of the figure, moved by its offset, must be one of the mesh's.
  std::vector<int> all;
  for (const RigRing& r : rig_.rings) all.insert(all.end(), r.vertices.begin(), r.vertices.end());
  for (const RigHand& h : rig_.hands) {
    all.insert(all.end(), h.wrist.begin(), h.wrist.end());
    all.insert(all.end(), h.tips.begin(), h.tips.end());
  }
  for (const RigPoint& p : rig_.points)
    if (!p.world) all.push_back(p.vertex);
  for (const RigPart& p : rig_.parts)
    if (!IsWorldPart(p)) all.insert(all.end(), p.extra.begin(), p.extra.end());
  for (int v : all)
    if (V(v) >= kMeshVertices) {
      error = RigFault(rig_, 0, who + "vertex " + std::to_string(v) + " + " + std::to_string(figure_.vertexOffset) +
                                    " is past the mesh's " + std::to_string(kMeshVertices) + " vertices");
      return false;
    }
  // A vertex shared by several rings must hang on one joint.
  std::map<int, std::pair<int, bool>> owner;
  for (const RigRing& r : rig_.rings)
    for (int v : r.vertices) {
      // Following a joint fully and following half of it count as different owners. Checking this
      // first gives a clear message; otherwise Place would refuse every order and the search would
      // end with no useful reason.
      auto [it, fresh] = owner.emplace(v, std::make_pair(r.joint, r.half));
      if (!fresh && it->second != std::make_pair(r.joint, r.half)) {
        error = RigFault(rig_, r.line, who + "vertex " + std::to_string(v) + " is on rings of different joints");
        return false;
      }
    }
  for (const RigPoint& p : rig_.points) {
    if (p.world) continue;
    std::vector<int> newly;
    // The list of new vertices is dropped on purpose: points stay placed for the whole search.
    // Repeating a point with the same position and joint is accepted, a differing one is not.
    if (!Place(V(p.vertex), p.at, p.joint, false, newly)) {
      error = RigFault(rig_, p.line, who + "vertex " + std::to_string(p.vertex) + " is placed twice");
      return false;
    }
  }
  std::vector<std::vector<int>> partVerts;
  for (const RigPart& p : rig_.parts) {
    partVerts.push_back(PartVertices(p));
    PartRule rule;
    rule.part = &p;
    Vec3 c;
    for (int r : p.rings) c = c + rig_.rings[r].centre;
    const int64_t n = static_cast<int64_t>(p.rings.size());
    rule.hasCentre = n > 0;
    // The mean of the ring centres, rounded to whole units. Hands and extra vertices do not count
    // towards it.
    if (n > 0) rule.centre = {RoundDiv(c.x, n), RoundDiv(c.y, n), RoundDiv(c.z, n)};
    // The rig names the hint face by its number in the table as the unshifted vertices have it, so
    // each figure has to look up its own.
    if (p.hintFace >= 0 && !IsWorldPart(p)) {
      rule.hintFace = CounterpartFace(p.hintFace, figure_.vertexOffset);
      if (rule.hintFace < 0) {
        error = RigFault(rig_, p.line, who + "part '" + p.name + "' has no counterpart of face " + std::to_string(p.hintFace));
        return false;
      }
    }
    rules_.push_back(rule);
  }
  std::set<int> figureVerts;
  for (const auto& pv : partVerts) figureVerts.insert(pv.begin(), pv.end());
  const auto& table = MeshFaces();
  for (size_t fi = 0; fi < table.size(); ++fi) {
    const auto& f = table[fi];
    bool mine = true;
    for (int16_t v : f.v) mine = mine && figureVerts.count(v);
    if (!mine) continue;
    // The first part that holds all four corners gets the face, so the order of parts decides
    // where several would do. A face that spans two parts needs the other corners added to one of
    // them with "+V".
    int part = -1;
    for (size_t pi = 0; pi < rig_.parts.size() && part < 0; ++pi) {
      bool inside = true;
      for (int16_t v : f.v)
        inside = inside && std::find(partVerts[pi].begin(), partVerts[pi].end(), v) != partVerts[pi].end();
      if (inside) part = static_cast<int>(pi);
    }
    if (part < 0) {
      error = RigFault(rig_, 0, who + "face " + std::to_string(fi) + " belongs to no part");
      return false;
    }
    facePart_[fi] = part;
    int missing = 0;
    for (int16_t v : f.v) {
      facesOfVertex_[v].push_back(static_cast<int>(faces_.size()));
      if (!place_[v].placed) ++missing;
    }
    faces_.push_back(FaceCheck{static_cast<int>(fi), part, {f.v[0], f.v[1], f.v[2], f.v[3]}});
    missing_.push_back(missing);
  }
  Search(0);
  // One solution found before the limit is not enough, because the orders left untried could hold
  // a second.
  if (tries_ > kSearchTries && solutions_ < 2) {
    error = RigFault(rig_, 0, who + "no corner assignment found in " + std::to_string(kSearchTries) + " tries" +
                                  (deepestWhy_.empty() ? std::string() : " (the deepest fault: " + deepestWhy_ + ")"));
    return false;
  }
  if (solutions_ == 0) {
    // There is no recorded reason when no face was ever checked and failed, for instance when
    // every order already clashed in Apply.
    error = RigFault(rig_, 0, who + "no corner assignment fits the face table: " +
                                  (deepestWhy_.empty() ? std::string("nothing fits") : deepestWhy_));
    return false;
  }
  if (solutions_ > 1) {
    // Both lists have one option per item and come from different ends of the search, so they
    // differ somewhere. The first difference names the ring or hand to report; indices past the
    // rings are hands.
    size_t k = 0;
    while (k < first_.size() && first_[k] == second_[k]) ++k;
    const bool ring = k < rig_.rings.size();
    const std::string name = ring ? "ring '" + rig_.rings[k].name + "'" : "hand '" + rig_.hands[k - rig_.rings.size()].name + "'";
    const int line = ring ? rig_.rings[k].line : rig_.hands[k - rig_.rings.size()].line;
    error = RigFault(rig_, line, who + "more than one corner assignment fits; " + name + " needs a facing hint on its part");
    return false;
  }
  // Search took back its placements on the way out, so the solution is put in place again. Items
  // go in order because hands need their wrists.
  for (size_t item = 0; item < first_.size(); ++item) {
    std::vector<int> newly;
    Apply(item, first_[item], newly);
  }
  // Only vertices that belong to a part are handed out. One that lies on a ring but in no part
  // stays unplaced here, for SolveRig's last check to find.
  for (int v : figureVerts) {
    if (!place_[v].placed) {
      error = RigFault(rig_, 0, who + "vertex " + std::to_string(v) + " is in a part but on no ring, hand or point");
      return false;
    }
    Attachment& a = out[v];
    // An earlier figure or a world point already holds this mesh vertex, for example when two
    // figures' offsets are too close together.
    if (a.placed) {
      error = RigFault(rig_, 0, who + "vertex " + std::to_string(v) + " belongs to two figures");
      return false;
    }
    // The position is the rig's own, the same for every figure; PoseAtKey adds the figure's origin
    // when it poses the mesh.
    a = Attachment{true, false, figureIndex, place_[v].joint, place_[v].half, place_[v].at};
  }
  return true;
}

}  // namespace

// Starts from an empty rig and stops at the first bad line, so after a failure the rig holds just
// the lines before it. Text without a figure is refused.
bool ParseRig(const std::string& text, const std::string& fileName, Rig& rig, std::string& error) {
  rig = Rig{};
  rig.file = fileName;
  for (SourceLine& l : SplitSource(text, fileName)) {
    if (!ParseLine(l, rig)) {
      error = l.error;
      return false;
    }
  }
  if (rig.figures.empty()) {
    error = RigFault(rig, 0, "no figure");
    return false;
  }
  return true;
}

// Expects a rig that ParseRig accepted, since the indices in it are used without another check.
// World points go first so that a figure claiming one of their vertices is caught in Run. On
// failure `solved` is left partly filled.
bool SolveRig(const Rig& rig, SolvedRig& solved, std::string& error) {
  solved.vertices.assign(kMeshVertices, Attachment{});
  solved.facePart.assign(MeshFaces().size(), -1);
  for (const RigPoint& p : rig.points) {
    if (!p.world) continue;
    Attachment& a = solved.vertices[p.vertex];
    if (a.placed) {
      error = RigFault(rig, p.line, "vertex " + std::to_string(p.vertex) + " is placed twice");
      return false;
    }
    a.placed = true;
    a.world = true;
    a.rest = p.at;
  }
  for (size_t f = 0; f < rig.figures.size(); ++f) {
    FigureSolver solver(rig, rig.figures[f], solved.facePart);
    if (!solver.Run(solved.vertices, static_cast<int>(f), error)) return false;
  }
  // Parts of fixed world points (the background): their faces are checked as they stand.
  const auto& table = MeshFaces();
  for (size_t pi = 0; pi < rig.parts.size(); ++pi) {
    const RigPart& part = rig.parts[pi];
    if (!IsWorldPart(part)) continue;
    PartRule rule;
    rule.part = &part;
    // Background vertices carry no offset, so the hint's face number is used directly. The rule
    // has no centre, which leaves flatness, convexity and the hint to be tested.
    rule.hintFace = part.hintFace;
    for (size_t fi = 0; fi < table.size(); ++fi) {
      bool inside = true;
      for (int16_t v : table[fi].v)
        inside = inside && std::find(part.extra.begin(), part.extra.end(), v) != part.extra.end();
      if (!inside) continue;
      Vec3 p[4];
      for (int k = 0; k < 4; ++k) {
        const Attachment& a = solved.vertices[table[fi].v[k]];
        // The corners of a background face must stand still; a vertex that a figure carries, or
        // that nothing has placed, is refused.
        if (!a.world) {
          error = RigFault(rig, part.line, "part '" + part.name + "': vertex " + std::to_string(table[fi].v[k]) + " is no world point");
          return false;
        }
        p[k] = a.rest;
      }
      std::string why;
      if (!CheckQuad(static_cast<int>(fi), p, rule, why)) {
        error = RigFault(rig, part.line, "part '" + part.name + "': " + why);
        return false;
      }
      solved.facePart[fi] = static_cast<int>(pi);
    }
  }
  // Checked last because both the figures and the background add to this list: what is still -1
  // was claimed by neither.
  for (size_t fi = 0; fi < table.size(); ++fi)
    if (solved.facePart[fi] < 0) {
      error = RigFault(rig, 0, "face " + std::to_string(fi) + " belongs to no part");
      return false;
    }
  // PoseAtKey goes through all mesh vertices and treats one that is not a world point as carried
  // by a joint, so a vertex without a place must not get past here.
  for (int v = 0; v < kMeshVertices; ++v)
    if (!solved.vertices[v].placed) {
      error = RigFault(rig, 0, "vertex " + std::to_string(v) + " is placed by nothing in the rig");
      return false;
    }
  return true;
}

}  // namespace recipe::figure
