// The adapter's per-frame path: the scan-out of each mode into the host's
// picture (the argument is the BIOS mode; 113h the unchained 320x200), the
// block copy that the figure scene makes every frame, and the word stores of
// the end scroller's dots.
#include <benchmark/benchmark.h>

#include <vector>

#include "pc/Machine.h"

namespace {

void SetMode(pc::Machine& m, uint8_t mode) {
  pc::Regs r;
  r.ax = mode;
  m.cpu.Int(0x10, r);
}

// Mode 13h with chain 4 and double-word addressing off: the intro's
// unchained 320x200.
constexpr int kUnchained = 0x113;

void Unchain(pc::Machine& m) {
  auto reg = [&](uint16_t port, uint8_t index, uint8_t value) {
    m.io.Out8(port, index);
    m.io.Out8(static_cast<uint16_t>(port + 1), value);
  };
  reg(0x3CE, 5, 0x40);
  reg(0x3CE, 6, 0x05);
  reg(0x3C4, 4, 0x06);
  reg(0x3D4, 0x14, 0x00);
  reg(0x3D4, 0x17, 0xE3);
}

void ScanOut(benchmark::State& state) {
  pc::Machine m(pc::MachineSettings{}, nullptr);
  SetMode(m, static_cast<uint8_t>(state.range(0)));
  if (state.range(0) == kUnchained) Unchain(m);
  // The 16-colour modes as the show sets them: palette register c holds c.
  if (state.range(0) >= 0x0D && state.range(0) <= 0x12)
    for (int c = 0; c < 16; ++c) m.vga.SetPaletteRegister(c, static_cast<uint8_t>(c));
  for (uint32_t a = 0; a < 0x10000; ++a)
    for (int p = 0; p < 4; ++p) m.vga.SetPlane(p, static_cast<uint16_t>(a), static_cast<uint8_t>(a * 7 + p));
  pc::VideoFrame f = m.vga.Snapshot();
  for (auto _ : state) {
    // A fresh scan-out each time, after a store as the show makes it (mode
    // 13h's go to its chained copy, the others' to the planes).
    if (state.range(0) == 0x13) m.mem.Write8(0xA0000, 1);
    else m.vga.SetPlane(0, 0, 1);
    benchmark::DoNotOptimize(m.vga.FramePixels());
  }
  state.SetItemsProcessed(state.iterations() * f.width * f.height);
  state.SetLabel(std::to_string(f.width) + "x" + std::to_string(f.height) +
                (state.range(0) == kUnchained ? " pixels, unchained" : " pixels"));
}
BENCHMARK(ScanOut)->Arg(0x03)->Arg(0x0E)->Arg(0x10)->Arg(0x12)->Arg(0x13)->Arg(kUnchained);

void Mode13hBlockCopy(benchmark::State& state) {
  pc::Machine m(pc::MachineSettings{}, nullptr);
  SetMode(m, 0x13);
  std::vector<uint8_t> frame(64000, 5);
  for (auto _ : state) m.mem.WriteBlock(0xA0000, frame.data(), 64000);
  state.SetBytesProcessed(state.iterations() * 64000);
}
BENCHMARK(Mode13hBlockCopy);

// The end scroller's dots: two word stores per dot into mode 13h memory
// through the memory bus, 510 dots a frame.
void Mode13hWordStores(benchmark::State& state) {
  pc::Machine m(pc::MachineSettings{}, nullptr);
  SetMode(m, 0x13);
  uint32_t at = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1020; ++i) {
      at = (at + 12345) % 63680;
      m.mem.Write16(0xA0000 + at, 0x4242);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1020);
}
BENCHMARK(Mode13hWordStores);

}  // namespace
