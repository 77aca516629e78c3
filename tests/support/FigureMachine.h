// A machine that runs a piece of the figure scene as its program, and small
// data files for it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "figure/Figure.h"
#include "machine/ExtendedMemory.h"
#include "machine/Shared.h"
#include "music/Music.h"
#include "pc/Machine.h"
#include "pc/Program.h"
#include "show/TimerTick.h"

namespace figuretest {

inline std::vector<uint8_t> Words(const std::vector<int32_t>& words) {
  std::vector<uint8_t> out;
  for (int32_t w : words)
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * b)));
  return out;
}

// "orgman": the coordinates, the marker, zeros up to 543 words.
inline std::vector<uint8_t> PoseFile(std::vector<int32_t> coordinates) {
  coordinates.push_back(PoseEndMarker);
  coordinates.resize(PoseWords, 0);
  return Words(coordinates);
}

// "anifi": 120 records of 543 words, word i of record k being word(k, i).
inline std::vector<uint8_t> KeyframeFile(const std::function<int32_t(int, int)>& word) {
  std::vector<int32_t> w;
  for (int k = 0; k < KeyframeRecords; ++k)
    for (int i = 0; i < PoseWords; ++i) w.push_back(word(k, i));
  return Words(w);
}

// 180 vertices in front of the viewer, spread so that the faces come out as
// quads of many shapes and sizes, about half of them facing the viewer.
inline std::vector<int32_t> SpreadPose() {
  std::vector<int32_t> c;
  for (int i = 0; i < 180; ++i) {
    c.push_back(((i * 37) % 61 - 30) * 50);
    c.push_back(((i * 11) % 41 - 20) * 80);
    c.push_back(((i * 13) % 7 - 3) * 100);
  }
  return c;
}

// The ten maps, 16384 bytes for the first and 4096 for the others, texels
// from the palette's fixed top.
inline void AddTextures(pc::MemoryFiles& files) {
  const char* names[] = {"blau", "blau2", "hand1", "kexoblau", "cord", "face1", "seite1", "seite2", "hinten1", "haar"};
  for (int t = 0; t < 10; ++t) {
    int side = t == 0 ? 128 : 64;
    std::vector<uint8_t> map;
    for (int v = 0; v < side; ++v)
      for (int u = 0; u < side; ++u) map.push_back(static_cast<uint8_t>(224 + ((u ^ v ^ t) & 31)));
    files.Add(std::string("data\\") + names[t] + ".txm", map);
  }
}

// A frame as the scene draws it into the ScreenBuffer, from the pose as it
// stands: the view matrix, the transform, the faces and the fillers.
inline void DrawFrame() {
  BuildViewMatrix();
  TransformPose();
  CollectFaces();
  DrawFaces();
}

// The allocation of the start-up.
inline void TakeXmsBlock() {
  XmsDetect();
  XmsRegs.dx = 260;
  XmsCall(0x09, XmsRegs);
  XmsHandle = XmsRegs.dx;
}

class Outputs : public pc::MachineOutputs {
 public:
  void OnConsoleLine(pc::Time, const std::string& text, uint8_t) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

struct FigureMachine {
  FigureMachine() : files(std::make_shared<pc::MemoryFiles>()) {}
  // Runs `body` as the program after the modules' start; returns the exit status.
  int Run(const std::function<void()>& body) {
    machine = std::make_unique<pc::Machine>(settings, files);
    machine->SetOutputs(&outputs);
    return machine->RunProgram([&] {
      InitSharedData();
      InitExtendedMemoryModule();
      InitMusicModule();
      InitFigureModule();
      InitTimerModule();
      body();
    });
  }
  void AddShowFiles() {
    files->Add("orgman", PoseFile(SpreadPose()));
    files->Add("anifi", KeyframeFile([](int k, int i) { return i < 540 ? (i + k) % 5 - 2 : 0; }));
    AddTextures(*files);
  }
  std::string LastLine() const { return outputs.lines.empty() ? std::string() : outputs.lines.back(); }

  pc::MachineSettings settings;
  std::shared_ptr<pc::MemoryFiles> files;
  Outputs outputs;
  std::unique_ptr<pc::Machine> machine;
};

}  // namespace figuretest
