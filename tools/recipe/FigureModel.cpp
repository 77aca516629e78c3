#include "recipe/FigureModel.h"

#include <iterator>

#include "pc/DataSource.h"

namespace recipe::figure {

namespace {

// Faces 0..72: the background quad and the first figure. The second figure
// repeats faces 1..72 over vertices + 86.
const MeshFace kFirstFaces[73] = {
    {1, -256, {3, 2, 1, 0}},
    {0, -252, {10, 9, 8, 11}},
    {0, -252, {13, 12, 9, 10}},
    {0, -252, {14, 15, 16, 8}},
    {0, -252, {17, 18, 15, 14}},
    {0, -252, {20, 21, 22, 19}},
    {0, -252, {21, 20, 39, 36}},
    {0, -252, {26, 25, 19, 27}},
    {0, -252, {25, 26, 30, 33}},
    {0, -252, {15, 26, 27, 16}},
    {0, -252, {18, 29, 26, 15}},
    {0, -252, {8, 19, 25, 14}},
    {0, -252, {14, 25, 28, 17}},
    {0, -252, {9, 20, 19, 8}},
    {0, -252, {12, 23, 20, 9}},
    {0, -252, {11, 22, 21, 10}},
    {0, -252, {10, 21, 24, 13}},
    {0, 254, {29, 32, 31, 30}},
    {0, 254, {32, 35, 34, 31}},
    {0, 254, {18, 17, 35, 32}},
    {0, 254, {35, 28, 33, 34}},
    {0, 254, {36, 37, 38, 24}},
    {0, 254, {37, 40, 41, 38}},
    {0, 254, {38, 41, 12, 13}},
    {0, 254, {40, 39, 23, 41}},
    {0, -252, {34, 33, 30, 31}},
    {0, -252, {37, 36, 39, 40}},
    {0, -255, {47, 53, 52, 46}},
    {0, -255, {47, 46, 49, 48}},
    {0, -255, {46, 52, 50, 49}},
    {0, -255, {53, 47, 48, 51}},
    {0, -256, {52, 53, 51, 50}},
    {0, -255, {50, 56, 55, 49}},
    {0, -255, {48, 49, 55, 54}},
    {0, -255, {48, 54, 57, 51}},
    {0, -255, {50, 51, 57, 56}},
    {0, -255, {55, 56, 57, 54}},
    {0, -255, {58, 64, 65, 59}},
    {0, -255, {60, 61, 58, 59}},
    {0, -255, {61, 62, 64, 58}},
    {0, -255, {63, 60, 59, 65}},
    {0, -255, {62, 63, 65, 64}},
    {0, -255, {61, 67, 68, 62}},
    {0, -255, {66, 67, 61, 60}},
    {0, -255, {63, 69, 66, 60}},
    {0, -255, {68, 69, 63, 62}},
    {0, -255, {66, 69, 68, 67}},
    {0, -253, {43, 42, 11, 16}},
    {0, -253, {45, 44, 27, 22}},
    {0, -255, {44, 43, 16, 27}},
    {0, -255, {22, 11, 42, 45}},
    {0, -256, {44, 45, 42, 43}},
    {0, -254, {68, 66, 70, 71}},
    {0, -254, {56, 54, 72, 73}},
    {0, -254, {66, 68, 71, 70}},
    {0, -254, {54, 56, 73, 72}},
    {0, 241, {81, 80, 76, 77}},
    {0, 242, {79, 78, 74, 75}},
    {0, 243, {80, 79, 75, 76}},
    {0, 244, {77, 74, 78, 81}},
    {0, 241, {85, 84, 80, 81}},
    {0, 242, {83, 82, 78, 79}},
    {0, 243, {84, 83, 79, 80}},
    {0, 244, {81, 78, 82, 85}},
    {0, -251, {89, 88, 84, 85}},
    {0, -248, {87, 86, 82, 83}},
    {0, -250, {88, 87, 83, 84}},
    {0, -249, {86, 89, 85, 82}},
    {0, -247, {93, 92, 88, 89}},
    {0, -247, {86, 87, 91, 90}},
    {0, -247, {93, 89, 86, 90}},
    {0, -247, {88, 92, 91, 87}},
    {0, -247, {90, 91, 92, 93}},
};

std::vector<MeshFace> BuildFaces() {
  std::vector<MeshFace> faces(std::begin(kFirstFaces), std::end(kFirstFaces));
  for (int k = 1; k <= 72; ++k) {
    MeshFace f = kFirstFaces[k];
    for (auto& v : f.v) v = static_cast<int16_t>(v + kFigureVertices);
    // The second figure's soles carry the back-of-head map instead of the cord.
    if (k == 25 || k == 26) f.surface = -248;
    faces.push_back(f);
  }
  return faces;
}

const char* DosErrorText(pc::DosError e) {
  switch (e) {
    case pc::kDosFileNotFound: return "file not found";
    case pc::kDosPathNotFound: return "path not found";
    case pc::kDosAccessDenied: return "access denied";
    default: return "cannot be read";
  }
}

}  // namespace

bool ReadDataFile(const std::string& dir, const std::vector<std::string>& dosPath, std::vector<uint8_t>& out,
                  std::string& error) {
  pc::HostDirectory drive(dir);
  pc::FileBytes bytes;
  std::string shown = dir;
  for (const auto& part : dosPath) shown += "/" + part;
  if (pc::DosError e = drive.Open(dosPath, bytes); e != pc::kDosOk) {
    error = "cannot open " + shown + " (" + DosErrorText(e) + ")";
    return false;
  }
  out.assign(bytes->begin(), bytes->end());
  return true;
}

namespace {

// The first `bytes` of a file of the show, as its fixed-size reads take them.
bool ReadPrefix(const std::string& dir, const std::string& name, size_t bytes, std::vector<uint8_t>& out,
                std::string& error) {
  if (!ReadDataFile(dir, {name}, out, error)) return false;
  if (out.size() < bytes) {
    error = dir + "/" + name + " is too short: " + std::to_string(out.size()) + " bytes, needs " + std::to_string(bytes);
    return false;
  }
  out.resize(bytes);
  return true;
}

}  // namespace

const std::vector<MeshFace>& MeshFaces() {
  static const std::vector<MeshFace> faces = BuildFaces();
  return faces;
}

const char* const kTextureNames[kTextureCount] = {"blau",  "blau2",  "hand1",  "kexoblau", "cord",
                                                  "face1", "seite1", "seite2", "hinten1",  "haar"};

const uint8_t kFigureColours[32][3] = {
    {12, 12, 48}, {9, 9, 44},   {6, 6, 40},    {4, 4, 36},    {2, 2, 32},    {1, 1, 28},
    {0, 0, 24},   {0, 0, 20},   {63, 63, 63},  {54, 54, 54},  {44, 44, 44},  {35, 35, 35},
    {26, 26, 26}, {17, 17, 17}, {8, 8, 8},     {0, 0, 0},     {63, 51, 44},  {60, 46, 38},
    {57, 42, 33}, {55, 38, 28}, {52, 34, 23},  {50, 30, 19},  {10, 20, 49},  {11, 10, 49},
    {22, 10, 49}, {33, 10, 49}, {44, 10, 49},  {49, 10, 43},  {49, 10, 32},  {49, 10, 21},
    {49, 10, 10}, {63, 63, 63}};

std::vector<uint8_t> PoseBytes(const PoseWords& words) {
  std::vector<uint8_t> out(kPoseBytes);
  for (int i = 0; i < kPoseWords; ++i) {
    const uint32_t w = static_cast<uint32_t>(words[i]);
    for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<uint8_t>(w >> (8 * b));
  }
  return out;
}

PoseWords PoseFromBytes(const uint8_t* bytes) {
  PoseWords words{};
  for (int i = 0; i < kPoseWords; ++i) {
    uint32_t w = 0;
    for (int b = 0; b < 4; ++b) w |= uint32_t{bytes[4 * i + b]} << (8 * b);
    words[i] = static_cast<int32_t>(w);
  }
  return words;
}

bool ReadFigureFiles(const std::string& dir, FigureFiles& files, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadPrefix(dir, "orgman", kPoseBytes, bytes, error)) return false;
  files.base = PoseFromBytes(bytes.data());
  if (!ReadPrefix(dir, "anifi", kKeyframeBytes, bytes, error)) return false;
  files.records.clear();
  for (int k = 0; k < kStepRecords; ++k) files.records.push_back(PoseFromBytes(bytes.data() + k * kPoseBytes));
  return true;
}

