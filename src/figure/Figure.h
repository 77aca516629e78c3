// The figure renderer: the keyframe stream, the transform, the faces, the
// fillers and the figure scene.
//
//   Keyframes.cpp       the pose, the keyframe stream, the figure's timer handlers
//   Textures.cpp        the texture maps, their table and corners
//   Transform.cpp       the sine table, the matrices, the transform and projection
//   Faces.cpp           the face table, culling, depth sort, drawing the faces
//   EdgeWalk.h          the polygon edge walk both fillers share
//   TexturedFiller.cpp  the textured filler (its span loops in TexturedSpans.h)
//   FlatFiller.cpp      the flat filler
//   FigureScene.cpp     the palette, the set-up, the frame, the trails, the module's state
//   StillFrames.cpp     the figure without its scene, for the tools and benchmarks
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pc/Types.h"

// ---------------------------------------------------------------- pose and keyframes

// Ends the vertex list of a pose; no coordinate may equal it.
constexpr int32_t PoseEndMarker = INT32_MIN;
constexpr int FigurePoseSlots = 900;
constexpr int PoseWords = 543;          // BasePose, PoseStep: 180 vertices and their marker
constexpr uint16_t StepRecordBytes = 2172;
constexpr uint16_t KeyframeRecords = 120;

// The pose the renderer reads: x, y, z triples ended by PoseEndMarker.
extern int32_t FigurePose[FigurePoseSlots];
// The first 543 words of "orgman" and the step record in force, in the data
// segment: DOS reads and XMS moves address them by far pointer.
extern pc::FarPtr BasePose;
extern pc::FarPtr PoseStep;

// The keyframe stream, advanced by the figure's timer handler.
extern uint16_t KeyframeIndex;
extern uint16_t KeyframeTicks;
extern int16_t KeyframeLimit;

// "anifi" into the extended-memory block, "orgman" into BasePose.
void LoadKeyframes();
void LoadBasePose();
// BasePose into FigurePose, up to and including the first PoseEndMarker.
void ResetPose();
// Step record k from the extended-memory block into PoseStep.
void FetchPoseStep(uint16_t k);
// FigurePose minus PoseStep, every slot of the record, wrapping.
void StepPose();
// What the figure's timer handler does to the pose on each tick: the tick
// counted, every 16th the next step record fetched, then StepPose.
void PoseTick();
// The set-up's pose: every slot a marker, the base pose, record 0 fetched.
void PreparePose();
// Installs the figure timer and draws frames until the keyframe limit.
void RunFigureScene();

// The figure's timer: a handover tick that only puts the figure's handler in,
// then on every tick DAC entry 0 blacked out, PoseTick, TickFlag raised and
// the music's tick.
extern pc::FarPtr HandoverTimerHandlerAddress;
extern pc::FarPtr FigureTimerHandlerAddress;
void InstallFigureTimer();
void HandoverTimerHandler();
void FigureTimerHandler();

// ---------------------------------------------------------------- texture maps

struct TextureEntry {
  uint16_t sizeClass = 0;  // 0..3: maps of 128, 64, 32, 16 texels square
  uint16_t offset = 0;     // of the map's first texel in the texture buffer
  constexpr bool operator==(const TextureEntry&) const = default;
};
// Indexed by a texture number of one byte, so that any face's number names
// an entry; the maps beyond TextureCount keep entry (0, 0).
extern std::array<TextureEntry, 256> TextureTable;
extern uint16_t TextureCount;
extern uint16_t TextureEnd;

struct TexCoord {
  int32_t u, v;
};
// The texture coordinates of a face's four corners, per size class.
extern const TexCoord CornerTable[4][4];

// The 65,535-byte heap block of the maps, and a view of the whole 65,536
// bytes of its segment for the filler (its texel address wraps at 64 KB).
extern pc::FarPtr TextureBufferBlock;
extern const uint8_t* TextureBuffer;

// "data\" + name + ".txm" appended to the texture buffer and table.
void LoadTexture(const std::string& name);

// ---------------------------------------------------------------- transform

using Matrix = std::array<std::array<int32_t, 4>, 4>;
struct CameraVertex {
  int32_t x, y, z;
  constexpr bool operator==(const CameraVertex&) const = default;
};
struct ScreenPoint {
  int16_t sx, sy;
  constexpr bool operator==(const ScreenPoint&) const = default;
};
constexpr int VertexCapacity = 900;

