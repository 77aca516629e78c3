// Mode 13h stores take a short path into a chained copy of the planes; with
// the window mapped at 128 KB (memory map 0) the same addresses below FFFFh
// go through the full decoding. Both must leave the same planes, for bytes,
// words, word lists and blocks of any alignment, and between them planar
// stores, reads and scan-outs see the same memory.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "pc/Machine.h"

namespace {

// Two machines in mode 13h: `fast` with the BIOS's window, `decoded` with
// memory map 0 (graphics at A0000h..BFFFFh), whose stores are all decoded.
struct TwoMachines {
  pc::Machine fast{pc::MachineSettings{}, nullptr}, decoded{pc::MachineSettings{}, nullptr};
  TwoMachines() {
    for (pc::Machine* m : {&fast, &decoded}) {
      pc::Regs r;
      r.ax = 0x13;
      m->cpu.Int(0x10, r);
    }
    decoded.io.Out8(0x3CE, 6);
    decoded.io.Out8(0x3CF, 0x01);
  }
  void ExpectSamePlanes() {
    for (int p = 0; p < 4; ++p)
      for (uint32_t a = 0; a < 0x10000; ++a)
        ASSERT_EQ(fast.vga.Plane(p, static_cast<uint16_t>(a)), decoded.vga.Plane(p, static_cast<uint16_t>(a)))
            << "plane " << p << " address " << a;
  }
};

TEST(VideoStores, Mode13hShortPathStoresWhatTheDecodingStores) {
  TwoMachines two;
  pc::Machine &fast = two.fast, &decoded = two.decoded;
  std::mt19937 rng(5);
  auto both = [&](auto&& store) {
    store(fast);
    store(decoded);
  };
  for (int round = 0; round < 200; ++round) {
    const auto at = static_cast<uint32_t>(rng() % 0xFFFF);
    const auto value = static_cast<uint16_t>(rng());
    both([&](pc::Machine& m) { m.mem.Write8(0xA0000 + at, static_cast<uint8_t>(value)); });
    both([&](pc::Machine& m) { m.mem.Write16(0xA0000 + at, value); });
    std::vector<uint16_t> offsets(1 + rng() % 40), words(offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
      offsets[i] = static_cast<uint16_t>(i % 7 == 0 ? 0xFFFE : rng() % 0xFFFF);
      words[i] = static_cast<uint16_t>(rng());
    }
    both([&](pc::Machine& m) {
      m.mem.WriteWords(pc::FarPtr{0, 0xA000}, offsets.data(), words.data(),
                       static_cast<uint32_t>(offsets.size()));
    });
    std::vector<uint8_t> block(rng() % 100);
    for (uint8_t& b : block) b = static_cast<uint8_t>(rng());
    const auto blockAt = static_cast<uint32_t>(rng() % (0x10000 - block.size() + 1));
    both([&](pc::Machine& m) {
      m.mem.WriteBlock(0xA0000 + blockAt, block.data(), static_cast<uint32_t>(block.size()));
    });
  }
  two.ExpectSamePlanes();
}

TEST(VideoStores, Mode13hStoresMeetPlanarStoresReadsAndScanOuts) {
  TwoMachines two;
  pc::Machine &fast = two.fast, &decoded = two.decoded;
  std::mt19937 rng(9);
  for (int round = 0; round < 300; ++round) {
    const auto at = static_cast<uint32_t>(rng() % 0xFF00);
    std::vector<uint8_t> block(1 + rng() % 200);
    for (uint8_t& b : block) b = static_cast<uint8_t>(rng());
    const int step = static_cast<int>(rng() % 4);
    for (pc::Machine* m : {&fast, &decoded}) {
      switch (step) {
        case 0:  // chained stores
          m->mem.WriteBlock(0xA0000 + at, block.data(), static_cast<uint32_t>(block.size()));
          m->mem.Write16(0xA0000 + at + 1, static_cast<uint16_t>(block[0] * 257));
          break;
        case 1:  // chain 4 off, stores into one plane and into all four, chain 4 on
          m->io.Out16(0x3C4, 0x0604);
          m->io.Out16(0x3C4, static_cast<uint16_t>(0x0002 | (1u << (8 + block[0] % 4))));
          m->mem.WriteBlock(0xA0000 + at / 4, block.data(), static_cast<uint32_t>(block.size()));
          m->io.Out16(0x3C4, 0x0F02);
          m->mem.Write8(0xA0000 + at / 2, block[0]);
          m->io.Out16(0x3C4, 0x0E04);
          break;
        case 2:  // a partial clear by the adapter's side
          if (round % 50 == 2) m->vga.SetPlane(block[0] % 4, static_cast<uint16_t>(at), block[0]);
          break;
        default: break;
      }
    }
    // The same bytes read back and scanned out on both.
    ASSERT_EQ(fast.mem.Read8(0xA0000 + at), decoded.mem.Read8(0xA0000 + at)) << round;
    if (step == 3 || round % 7 == 0) {
      ASSERT_EQ(0, std::memcmp(fast.vga.FramePixels(), decoded.vga.FramePixels(), 320 * 200)) << round;
    }
  }
  two.ExpectSamePlanes();
}

TEST(VideoStores, Mode13hWordAtTheWindowsEndKeepsItsLowByteOnly) {
  pc::Machine m(pc::MachineSettings{}, nullptr);
  pc::Regs r;
  r.ax = 0x13;
  m.cpu.Int(0x10, r);
  const uint16_t offsets[] = {0xFFFF, 0x0000};
  const uint16_t words[] = {0x1234, 0x5678};
  m.mem.WriteWords(pc::FarPtr{0, 0xA000}, offsets, words, 2);
  EXPECT_EQ(m.vga.Plane(3, 0xFFFC), 0x34);
  EXPECT_EQ(m.vga.Plane(0, 0x0000), 0x78);
  EXPECT_EQ(m.vga.Plane(1, 0x0000), 0x56);
  m.mem.Write16(0xAFFFF, 0xABCD);
  EXPECT_EQ(m.vga.Plane(3, 0xFFFC), 0xCD);
  EXPECT_EQ(m.vga.Plane(0, 0x0000), 0x78);  // B0000h is outside the 64 KB window
}

}  // namespace
