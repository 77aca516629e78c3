// The choreography: named poses, moves made of poses on keyframes, and per
// figure a few layers of moves whose joint values add up. Between the
// keyframes a layer names, its values run in a straight line.
#pragma once

#include <string>
#include <vector>

#include "recipe/FigureRig.h"

namespace recipe::figure {

// Joint values with 8 fractional bits: per joint three angles in degrees
// (trunk: turn, bow, lean; limb: raise, swing, twist; hinge: bend, 0, 0),
// then the root's x, z and lift in units.
using DanceValues = std::vector<int64_t>;

struct DanceLayer {
  std::string name;
  std::vector<std::pair<int, DanceValues>> keys;  // sorted by key
};

struct DanceFigure {
  std::string name;
  std::vector<DanceLayer> layers;
};

struct Dance {
  size_t valueCount = 0;
  std::vector<DanceFigure> figures;  // in the rig's figure order
};

bool ParseDance(const std::string& text, const std::string& fileName, const Rig& rig, Dance& dance,
                std::string& error);
// The summed values of figure `figure` at keyframe `key`.
DanceValues DanceAt(const Dance& dance, size_t figure, int key);

// Where the root's position values sit in DanceValues.
inline size_t RootX(const Rig& rig) { return rig.joints.size() * 3; }
inline size_t RootZ(const Rig& rig) { return rig.joints.size() * 3 + 1; }
inline size_t RootLift(const Rig& rig) { return rig.joints.size() * 3 + 2; }

}  // namespace recipe::figure
