// The recorder's own work for each picture: the sharp scale to the video
// size in the encoder's planar layout.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "host/SharpScaler.h"

namespace {

struct Picture {
  int w, h;
  std::vector<uint8_t> pixels;
  uint8_t dac[768];
  Picture(int width, int height) : w(width), h(height), pixels(size_t(width) * height) {
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<uint8_t>((i * 7 + i / static_cast<size_t>(width) * 3) >> 3);
    for (int i = 0; i < 768; ++i) dac[i] = static_cast<uint8_t>((i * 37) & 63);
  }
};

// Source modes: 320x200 (mode 13h), 640x350 (mode 10h), 640x480 (mode 12h).
void BM_ScaleToVideo(benchmark::State& state) {
  Picture p(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  uint32_t lut[256];
  host::YuvLut(p.dac, lut);
  host::SharpScaler s;
  std::vector<uint8_t> out(1280 * 960 * 3 / 2);
  for (auto _ : state) {
    s.ScaleI420(p.pixels.data(), p.w, p.h, lut, 1280, 960, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("pictures");
}
BENCHMARK(BM_ScaleToVideo)->Args({320, 200})->Args({640, 350})->Args({640, 480});

}  // namespace
