// The adapter's per-frame path: the scan-out of each mode into the host's
// picture, and the block copy that the figure scene makes every frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "pc/Machine.h"

namespace {

void SetMode(pc::Machine& m, uint8_t mode) {
  pc::Regs r;
  r.ax = mode;
  m.Int(0x10, r);
}

void ScanOut(benchmark::State& state) {
  pc::Machine m(pc::MachineSettings{}, nullptr);
  SetMode(m, static_cast<uint8_t>(state.range(0)));
  for (uint32_t a = 0; a < 0x10000; ++a)
    for (int p = 0; p < 4; ++p) m.vga.SetPlane(p, static_cast<uint16_t>(a), static_cast<uint8_t>(a * 7 + p));
  pc::VideoFrame f = m.vga.Snapshot();
  for (auto _ : state) {
    m.vga.SetPlane(0, 0, 1);  // force a fresh scan-out each time
    benchmark::DoNotOptimize(m.vga.FramePixels());
  }
  state.SetItemsProcessed(state.iterations() * f.width * f.height);
  state.SetLabel(std::to_string(f.width) + "x" + std::to_string(f.height) + " pixels");
}
BENCHMARK(ScanOut)->Arg(0x03)->Arg(0x0E)->Arg(0x10)->Arg(0x12)->Arg(0x13);

void Mode13hBlockCopy(benchmark::State& state) {
  pc::Machine m(pc::MachineSettings{}, nullptr);
  SetMode(m, 0x13);
  std::vector<uint8_t> frame(64000, 5);
  for (auto _ : state) m.mem.WriteBlock(0xA0000, frame.data(), 64000);
  state.SetBytesProcessed(state.iterations() * 64000);
}
BENCHMARK(Mode13hBlockCopy);

}  // namespace
