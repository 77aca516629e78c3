// The figure's authoring commands: `txm` (texture maps to and from PNG),
// `pose` (what "orgman" and "anifi" hold) and `figure frame` (a frame of the
// dance as the show draws it).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "Tool.h"
#include "figure/Figure.h"
#include "media/Png.h"
#include "machine/ExtendedMemory.h"
#include "machine/Shared.h"
#include "pc/Machine.h"
#include "pc/Program.h"
#include "recipe/FigureModel.h"
#include "recipe/HostFile.h"
#include "show/TimerTick.h"
#include "BuiltinDataSet.h"

namespace tool {

namespace {

using namespace recipe::figure;

// The side of a map from its file's length, as the show decides it.
int MapSide(uint64_t bytes) {
  for (int n : {128, 64, 32, 16})
    if (bytes == uint64_t(n) * n) return n;
  return 0;
}

// Map files are read this far, one byte past the largest map, so that a
// longer file is told from one.
constexpr size_t kMapReadBytes = 128 * 128 + 1;

std::string NoMapSize(const std::string& path, uint64_t bytes) {
  return path + ": " + std::to_string(bytes) + " bytes" + (bytes >= kMapReadBytes ? " or more" : "") +
         " is no map size (16384, 4096, 1024 or 256)";
}

// 8-bit RGB of a palette index as the figure scene shows it: the fixed
// colours, black for entry 0 and for the random entries.
void FigureRgb(uint8_t index, uint8_t rgb[3]) {
  for (int c = 0; c < 3; ++c)
    rgb[c] = index >= kFixedColourFirst ? media::DacLevelTo8(FixedColours()[index - kFixedColourFirst][c]) : 0;
}

// The show's drive that the figure's files come from, and its name in messages.
struct Drive {
  std::shared_ptr<pc::DataSource> files;
  std::string where;
};

// --data DIR (taken out of `args` before the files are); without it the
// current directory, as the show reads it, or, when that holds neither
// "orgman" nor "anifi", the built-in data set (said on standard error).
class DriveOption {
 public:
  explicit DriveOption(Args& args) : given_(args.Option("--data", dir_)) {}
  Drive Open() const;

