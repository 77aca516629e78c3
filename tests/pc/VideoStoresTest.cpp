// Mode 13h stores take a short path into the planes; with the window mapped
// at 128 KB (memory map 0) the same addresses below FFFFh go through the full
// decoding. Both must leave the same planes, for bytes, words, word lists and
// blocks of any alignment.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pc/Machine.h"

namespace {

TEST(VideoStores, Mode13hShortPathStoresWhatTheDecodingStores) {
  pc::Machine fast(pc::MachineSettings{}, nullptr), decoded(pc::MachineSettings{}, nullptr);
  for (pc::Machine* m : {&fast, &decoded}) {
    pc::Regs r;
    r.ax = 0x13;
    m->cpu.Int(0x10, r);
  }
  decoded.io.Out8(0x3CE, 6);
  decoded.io.Out8(0x3CF, 0x01);  // memory map 0, graphics: A0000h..BFFFFh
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
  for (int p = 0; p < 4; ++p)
    for (uint32_t a = 0; a < 0x10000; ++a)
      ASSERT_EQ(fast.vga.Plane(p, static_cast<uint16_t>(a)), decoded.vga.Plane(p, static_cast<uint16_t>(a)))
          << "plane " << p << " address " << a;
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
