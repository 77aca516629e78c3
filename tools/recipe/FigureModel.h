// What the figure's data files mean, for the recipe, the tool's commands and
// the tests: the fixed face table the show draws with, the palette's fixed
// colours, the layout of "orgman" and "anifi", and the timer's stepping.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {
class DataSource;
}  // namespace pc

namespace recipe::figure {

constexpr int kPoseWords = 543;          // words of "orgman" and of one step record
constexpr int kPoseBytes = kPoseWords * 4;
constexpr int kStepRecords = 120;        // records in "anifi"
constexpr int kKeyframeBytes = kStepRecords * kPoseBytes;
constexpr int kMeshVertices = 180;       // vertices the face table addresses
constexpr int kLastKeyframe = 94;        // the scene draws until this record is fetched
constexpr int kTicksPerRecord = 16;
constexpr int kFirstRecordTicks = 15;    // the counter starts at 0, so record 0 is short
constexpr uint32_t kPoseEnd = 0x80000000u;
constexpr int kFigureVertices = 86;      // vertices of one figure
constexpr int kFirstFigureVertex = 8;
constexpr int kSecondFigureVertex = kFirstFigureVertex + kFigureVertices;

struct MeshFace {
  int16_t noCull = 0;
  int16_t surface = 0;  // negative: texture (low byte), else flat colour
  std::array<int16_t, 4> v{};
  bool Textured() const { return surface < 0; }
  int Texture() const { return surface & 0xFF; }
};

// The show's face table (every face has four vertices), in table order.
const std::vector<MeshFace>& MeshFaces();

// The ten maps in load order: their numbers are the face table's texture numbers.
constexpr int kTextureCount = 10;
extern const char* const kTextureNames[kTextureCount];

// Entries 224..255 of the figure palette (the show's FigureColours), red,
// green, blue as 6-bit levels.
constexpr int kFixedColourFirst = 224;
const uint8_t (&FixedColours())[32][3];

// A pose as the show holds it: vertex i at words 3i, 3i+1, 3i+2.
using PoseArray = std::array<int32_t, kPoseWords>;

struct FigureFiles {
  PoseArray base{};
  std::vector<PoseArray> records;  // kStepRecords of them
};

// Reads a file of the show's drive (the path's parts, "data" then the
// name), names matched without regard to case as the show's DOS does, up to
// `limit` bytes (the show's reader takes no more); `where` names the drive
// in a reason.
bool ReadDataFile(pc::DataSource& drive, const std::string& where, const std::vector<std::string>& dosPath,
                  size_t limit, std::vector<uint8_t>& out, std::string& error);
// Reads "orgman" and "anifi" from a drive or the host folder `dir` (the
// first 2,172 and 260,640 bytes, as the show does); false with a one-line
// reason.
bool ReadFigureFiles(pc::DataSource& drive, const std::string& where, FigureFiles& files, std::string& error);
bool ReadFigureFiles(const std::string& dir, FigureFiles& files, std::string& error);
// Little-endian words to bytes and back.
std::vector<uint8_t> PoseBytes(const PoseArray& words);
PoseArray PoseFromBytes(const uint8_t* bytes);

// The pose after `ticks` figure timer ticks, stepped as the timer handler
// does: record 0 for 15 ticks, every later one for 16 (records past the last
// one in the file stay at the last). `keyframe` receives the record in force.
PoseArray PoseAtTick(const FigureFiles& files, int ticks, int* keyframe = nullptr);
// The tick on which keyframe k (the pose just before record k first applies) is reached.
inline int KeyframeTick(int k) { return k == 0 ? 0 : kFirstRecordTicks + (k - 1) * kTicksPerRecord; }

// Number of vertices before the end marker (the show's vertex list).
int PoseVertexCount(const PoseArray& pose);

// Camera-space vertex as the show sees it with its fixed view: z + 3200.
constexpr int32_t kViewDistance = 3200;

// The show's facing test on three camera-space vertices: true when they run
// clockwise on the screen.
bool PassesFacingTest(const int32_t p[3], const int32_t q[3], const int32_t r[3]);

}  // namespace recipe::figure