 private:
  std::string dir_;
  bool given_;
};

Drive DriveOption::Open() const {
  if (given_) return Drive{std::make_shared<pc::HostDirectory>(dir_), dir_};
  auto here = std::make_shared<pc::HostDirectory>(".");
  pc::DriveFilePtr ignored;
  if (here->Open({"orgman"}, ignored) != pc::kDosFileNotFound || here->Open({"anifi"}, ignored) != pc::kDosFileNotFound)
    return Drive{here, "."};
  std::fputs("tanzhaus-tool: note: no orgman or anifi here and no --data: the built-in data set\n", stderr);
  return Drive{BuiltinDataSet(), "(built-in)"};
}

bool ReadTextures(const Drive& drive, std::vector<std::vector<uint8_t>>& maps, std::string& error) {
  maps.clear();
  for (int t = 0; t < kTextureCount; ++t) {
    std::vector<uint8_t> bytes;
    const std::string path = drive.where + "/data/" + kTextureNames[t] + ".txm";
    if (!ReadDataFile(*drive.files, drive.where, {"data", std::string(kTextureNames[t]) + ".txm"}, kMapReadBytes, bytes,
                      error))
      return false;
    if (!MapSide(bytes.size())) {
      error = NoMapSize(path, bytes.size());
      return false;
    }
    maps.push_back(std::move(bytes));
  }
  return true;
}

// ---- txm

int TxmDecode(Args& args) {
  std::vector<std::string> files;
  if (!args.Files(files, 2)) return Usage(args);
  if (int status = MayWrite(files[1])) return status;
  std::vector<uint8_t> map;
  std::string error;
  uint64_t size = 0;
  if (!recipe::ReadHostFile(files[0], map, error, kMapReadBytes, &size)) return Fail(error);
  const int n = MapSide(size);
  if (!n) return Fail(NoMapSize(files[0], size));
  std::vector<uint8_t> rgb(map.size() * 3);
  size_t random = 0;
  for (size_t i = 0; i < map.size(); ++i) {
    FigureRgb(map[i], &rgb[3 * i]);
    random += map[i] < kFixedColourFirst;
  }
  if (!media::WritePng(files[1], n, n, rgb.data(), error)) return Fail(error);
  if (random)
    std::fprintf(stderr, "tanzhaus-tool: note: %zu texels use colours below 224, which are random in the show; drawn black\n",
                 random);
  return Wrote(files[1], std::to_string(n) + "x" + std::to_string(n) + " texture map");
}

int TxmEncode(Args& args) {
  std::vector<std::string> files;
  if (!args.Files(files, 2)) return Usage(args);
  if (int status = MayWrite(files[1])) return status;
  int w, h;
  std::vector<uint8_t> rgb;
  std::string error;
  if (!LooksLikePng(files[0], error) || !media::ReadPng(files[0], w, h, rgb, error)) return Fail(error);
  if (w != h || !MapSide(size_t(w) * h)) return Fail(files[0] + ": a map is 128, 64, 32 or 16 pixels square, not " +
                                                     std::to_string(w) + "x" + std::to_string(h));
  std::vector<uint8_t> map(size_t(w) * h);
  for (size_t i = 0; i < map.size(); ++i) {
    // The nearest fixed colour; of equal ones the first.
    int best = 0;
    long bestDistance = -1;
    for (int c = 0; c < 32; ++c) {
      long d = 0;
      for (int k = 0; k < 3; ++k) {
        const long diff = long(rgb[3 * i + k]) - media::DacLevelTo8(FixedColours()[c][k]);
        d += diff * diff;
      }
      if (bestDistance < 0 || d < bestDistance) {
        bestDistance = d;
        best = c;
      }
    }
    map[i] = static_cast<uint8_t>(kFixedColourFirst + best);
  }
  if (!recipe::WriteHostFile(files[1], map, error)) return Fail(error);
  return Wrote(files[1], std::to_string(w) + "x" + std::to_string(w) + " texture map in the figure's fixed colours");
}

// ---- the figures as the show sees them

struct Camera {
  int32_t v[kMeshVertices][3];
};

Camera ToCamera(const PoseArray& pose) {
  Camera c{};
  for (int i = 0; i < kMeshVertices; ++i) {
    c.v[i][0] = pose[3 * i];
    c.v[i][1] = pose[3 * i + 1];
    c.v[i][2] = static_cast<int32_t>(static_cast<uint32_t>(pose[3 * i + 2]) + kViewDistance);
  }
  return c;
}

// How many faces the show would draw: those wholly in front of the viewer
// that are marked to be drawn anyway or pass its facing test.
size_t VisibleFaces(const Camera& cam) {
  size_t n = 0;
  for (const MeshFace& face : MeshFaces()) {
    bool inFront = true;
    for (int16_t v : face.v) inFront = inFront && cam.v[v][2] > 0;
    if (inFront && (face.noCull || PassesFacingTest(cam.v[face.v[0]], cam.v[face.v[1]], cam.v[face.v[2]]))) ++n;
  }
  return n;
}

// Keeps the program's last console line: the reason of a fatal error.
class FrameOutputs : public pc::MachineOutputs {
 public:
  void OnConsoleLine(pc::Time, const std::string& text, uint8_t) override { lastLine = text; }
  std::string lastLine;
};

// The frame the show draws after `ticks` figure ticks, by the show's own
// code on a PC whose drive is `dir`: the ScreenBuffer's 64,000 indices.
bool ShowFrame(const Drive& drive, int ticks, std::vector<uint8_t>& pixels, std::string& error) {
  pc::Machine machine(pc::MachineSettings{}, drive.files);
  FrameOutputs outputs;
  machine.SetOutputs(&outputs);
  bool drawn = false;
  int status = 0;
  try {
    status = machine.RunProgram([&] {
      InitSharedData();
      InitExtendedMemoryModule();
      InitFigureModule();
      InitTimerModule();
      // As in the show, a faulting division yields 0 and the frame goes on.
      pc::SetIntVec(0x00, DivideErrorHandlerAddress);
      if (!SetUpStillFrames()) return;
      RenderStillFrame(static_cast<uint32_t>(ticks));
      pixels.assign(ScreenBuffer, ScreenBuffer + 64000);
      drawn = true;
    });
  } catch (const pc::MachineFault& fault) {
    error = fault.what();
    return false;
  }
  if (status != 0 || !drawn) {
    error = !outputs.lastLine.empty() ? outputs.lastLine
                                      : "the figure scene could not be set up (status " + std::to_string(status) + ")";
    return false;
  }
  return true;
}

bool ParseTick(const std::string& s, int& tick) {
  if (s.empty() || s.size() > 6 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  tick = std::stoi(s);
  return true;
}

int FigureFrame(Args& args) {
  std::string text;
  int tick = -1;
  if (!args.Option("--tick", text)) args.Refuse("--tick N is needed");
  else if (!ParseTick(text, tick)) args.Refuse(BadValue("--tick", text, "a number of timer ticks, 0..999999"));
  DriveOption data(args);
  std::vector<std::string> files;
  if (!args.Files(files, 1)) return Usage(args);
  const std::string& out = files[0];
  if (int status = MayWrite(out)) return status;
  const Drive drive = data.Open();
  // The files are looked at first so that a missing one gets a plain reason.
  FigureFiles figure;
  std::vector<std::vector<uint8_t>> maps;
  std::string error;
  if (!ReadFigureFiles(*drive.files, drive.where, figure, error) || !ReadTextures(drive, maps, error))
    return Fail(error);
  std::vector<uint8_t> screen;
  if (!ShowFrame(drive, tick, screen, error)) return Fail(error);
  std::vector<uint8_t> rgb(screen.size() * 3);
  for (size_t i = 0; i < screen.size(); ++i) FigureRgb(screen[i], &rgb[3 * i]);
  if (!media::WritePng(out, 320, 200, rgb.data(), error)) return Fail(error);
  return Wrote(out, "320x200, the figures after " + std::to_string(tick) + " timer ticks");
}

// ---- pose

void Extents(const PoseArray& pose, int from, int to, int32_t lo[3], int32_t hi[3]) {
  for (int c = 0; c < 3; ++c) lo[c] = INT32_MAX, hi[c] = INT32_MIN;
  for (int v = from; v < to; ++v)
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], pose[3 * v + c]);
      hi[c] = std::max(hi[c], pose[3 * v + c]);
    }
}

