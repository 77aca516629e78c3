#include "recipe/FigureRecipe.h"

#include <climits>


namespace recipe {
namespace figure {

namespace {

// Local rotation of a joint for its three dance values (degrees with 8
// fractional bits), `den` 2 for a ring that follows half of it.
Mat3 JointRotation(const RigJoint& joint, const int64_t* v, int64_t den) {
  auto turn = [&](int64_t value) { return RoundDiv(value * kTurn, 360 * (int64_t{1} << kPosShift) * den); };
  const bool left = !joint.name.empty() && joint.name.back() == 'L';
  const int64_t side = left ? -1 : 1;
  switch (joint.kind) {
    case JointKind::Trunk:
      // Turning moves the front towards the viewer's right; bowing tips the
      // top forward; leaning tips it to the viewer's right.
      return Multiply(Multiply(RotY(-turn(v[0])), RotX(turn(v[1]))), RotZ(turn(v[2])));
    case JointKind::Limb:
      // Raising lifts the limb sideways away from the body, swinging moves
      // it forward, twisting turns its front outwards.
      return Multiply(Multiply(RotZ(side * turn(v[0])), RotX(-turn(v[1]))), RotY(side * turn(v[2])));
    case JointKind::Elbow:
      return RotX(-turn(v[0]));
    case JointKind::Knee:
    case JointKind::Ankle:
      return RotX(turn(v[0]));
  }
  return Mat3{};
}

Vec3 Scaled(const Vec3& v) { return {v.x << kPosShift, v.y << kPosShift, v.z << kPosShift}; }

}  // namespace

PoseArray PoseAtKey(const Rig& rig, const SolvedRig& solved, const Dance& dance, int key) {
  PoseArray pose{};
  std::vector<Vec3> at(kMeshVertices);
  for (int v = 0; v < kMeshVertices; ++v)
    if (solved.vertices[v].world) at[v] = Scaled(solved.vertices[v].rest);
  for (size_t f = 0; f < rig.figures.size(); ++f) {
    const DanceValues values = DanceAt(dance, f, key);
    const size_t n = rig.joints.size();
    std::vector<Mat3> rot(n), halfRot(n);
    std::vector<Vec3> origin(n);
    for (size_t j = 0; j < n; ++j) {
      const RigJoint& joint = rig.joints[j];
      const Mat3 local = JointRotation(joint, &values[3 * j], 1);
      const Mat3 half = JointRotation(joint, &values[3 * j], 2);
      if (joint.parent < 0) {
        const Vec3 shift{values[RootX(rig)], 0, values[RootZ(rig)]};
        origin[j] = Scaled(rig.figures[f].origin + joint.rest) + shift;
        rot[j] = local;
        halfRot[j] = half;
      } else {
        const size_t p = static_cast<size_t>(joint.parent);
        origin[j] = origin[p] + Apply(rot[p], Scaled(joint.rest - rig.joints[p].rest));
        rot[j] = Multiply(rot[p], local);
        halfRot[j] = Multiply(rot[p], half);
      }
    }
    // Pose the figure, then stand it on the floor: its lowest point touches
    // the floor unless the dance lifts it.
    int64_t lowest = INT64_MIN;
    for (int v = 0; v < kMeshVertices; ++v) {
      const Attachment& a = solved.vertices[v];
      if (a.world || a.figure != static_cast<int>(f)) continue;
      const size_t j = static_cast<size_t>(a.joint);
      at[v] = origin[j] + Apply(a.half ? halfRot[j] : rot[j], Scaled(a.rest - rig.joints[j].rest));
      if (at[v].y > lowest) lowest = at[v].y;
    }
    const int64_t drop = (rig.floorY << kPosShift) - values[RootLift(rig)] - lowest;
    for (int v = 0; v < kMeshVertices; ++v)
      if (!solved.vertices[v].world && solved.vertices[v].figure == static_cast<int>(f)) at[v].y += drop;
  }
  for (int v = 0; v < kMeshVertices; ++v) {
    pose[3 * v] = static_cast<int32_t>(RoundShift(at[v].x, kPosShift));
    pose[3 * v + 1] = static_cast<int32_t>(RoundShift(at[v].y, kPosShift));
    pose[3 * v + 2] = static_cast<int32_t>(RoundShift(at[v].z, kPosShift));
  }
  // The end marker after the last vertex; its y and z carry nothing.
  pose[3 * kMeshVertices] = static_cast<int32_t>(kPoseEnd);
  return pose;
}

std::vector<PoseArray> StepRecords(const std::vector<PoseArray>& keyframes) {
  std::vector<PoseArray> records(kStepRecords, PoseArray{});
  PoseArray reached = keyframes.front();
  for (size_t k = 0; k + 1 < keyframes.size() && k < records.size(); ++k) {
    const int64_t ticks = k == 0 ? kFirstRecordTicks : kTicksPerRecord;
    // From where the steps really are, not from the design, so that rounding
    // never adds up over the dance. The end marker's words never move.
    for (int i = 0; i < 3 * kMeshVertices; ++i) {
      const int64_t step = RoundDiv(int64_t{reached[i]} - keyframes[k + 1][i], ticks);
      records[k][i] = static_cast<int32_t>(step);
      reached[i] = static_cast<int32_t>(reached[i] - step * ticks);
    }
  }
  return records;
}

bool DesignDance(SourceFiles& sources, FigureDesign& design, std::string& error) {
  std::string rigText, danceText;
  if (!sources.Read("figure/rig.txt", rigText, error) || !sources.Read("figure/dance.txt", danceText, error))
    return false;
  if (!ParseRig(rigText, sources.Shown("figure/rig.txt"), design.rig, error) ||
      !SolveRig(design.rig, design.solved, error) ||
      !ParseDance(danceText, sources.Shown("figure/dance.txt"), design.rig, design.dance, error))
    return false;
  design.keyframes.clear();
  for (int k = 0; k <= kLastKeyframe; ++k)
    design.keyframes.push_back(PoseAtKey(design.rig, design.solved, design.dance, k));
  design.files.base = design.keyframes.front();
  design.files.records = StepRecords(design.keyframes);
  return true;
}

bool DesignFigures(const std::string& assetsDir, FigureDesign& design, std::string& error) {
  SourceFolder sources(assetsDir);
  if (!DesignDance(sources, design, error)) return false;
  std::vector<std::string> errors;
  if (BuildTextures(sources, design.textures, errors)) return true;
  error = errors.front();
  return false;
}

std::vector<uint8_t> StepRecordBytes(const FigureFiles& files) {
  std::vector<uint8_t> stream;
  for (const auto& r : files.records) {
    const auto bytes = PoseBytes(r);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  return stream;
}

}  // namespace figure

}  // namespace recipe
