// The figure renderer: a whole frame on a synthetic mesh and on the show's
// own, PresentTrail, and each filler over face sizes from 4 to 40,000 pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BenchData.h"
#include "figure/Figure.h"
#include "machine/VgaAdapter.h"
#include "pc/Machine.h"
#include "pc/Program.h"
#include "support/FigureMachine.h"

namespace {

// The rig's 180 vertices spread over 120 x 130 pixels, 3200 units in front
// of the viewer, standing still, so that every face of the table comes out
// as a quad of its own shape and size; about half of them face the viewer.
// Far more overdraw than a figure has, so the figures below are on the safe
// side.
std::shared_ptr<pc::MemoryFiles> FigureFiles() {
  auto files = std::make_shared<pc::MemoryFiles>();
  files->Add("orgman", figuretest::PoseFile(figuretest::SpreadPose()));
  files->Add("anifi", figuretest::KeyframeFile([](int, int) { return 0; }));
  figuretest::AddTextures(*files);
  return files;
}

// Runs `body` as a program on a machine in mode 13h with the figure's data
// (`files`) loaded as the show loads it.
void OnFigureMachine(benchmark::State& state, const std::function<void()>& body,
                     std::shared_ptr<pc::DataSource> files = FigureFiles()) {
  pc::Machine m(pc::MachineSettings{}, std::move(files));
  m.RunProgram([&] {
    InitFigureModule();
    if (!SetUpStillFrames()) {
      state.SkipWithError("no XMS block");
      return;
    }
    SetVideoMode(0x13);
    PreparePose();
    body();
  });
}

int64_t PixelsOf(const std::function<void()>& fill);

void BM_RenderFrame(benchmark::State& state) {
  OnFigureMachine(state, [&] {
    int64_t drawn = PixelsOf([] {
      ResetMatrix();
      TranslateMatrix(0, ViewShiftY, ViewShiftZ);
      TransformPose();
      CollectFaces();
      DrawFaces();
    });
    for (auto _ : state) {
      figuretest::DrawFrame();
      PresentTrail();
    }
    state.counters["faces"] = DepthCount;
    state.counters["covered"] = static_cast<double>(drawn);  // pixels the frame covers
  });
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMicrosecond);

void BM_TransformAndCollect(benchmark::State& state) {
  OnFigureMachine(state, [&] {
    for (auto _ : state) {
      BuildViewMatrix();
      TransformPose();
      CollectFaces();
      ProjectVertices();
      benchmark::DoNotOptimize(DepthList.data());
    }
  });
}
BENCHMARK(BM_TransformAndCollect)->Unit(benchmark::kMicrosecond);

void BM_PresentTrail(benchmark::State& state) {
  OnFigureMachine(state, [&] {
    for (auto _ : state) PresentTrail();
    state.SetBytesProcessed(int64_t{64000} * state.iterations());
  });
}
BENCHMARK(BM_PresentTrail)->Unit(benchmark::kMicrosecond);

// A face of about `size` x `size` pixels in the middle of the screen, slightly
// turned.
std::vector<ScreenPoint> Quad(int size) {
  int h = size / 2, t = size / 8;
  auto p = [](int x, int y) { return ScreenPoint{static_cast<int16_t>(x), static_cast<int16_t>(y)}; };
  return {p(160 - h + t, 100 - h), p(160 + size - h, 100 - h + t), p(160 + size - h - t, 100 + size - h),
          p(160 - h, 100 + size - h - t)};
}

int64_t PixelsOf(const std::function<void()>& fill) {
  std::memset(ScreenBuffer, 0, 64000);
  fill();
  int64_t n = 0;
  for (int i = 0; i < 64000; ++i) n += ScreenBuffer[i] != 0;
  return n;
}

// The quad whose filled area comes closest to `pixels`.
std::vector<ScreenPoint> QuadOfArea(int64_t pixels, const std::function<void(const ScreenPoint*)>& fill) {
  std::vector<ScreenPoint> best = Quad(1);
  int64_t bestMiss = INT64_MAX;
  for (int size = 1; size <= 240; ++size) {
    std::vector<ScreenPoint> q = Quad(size);
    int64_t miss = std::abs(PixelsOf([&] { fill(q.data()); }) - pixels);
    if (miss < bestMiss) bestMiss = miss, best = q;
  }
  return best;
}

// Faces of 4 to 40,000 pixels; items are pixels drawn.
void FillBench(benchmark::State& state, const std::function<void(const ScreenPoint*)>& fill) {
  OnFigureMachine(state, [&] {
    std::vector<ScreenPoint> q = QuadOfArea(state.range(0), fill);
    int64_t pixels = PixelsOf([&] { fill(q.data()); });
    for (auto _ : state) fill(q.data());
    state.SetItemsProcessed(pixels * state.iterations());
    state.counters["pixels"] = static_cast<double>(pixels);
  });
}

void BM_FillTextured(benchmark::State& state) {
  FillBench(state, [](const ScreenPoint* q) { FillTextured(q, 3, 0); });
}
BENCHMARK(BM_FillTextured)->RangeMultiplier(4)->Range(4, 16384)->Arg(40000);

void BM_FillFlat(benchmark::State& state) {
  FillBench(state, [](const ScreenPoint* q) { FillFlat(q, 3, 241); });
}
BENCHMARK(BM_FillFlat)->RangeMultiplier(4)->Range(4, 16384)->Arg(40000);

// The show's own figure: its mesh, its keyframes and its ten maps, one frame
// per tick of the animation from the first keyframe to the last one shown,
// each frame transformed, culled, sorted, drawn and presented as the scene
// does (without its waits for the tick and the retrace).
void BM_RenderFrameShowMesh(benchmark::State& state) {
  if (benchdata::ShowFile({"orgman"}).empty() || benchdata::ShowFile({"anifi"}).empty()) {
    state.SkipWithError(benchdata::MissingMessage());
    return;
  }
  OnFigureMachine(state, [&] {
    int64_t frames = 0, faces = 0;
    for (auto _ : state) {
      PoseTick();
      // From the first keyframe again after the last one the scene shows.
      if (KeyframeIndex >= 94) {
        PreparePose();
        KeyframeIndex = 0;
        KeyframeTicks = 0;
      }
      figuretest::DrawFrame();
      PresentTrail();
      ++frames;
      faces += DepthCount;
    }
    state.counters["faces"] = static_cast<double>(faces) / static_cast<double>(std::max<int64_t>(frames, 1));
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  }, benchdata::ShowData());
}
BENCHMARK(BM_RenderFrameShowMesh)->Unit(benchmark::kMicrosecond);

}  // namespace