// Screen box of the figures' vertices (the show's projection), and the nearest camera z.
void ScreenBox(const PoseArray& pose, int box[4], int32_t& nearZ) {
  const Camera cam = ToCamera(pose);
  box[0] = box[1] = INT32_MAX;
  box[2] = box[3] = INT32_MIN;
  nearZ = INT32_MAX;
  for (int v = kFirstFigureVertex; v < kMeshVertices; ++v) {
    const int32_t* c = cam.v[v];
    nearZ = std::min(nearZ, c[2]);
    if (c[2] <= 0) continue;
    const int sx = int(int64_t{c[0]} * 128 / c[2] + 160), sy = int(int64_t{c[1]} * 128 / c[2] + 100);
    box[0] = std::min(box[0], sx);
    box[1] = std::min(box[1], sy);
    box[2] = std::max(box[2], sx);
    box[3] = std::max(box[3], sy);
  }
}

int PoseInfo(Args& args) {
  DriveOption data(args);
  std::vector<std::string> none;
  if (!args.Files(none, 0)) return Usage(args);
  const Drive drive = data.Open();
  FigureFiles files;
  std::string error;
  if (!ReadFigureFiles(*drive.files, drive.where, files, error)) return Fail(error);
  const int vertices = PoseVertexCount(files.base);
  std::printf("orgman: %d vertices, end marker at word %d\n", vertices, 3 * vertices);
  if (vertices < kMeshVertices) {
    std::printf("  the face table needs %d: the show would draw vertices that are not there\n", kMeshVertices);
    return 0;
  }
  int32_t lo[3], hi[3];
  Extents(files.base, 0, 4, lo, hi);
  std::printf("  background 0..3: x %d..%d  y %d..%d  z %d..%d\n", lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]);
  for (int f = 0; f < 2; ++f) {
    const int from = f ? kSecondFigureVertex : kFirstFigureVertex;
    Extents(files.base, from, from + kFigureVertices, lo, hi);
    std::printf("  figure %d (%d..%d): x %d..%d  y %d..%d  z %d..%d\n", f + 1, from, from + kFigureVertices - 1, lo[0],
                hi[0], lo[1], hi[1], lo[2], hi[2]);
  }
  std::printf("  faces visible: %zu of %zu\n", VisibleFaces(ToCamera(files.base)), MeshFaces().size());
  std::printf("anifi: %zu step records; the scene plays keyframes 0..%d\n", files.records.size(), kLastKeyframe);
  std::printf("  key  tick  visible  screen box (x0,y0)-(x1,y1)  nearest z  largest step\n");
  for (int k = 0; k <= kLastKeyframe; ++k) {
    const int tick = KeyframeTick(k);
    const PoseArray pose = PoseAtTick(files, tick);
    int box[4];
    int32_t nearZ;
    ScreenBox(pose, box, nearZ);
    int64_t largest = 0;
    if (k < kStepRecords)
      for (int i = 0; i < 3 * kMeshVertices; ++i) largest = std::max<int64_t>(largest, std::abs(int64_t{files.records[k][i]}));
    std::printf("  %3d  %4d  %7zu  (%4d,%4d)-(%4d,%4d)       %6d  %6lld\n", k, tick, VisibleFaces(ToCamera(pose)),
                box[0], box[1], box[2], box[3], nearZ, static_cast<long long>(largest));
  }
  return 0;
}