PoseWords PoseAtTick(const FigureFiles& files, int ticks, int* keyframe) {
  PoseWords pose = files.base;
  unsigned index = 0, counter = 0;
  auto record = [&](unsigned k) -> const PoseWords& {
    return files.records[k < files.records.size() ? k : files.records.size() - 1];
  };
  for (int t = 0; t < ticks; ++t) {
    if (++counter > 15) {
      ++index;
      counter = 0;
    }
    const PoseWords& step = record(index);
    for (int i = 0; i < kPoseWords; ++i)
      pose[i] = static_cast<int32_t>(static_cast<uint32_t>(pose[i]) - static_cast<uint32_t>(step[i]));
  }
  if (keyframe) *keyframe = static_cast<int>(index);
  return pose;
}

int PoseVertexCount(const PoseWords& pose) {
  int n = 0;
  while (3 * n < kPoseWords && static_cast<uint32_t>(pose[3 * n]) != kPoseEnd) ++n;
  return n;
}

bool PassesFacingTest(const int32_t p[3], const int32_t q[3], const int32_t r[3]) {
  auto low32 = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); };
  const int32_t d1 = low32(int64_t{p[1]} * q[2] - int64_t{p[2]} * q[1]);
  const int32_t d2 = low32(int64_t{p[2]} * q[0] - int64_t{p[0]} * q[2]);
  const int32_t d3 = low32(int64_t{p[0]} * q[1] - int64_t{p[1]} * q[0]);
  const uint64_t s = static_cast<uint64_t>(int64_t{d1} * r[0]) + static_cast<uint64_t>(int64_t{d2} * r[1]) +
                     static_cast<uint64_t>(int64_t{d3} * r[2]);
  return low32(static_cast<int64_t>(s)) > 0;
}

}  // namespace recipe::figure