// Sine in 1/256 turns, 1.0 = 1024; entries 256..319 repeat 0..63 for the cosine.
extern std::array<int32_t, 320> SineTable;
extern Matrix ViewMatrix;
extern std::array<CameraVertex, VertexCapacity> CameraVertices;
extern std::array<ScreenPoint, VertexCapacity> ScreenPoints;
extern uint8_t ViewAngleX, ViewAngleY, ViewAngleZ;
extern int32_t ViewShiftY, ViewShiftZ;

void BuildSineTable();
void ResetMatrix();
// dest = left · right, every product shifted by 10 on its own.
void MultiplyMatrix(Matrix& dest, const Matrix& left, const Matrix& right);
// ViewMatrix · Ry(ay) · Rx(ax) · Rz(az).
void RotateMatrix(uint8_t ax, uint8_t ay, uint8_t az);
void TranslateMatrix(int32_t tx, int32_t ty, int32_t tz);
// The camera's matrix from the view angles and shifts, as each frame starts.
void BuildViewMatrix();
void TransformPose();
void ProjectVertices();

// ---------------------------------------------------------------- faces

// Records of signed words: vertexCount (-1 ends the table), noCull, surface
// (negative: texture number in the low byte; else the flat colour), then the
// vertex indices.
constexpr int FaceCount = 145;
constexpr int FaceTableWords = FaceCount * 7 + 1;
extern const std::array<int16_t, FaceTableWords> FaceTable;

struct DepthEntry {
  int32_t depth;
  uint16_t face;  // the word index of the face's record in FaceTable
};
extern std::array<DepthEntry, FaceCount> DepthList;
extern uint16_t DepthCount;
constexpr int PolygonCapacity = 8;
extern std::array<ScreenPoint, PolygonCapacity> PolygonPoints;

// Near test, depth key and facing test for every face, then the sort.
void CollectFaces();
// Sorts DepthList[lo..hi] by descending depth.
void SortFaces(int lo, int hi);
// Projects the vertices and fills the listed faces, farthest first.
void DrawFaces();

// ---------------------------------------------------------------- fillers

// The 320x200 image the fillers draw into (the first 64,000 bytes of the
// ScreenBuffer block).
extern uint8_t* ScreenBuffer;
// Both draw points[0..last] into the ScreenBuffer, rows 0..199 only.
void FillTextured(const ScreenPoint* points, int16_t last, uint8_t texture);
void FillFlat(const ScreenPoint* points, int16_t last, uint8_t colour);

// ---------------------------------------------------------------- the scene

// The 65,535-byte heap block of the ScreenBuffer.
extern pc::FarPtr ScreenBufferBlock;
// The console's video mode at the program's start, as PrepareRenderer found
// it: the mode the show goes back to after the figure.
extern uint16_t StartTextMode;
// Palette entries 224..255: red, green, blue.
extern const uint8_t FigureColours[32][3];

void BuildFigurePalette();
// Remembers StartTextMode, binds the buffers and builds the sine table.
void PrepareRenderer();
// Buffers, maps and renderer: what both the show and the still frames set up.
void LoadSceneData();
// The camera's place and the keyframe limit of the scene.
void SetCamera();
// The scene's set-up after the palette and the tune: buffers, textures,
// renderer, mode 13h, the palette upload, the pose and the camera.
void SetUpFigureScene();
// One frame: matrix, tick wait, transform, faces, retrace, present.
void RenderFrame();
// Copies the ScreenBuffer to the screen and darkens it by 32.
void PresentTrail();

// ---------------------------------------------------------------- still frames

// For the data tools, so that they draw what the show draws. The first does
// for the figure what the start-up and the scene's set-up do (XMS block,
// keyframes, base pose, palette, buffers, textures, renderer, camera) without
// console, video mode, palette upload or timer; false when the driver or its
// block is missing. The second draws the frame seen after `ticks` figure
// ticks into a cleared ScreenBuffer, without trails; not while the figure's
// timer handler is installed.
bool SetUpStillFrames();
void RenderStillFrame(uint32_t ticks);
// The still frame up to its drawing: the pose after `ticks` ticks, the
// cleared ScreenBuffer and the faces in DepthList.
void CollectStillFrame(uint32_t ticks);

void InitFigureModule();