int PoseExport(Args& args) {
  DriveOption data(args);
  std::vector<std::string> outs;
  if (!args.Files(outs, 1)) return Usage(args);
  const Drive drive = data.Open();
  FigureFiles files;
  std::vector<std::vector<uint8_t>> maps;
  std::string error;
  if (!ReadFigureFiles(*drive.files, drive.where, files, error) || !ReadTextures(drive, maps, error))
    return Fail(error);
  if (PoseVertexCount(files.base) < kMeshVertices)
    return Fail("orgman holds " + std::to_string(PoseVertexCount(files.base)) + " vertices; the face table needs " +
                std::to_string(kMeshVertices));
  const std::filesystem::path obj(outs[0]);
  const std::filesystem::path dir = obj.parent_path();
  const std::string stem = obj.stem().string();
  const std::string mtlName = stem + ".mtl";
  if (int status = MayWrite(obj.string())) return status;
  if (int status = MayWrite((dir / mtlName).string())) return status;
  for (int t = 0; t < kTextureCount; ++t)
    if (int status = MayWrite((dir / (stem + "-" + kTextureNames[t] + ".png")).string())) return status;
  // The materials: one per texture (its map written as PNG beside the file)
  // and one per flat colour.
  std::string mtl = "# Tanzhaus figure materials\n";
  for (int t = 0; t < kTextureCount; ++t) {
    const int n = MapSide(maps[t].size());
    std::vector<uint8_t> rgb(maps[t].size() * 3);
    for (size_t i = 0; i < maps[t].size(); ++i) FigureRgb(maps[t][i], &rgb[3 * i]);
    const std::string png = stem + "-" + kTextureNames[t] + ".png";
    if (!media::WritePng((dir / png).string(), n, n, rgb.data(), error)) return Fail(error);
    mtl += std::string("newmtl ") + kTextureNames[t] + "\nKd 1 1 1\nmap_Kd " + png + "\n";
  }
  std::map<int, bool> flats;
  for (const MeshFace& f : MeshFaces())
    if (!f.Textured()) flats[f.surface & 0xFF] = true;
  for (const auto& [c, used] : flats) {
    uint8_t rgb[3];
    FigureRgb(static_cast<uint8_t>(c), rgb);
    char line[96];
    std::snprintf(line, sizeof line, "newmtl colour%d\nKd %.3f %.3f %.3f\n", c, rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0);
    mtl += line;
  }
  // The pose's y grows downwards and z away from the viewer; OBJ viewers
  // look along -z with y up, so both flip (a half turn, no mirror).
  std::string text = "# Tanzhaus figure: base pose and face table\nmtllib " + mtlName + "\n";
  for (int v = 0; v < kMeshVertices; ++v)
    text += "v " + std::to_string(files.base[3 * v]) + " " + std::to_string(-files.base[3 * v + 1]) + " " +
            std::to_string(-files.base[3 * v + 2]) + "\n";
  text += "vt 0 1\nvt 1 1\nvt 1 0\nvt 0 0\n";
  std::string current;
  for (size_t f = 0; f < MeshFaces().size(); ++f) {
    const MeshFace& face = MeshFaces()[f];
    const std::string m = face.Textured() ? kTextureNames[face.Texture()] : "colour" + std::to_string(face.surface & 0xFF);
    if (m != current) {
      text += "usemtl " + m + "\n";
      current = m;
    }
    // The show draws faces that run clockwise on the screen; OBJ's front runs
    // counter-clockwise, so the corners go in reverse.
    text += "f";
    for (int k = 3; k >= 0; --k) {
      text += " " + std::to_string(face.v[k] + 1);
      if (face.Textured()) text += "/" + std::to_string(k + 1);
    }
    text += "\n";
  }
  const std::vector<uint8_t> objBytes(text.begin(), text.end()), mtlBytes(mtl.begin(), mtl.end());
  if (!recipe::WriteHostFile(obj.string(), objBytes, error) || !recipe::WriteHostFile((dir / mtlName).string(), mtlBytes, error))
    return Fail(error);
  return Wrote(obj.string(), "the base pose, " + std::to_string(kMeshVertices) + " vertices and " +
                                 std::to_string(MeshFaces().size()) + " faces, with " + mtlName + " and " +
                                 std::to_string(kTextureCount) + " texture maps as PNG");
}

}  // namespace

