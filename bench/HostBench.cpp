// The recorder's own work for each picture: the sharp scale to the video
// size in the encoder's planar layout; the resampler that the window and
// every file hear the card through; the frame hash of every changed picture.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "host/Hashes.h"
#include "host/SharpScaler.h"
#include "media/Resampler.h"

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

// One second of the card's stream (41,160 Hz, in the chunks of a 70 Hz
// frame) to 48 kHz; counter x_realtime: seconds of sound a second.
void BM_Resampler(benchmark::State& state) {
  std::vector<int16_t> second(2 * 41160);
  uint32_t noise = 1;
  for (int16_t& s : second) s = static_cast<int16_t>((noise = noise * 1103515245u + 12345u) >> 18) - 8192;
  media::Resampler r(48000);
  std::vector<int16_t> out;
  for (auto _ : state) {
    for (size_t at = 0; at < 41160; at += 588) {
      out.clear();
      r.Push(41160, second.data() + 2 * at, 588, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Resampler)->Unit(benchmark::kMillisecond);

// One picture of N bytes hashed on path P (0 the library's own, 1 AVX2, 2 AVX-512).
void BM_PixelHash(benchmark::State& state) {
  const auto path = static_cast<host::HashPath>(state.range(0));
  if (!host::HasHashPath(path)) {
    state.SkipWithError("this processor lacks the path's instructions");
    return;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(state.range(1)));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  for (auto _ : state) benchmark::DoNotOptimize(host::PixelHashWith(path, pixels.data(), pixels.size()));
  state.SetBytesProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_PixelHash)->ArgsProduct({{0, 1, 2}, {64000, 307200}});

// The drum scene's 640x350 picture hashed again by the best path after R of
// its rows changed (R = 350: all of them), as the frame hash does it.
void BM_PictureHashAgain(benchmark::State& state) {
  const size_t width = 640, height = 350, rows = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> pixels(width * height), changed(height, 0);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  for (size_t y = 0; y < rows; ++y) changed[(y * 3) % height] = 1;  // spread over the picture
  host::PictureHash hash(host::HashPath::kAvx512);
  hash.Hash(pixels.data(), width, height, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(hash.Hash(pixels.data(), width, height, changed.data()));
}
BENCHMARK(BM_PictureHashAgain)->Arg(0)->Arg(8)->Arg(80)->Arg(350);

}  // namespace
