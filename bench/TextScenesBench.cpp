// The text scenes' frames: the end scroller (one glyph and 510 dots into
// mode 13h, one retrace) and the drum scene's pass (one glyph through the
// map mask, two retraces, a sprite frame of 6,160 bytes on most passes).
#include <benchmark/benchmark.h>

#include <memory>

#include "machine/DisplayServices.h"
#include "machine/Shared.h"
#include "machine/VgaAdapter.h"
#include "pc/Machine.h"
#include "textscenes/TextScenes.h"

namespace {

// Ends the scene after `frames` retraces; optionally scans every frame out
// as a window or a recording would.
class FrameCounter : public pc::MachineOutputs {
 public:
  void OnFrame(pc::Machine& m, const pc::VideoFrame&) override {
    if (scan) benchmark::DoNotOptimize(m.vga.FramePixels());
    if (beatEvery > 0 && frames % beatEvery == 0) BeatFlag = 1;
    CueFlag = 1;
    if (++frames >= limit) SongEndFlag = 1;
  }
  long frames = 0, limit = 0, beatEvery = 0;
  bool scan = false;
};

void EndScrollerFrames(benchmark::State& state) {
  FrameCounter out;
  out.scan = state.range(0) != 0;
  pc::Machine m(pc::MachineSettings{}, std::make_shared<pc::MemoryFiles>());
  m.SetOutputs(&out);
  long total = 0;
  for (auto _ : state) {
    out.frames = 0;
    out.limit = 1100;  // the whole text and a hundred frames of the curve alone
    m.RunProgram([] {
      InitSharedData();
      InitTextScenesModule();
      SetVideoMode(0x13);
      EndScroller();
    });
    total += out.frames;
  }
  state.SetItemsProcessed(total);
  state.counters["frames"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}
BENCHMARK(EndScrollerFrames)->ArgName("scanned")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void DrumScenePasses(benchmark::State& state) {
  FrameCounter out;
  out.beatEvery = 10;  // a beat every five passes: a sprite frame on every pass
  auto files = std::make_shared<pc::MemoryFiles>();
  for (const char* name : {"data\\org1.txm", "data\\org2.txm", "data\\org3.txm"})
    files->Add(name, std::vector<uint8_t>(kSpriteFrameBytes, 0x5A));
  pc::Machine m(pc::MachineSettings{}, files);
  m.SetOutputs(&out);
  long total = 0;
  for (auto _ : state) {
    out.frames = 0;
    out.limit = 2400;
    m.RunProgram([] {
      InitSharedData();
      InitTextScenesModule();
      DrumScene();
    });
    total += out.frames / 2;
  }
  state.SetItemsProcessed(total);
}
BENCHMARK(DrumScenePasses)->Unit(benchmark::kMillisecond);

}  // namespace