TOOL_GROUP("txm", "the figure's texture maps (data\\*.txm)",
           {
               {"decode", "IN.txm OUT.png",
                "A texture map (128, 64, 32 or 16 texels square) as a picture in the\n"
                "figure scene's colours; the colours below 224, which the scene makes at\n"
                "random, are drawn black.",
                TxmDecode},
               {"encode", "IN.png OUT.txm",
                "A square picture of 128, 64, 32 or 16 pixels as a map, each pixel the\n"
                "nearest of the figure's 32 fixed colours.",
                TxmEncode},
           });
TOOL_GROUP("pose", "the figure's base pose and keyframe stream (orgman, anifi)",
           {
               {"info", "[--data DIR]",
                "The vertices of orgman, the extents of the background and of each figure,\n"
                "and for every keyframe of anifi that the scene plays: its tick, the faces\n"
                "the show would draw, the figures' screen box and nearest depth.\n"
                "  --data DIR  the show's folder (default: the current directory, or the\n"
                "              built-in data set when that holds neither file)",
                PoseInfo},
               {"export", "OUT.obj [--data DIR]",
                "The base pose and the face table as Wavefront OBJ with its materials\n"
                "(OUT.mtl) and the ten texture maps as PNG beside it.\n"
                "  --data DIR  as for pose info",
                PoseExport},
           });
TOOL_GROUP("figure", "the figure scene's frames",
           {
               {"frame", "--tick N OUT.png [--data DIR]",
                "The frame the figure scene draws after N timer ticks (0..999999), drawn by\n"
                "the show's own code, in the scene's fixed colours (the random ones black).\n"
                "  --data DIR  as for pose info",
                FigureFrame},
           });

}  // namespace tool
