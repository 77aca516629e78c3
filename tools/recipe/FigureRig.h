// The figures' rig: joints, the rings and hands that hold the mesh's
// vertices, and the parts they form. The rig source names which vertices make
// up each ring; which vertex goes to which corner is worked out here from the
// face table, so that every face winds clockwise seen from outside.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "recipe/FigureMath.h"

namespace recipe::figure {

// How a joint turns: a trunk joint turns, bows and leans; a limb raises
// sideways, swings forward and twists; the hinges bend about one axis.
enum class JointKind { Trunk, Limb, Elbow, Knee, Ankle };

struct RigJoint {
  std::string name;
  int parent = -1;  // -1: the figure's own origin
  Vec3 rest;        // pivot in figure space at rest
  JointKind kind = JointKind::Trunk;
};

// Four vertices on the corners of a rectangle in one of the joint's planes.
struct RigRing {
  std::string name;
  int joint = 0;
  bool half = false;       // follows half of its joint's rotation (a ring at a bend)
  char plane[3] = "xz";    // the two axes the rectangle spans
  Vec3 centre;
  int64_t half1 = 0, half2 = 0;
  std::array<int, 4> vertices{};
  int line = 0;
};

// A flat hand: two corners of a wrist ring and two finger tips below them.
struct RigHand {
  std::string name;
  int joint = 0;
  std::array<int, 2> wrist{};
  std::array<int, 2> tips{};
  int64_t length = 0;
  int64_t spreadPercent = 100;
  int line = 0;
};

// A vertex at a fixed place: in figure space on a joint, or in the world.
struct RigPoint {
  int joint = -1;  // -1 with world set: fixed in the world
  bool world = false;
  Vec3 at;
  int vertex = 0;
  int line = 0;
};

// A closed piece of the surface; its faces are the table's faces whose
// vertices all belong to its rings, hands and extra vertices.
struct RigPart {
  std::string name;
  std::vector<int> rings, hands, extra;
  bool doubleSided = false;
  int hintFace = -1;  // this face must look along hintDir
  Vec3 hintDir;
  int line = 0;
};

struct RigFigure {
  std::string name;
  int vertexOffset = 0;
  Vec3 origin;
};

struct Rig {
  std::string file;  // as errors name it
  int64_t floorY = 0;
  std::vector<RigJoint> joints;
  std::vector<RigRing> rings;
  std::vector<RigHand> hands;
  std::vector<RigPoint> points;
  std::vector<RigPart> parts;
  std::vector<RigFigure> figures;
};

// Where a vertex of the mesh sits: on a joint (of a figure) or in the world.
struct Attachment {
  bool placed = false;
  bool world = false;
  int figure = -1;
  int joint = -1;
  bool half = false;
  Vec3 rest;  // figure space (world space for world vertices), whole units
};

struct SolvedRig {
  std::vector<Attachment> vertices;  // kMeshVertices of them
  std::vector<int> facePart;         // per face: index into Rig::parts, -1 for none
};

bool ParseRig(const std::string& text, const std::string& fileName, Rig& rig, std::string& error);
// Finds the single corner assignment of every ring and hand under which every
// face of the figures is a convex quad winding clockwise seen from outside and
// the parts' hint faces look their way; fails when there is none or several.
bool SolveRig(const Rig& rig, SolvedRig& solved, std::string& error);

int FindJoint(const Rig& rig, const std::string& name);
// An error of the rig as a whole ("rig.txt: ...") or of one of its lines
// ("rig.txt:12: ...").
std::string RigFault(const Rig& rig, int line, const std::string& what);

}  // namespace recipe::figure
