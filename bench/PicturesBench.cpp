// The picture scenes' heavy loops: one pass of the fire over the full band,
// the whole fire, and the decode of a 640x480 picture.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "machine/DisplayServices.h"
#include "machine/Shared.h"
#include "pc/Machine.h"
#include "pc/Program.h"
#include "pictures/Pictures.h"

namespace {

// Rows 0..176 of all four planes, random: what a pass reads and writes.
void RandomPicture(pc::Machine& m, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int p = 0; p < 4; ++p)
    for (uint32_t a = 0; a < 80 * 177; ++a)
      m.vga.SetPlane(p, static_cast<uint16_t>(a), static_cast<uint8_t>(rng()));
}

void BM_FirePass(benchmark::State& state) {
  pc::Machine m(pc::MachineSettings{}, std::make_shared<pc::MemoryFiles>());
  pc::UseMachine use(m);
  EnterUnchainedMode();
  uint8_t field = 0;
  for (auto _ : state) {
    state.PauseTiming();
    RandomPicture(m, field);
    state.ResumeTiming();
    FirePass(field, 175);
    field ^= 1;
  }
  state.SetItemsProcessed(state.iterations() * 175 * 80);
}
BENCHMARK(BM_FirePass)->Unit(benchmark::kMicrosecond);

void BM_FireEffect(benchmark::State& state) {
  pc::Machine m(pc::MachineSettings{}, std::make_shared<pc::MemoryFiles>());
  pc::UseMachine use(m);
  EnterUnchainedMode();
  for (auto _ : state) {
    state.PauseTiming();
    RandomPicture(m, 1);
    state.ResumeTiming();
    FireEffect();
  }
  // Items: passes, so the rate is passes a second including the retrace waits.
  state.SetItemsProcessed(state.iterations() * 360);
}
BENCHMARK(BM_FireEffect)->Unit(benchmark::kMillisecond);

// A 640x480 picture of short runs and literals that fits the reader's bound.
std::vector<uint8_t> BusyPdt() {
  std::mt19937 rng(11);
  std::vector<uint8_t> f(112, 0);
  f[50] = 80;
  uint32_t decoded = 0;
  const uint32_t total = 480 * 4 * 80;
  while (decoded < total) {
    if (rng() % 10 < 3) {
      f.push_back(static_cast<uint8_t>(rng() % 0xC0));
      decoded += 1;
    } else {
      uint32_t n = std::min<uint32_t>(2 + rng() % 11, total - decoded);
      f.push_back(static_cast<uint8_t>(0xC0 | n));
      f.push_back(static_cast<uint8_t>(rng()));
      decoded += n;
    }
  }
  return f;
}

void BM_PdtDecode640x480(benchmark::State& state) {
  auto files = std::make_shared<pc::MemoryFiles>();
  std::vector<uint8_t> pdt = BusyPdt();
  size_t coded = pdt.size() - 112;
  files->Add("data\\busy.pdt", std::move(pdt));
  pc::Machine m(pc::MachineSettings{}, files);
  m.RunProgram([&] {
    InitSharedData();
    InitPicturesModule();
    SetPlanarMode(0x12);
    for (auto _ : state) ReadPdt("data\\busy.PDT");
  });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * coded));
  state.counters["coded_bytes"] = static_cast<double>(coded);
}
BENCHMARK(BM_PdtDecode640x480)->Unit(benchmark::kMicrosecond);

}  // namespace
