/*
 * Gives the recipe the show's own view of the figure: its face table, its pose and step files, and
 * the arithmetic that plays them. Poses go between 32-bit words and file bytes through PoseBytes
 * and PoseFromBytes, which undo each other, and ReadFigureFiles loads a base pose and its step
 * records that way. PoseAtTick and PassesFacingTest keep 32-bit wraparound on purpose, so their
 * results depend on integer width as well as on the formula.
 */
#include "recipe/FigureModel.h"

#include <iterator>

#include "figure/Figure.h"
#include "pc/DataSource.h"

namespace recipe::figure {

namespace {

// The show's own table, read as the face stage reads it.
std::vector<MeshFace> BuildFaces() {
  std::vector<MeshFace> faces;
  // An entry is a corner count, two attributes and then the corners, so a count of 4 takes 7
  // words; a count of -1 ends the table.
  for (size_t w = 0; w < FaceTable.size() && FaceTable[w] != -1; w += 3 + static_cast<size_t>(FaceTable[w])) {
    MeshFace f;
    f.noCull = FaceTable[w + 1];
    f.surface = FaceTable[w + 2];
    // Keeps at most four corners, while the loop step still skips all that the entry holds.
    for (int k = 0; k < 4 && k < FaceTable[w]; ++k) f.v[k] = FaceTable[w + 3 + static_cast<size_t>(k)];
    faces.push_back(f);
  }
  return faces;
}

}  // namespace

bool ReadDataFile(pc::DataSource& drive, const std::string& where, const std::vector<std::string>& dosPath,
                  size_t limit, std::vector<uint8_t>& out, std::string& error) {
  std::string shown = where;
  for (const auto& part : dosPath) shown += "/" + part;
  if (pc::DosError e = pc::ReadDriveFile(drive, dosPath, limit, out); e != pc::kDosOk) {
    error = "cannot open " + shown + " (" + pc::DosErrorText(e) + ")";
    return false;
  }
  return true;
}

namespace {

// The first `bytes` of a file of the show, as its fixed-size reads take them.
bool ReadPrefix(pc::DataSource& drive, const std::string& where, const std::string& name, size_t bytes,
                std::vector<uint8_t>& out, std::string& error) {
  // `bytes` is also the read limit; a shorter file is refused, since the callers index the full
  // length.
  if (!ReadDataFile(drive, where, {name}, bytes, out, error)) return false;
  if (out.size() < bytes) {
    error = where + "/" + name + " is too short: " + std::to_string(out.size()) + " bytes, needs " + std::to_string(bytes);
    return false;
  }
  out.resize(bytes);
  return true;
}

}  // namespace

const std::vector<MeshFace>& MeshFaces() {
  // Built on the first call and kept for the whole run, so the reference stays valid.
  static const std::vector<MeshFace> faces = BuildFaces();
  return faces;
}

// The order matters: the data set's texture step stores map t under name t.
const char* const kTextureNames[kTextureCount] = {"blau",  "blau2",  "hand1",  "kexoblau", "cord",
                                                  "face1", "seite1", "seite2", "hinten1",  "haar"};

const uint8_t (&FixedColours())[32][3] { return FigureColours; }

std::vector<uint8_t> PoseBytes(const PoseArray& words) {
  std::vector<uint8_t> out(kPoseBytes);
  for (int i = 0; i < kPoseWords; ++i) {
    const uint32_t w = static_cast<uint32_t>(words[i]);
    // Lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<uint8_t>(w >> (8 * b));
  }
  return out;
}

PoseArray PoseFromBytes(const uint8_t* bytes) {
  PoseArray words{};
  for (int i = 0; i < kPoseWords; ++i) {
    uint32_t w = 0;
    // Widened before the shift, because a byte of 128 or more shifted by 24 would not fit a signed
    // int.
    for (int b = 0; b < 4; ++b) w |= uint32_t{bytes[4 * i + b]} << (8 * b);
    words[i] = static_cast<int32_t>(w);
  }
  return words;
}

bool ReadFigureFiles(const std::string& dir, FigureFiles& files, std::string& error) {
  pc::HostDirectory drive(dir);
  return ReadFigureFiles(drive, dir, files, error);
}

bool ReadFigureFiles(pc::DataSource& drive, const std::string& where, FigureFiles& files, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadPrefix(drive, where, "orgman", kPoseBytes, bytes, error)) return false;
  files.base = PoseFromBytes(bytes.data());
  if (!ReadPrefix(drive, where, "anifi", kKeyframeBytes, bytes, error)) return false;
  // Cleared only once both files have been read, but `base` is already replaced if "anifi" fails.
  files.records.clear();
  for (int k = 0; k < kStepRecords; ++k) files.records.push_back(PoseFromBytes(bytes.data() + k * kPoseBytes));
  return true;
}

PoseArray PoseAtTick(const FigureFiles& files, int ticks, int* keyframe) {
  PoseArray pose = files.base;
  unsigned index = 0, counter = 0;
  auto record = [&](unsigned k) -> const PoseArray& {
    // Past the last record the last one repeats. There must be at least one record.
    return files.records[k < files.records.size() ? k : files.records.size() - 1];
  };
  for (int t = 0; t < ticks; ++t) {
    // The counter rises before the test, so record 0 serves 15 ticks and later ones 16 each: tick
    // 16 is the first with record 1, tick 32 the first with record 2.
    if (++counter > 15) {
      ++index;
      counter = 0;
    }
    const PoseArray& step = record(index);
    // Steps are subtracted, in unsigned arithmetic, so that an overflow wraps where signed
    // integers would be undefined.
    for (int i = 0; i < kPoseWords; ++i)
      pose[i] = static_cast<int32_t>(static_cast<uint32_t>(pose[i]) - static_cast<uint32_t>(step[i]));
  }
  if (keyframe) *keyframe = static_cast<int>(index);
  return pose;
}

// Only the first word of each triple is compared with the end mark; without a mark the count stops
// at the array's end.
int PoseVertexCount(const PoseArray& pose) {
  int n = 0;
  while (3 * n < kPoseWords && static_cast<uint32_t>(pose[3 * n]) != kPoseEnd) ++n;
  return n;
}

// Sign of the triple product (p x q) . r: the unit vectors along x, y and z give 1 and pass, with
// p and q swapped they give -1 and fail, and 0 fails too.
bool PassesFacingTest(const int32_t p[3], const int32_t q[3], const int32_t r[3]) {
  auto low32 = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); };
  const int32_t d1 = low32(int64_t{p[1]} * q[2] - int64_t{p[2]} * q[1]);
  const int32_t d2 = low32(int64_t{p[2]} * q[0] - int64_t{p[0]} * q[2]);
  const int32_t d3 = low32(int64_t{p[0]} * q[1] - int64_t{p[1]} * q[0]);
  const uint64_t s = static_cast<uint64_t>(int64_t{d1} * r[0]) + static_cast<uint64_t>(int64_t{d2} * r[1]) +
                     static_cast<uint64_t>(int64_t{d3} * r[2]);
  // Only the low 32 bits decide, so a product of 2^31 reads as negative and fails.
  return low32(static_cast<int64_t>(s)) > 0;
}

}  // namespace recipe::figure
