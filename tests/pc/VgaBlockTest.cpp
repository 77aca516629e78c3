// The adapter's block accesses give what the same bytes one at a time give.
#include <gtest/gtest.h>

#include <random>

#include "pc/Machine.h"

namespace {

// One adapter setup and the range to access. Since `at` counts from A0000h, 0x18100 means B8100h,
// inside the colour text window.
struct BlockSetup {
  const char* name;
  uint8_t mode;
  uint8_t mapMask;
  int gc6;      // -1: as the mode set leaves it
  uint32_t at;  // relative to A0000h
  uint32_t count;
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const BlockSetup& s, std::ostream* os) { *os << s.name; }

class VgaBlock : public ::testing::TestWithParam<BlockSetup> {};

// Two machines get identical contents, then the same accesses, one in blocks and the other byte by
// byte. The bytes read, all four planes and finally the latches must agree.
TEST_P(VgaBlock, MatchesByteByByteAccess) {
  const BlockSetup& s = GetParam();
  pc::Machine block(pc::MachineSettings{}, nullptr), single(pc::MachineSettings{}, nullptr);
  std::mt19937 rng(9);
  std::vector<uint8_t> src(s.count), which(s.count);
  for (auto& v : src) v = static_cast<uint8_t>(rng());
  // About one byte in three is stored, so stored and skipped bytes mix.
  for (auto& v : which) v = static_cast<uint8_t>(rng() % 3 == 0);
  for (pc::Machine* m : {&block, &single}) {
    pc::Regs r;
    r.ax = s.mode;
    m->cpu.Int(0x10, r);
    // Seeded anew for each machine: a generator shared by both would give them different planes.
    std::mt19937 fill(4);
    for (int p = 0; p < 4; ++p)
      for (uint32_t a = 0; a < 0x10000; ++a)
        m->vga.SetPlane(p, static_cast<uint16_t>(a), static_cast<uint8_t>(fill()));
    m->io.Out8(0x3C4, 2);
    m->io.Out8(0x3C5, s.mapMask);
    if (s.gc6 >= 0) {
      m->io.Out8(0x3CE, 6);
      m->io.Out8(0x3CF, static_cast<uint8_t>(s.gc6));
    }
    m->io.Out8(0x3CE, 4);
    m->io.Out8(0x3CF, 2);  // read map: plane 2
  }
  // The ranges overlap, so both machines must keep this order: plain stores, masked stores, reads.
  // The reads come last because they leave the latches that are compared at the end.
  std::vector<uint8_t> readBlock(s.count), readSingle(s.count);
  block.vga.WriteMemBlock(s.at, src.data(), s.count);
  block.vga.WriteMemMasked(s.at + 7, src.data(), which.data(), s.count);
  block.vga.ReadMemBlock(s.at + 3, readBlock.data(), s.count);
  for (uint32_t i = 0; i < s.count; ++i) single.vga.WriteMem(s.at + i, src[i]);
  for (uint32_t i = 0; i < s.count; ++i)
    if (which[i]) single.vga.WriteMem(s.at + 7 + i, src[i]);
  for (uint32_t i = 0; i < s.count; ++i) readSingle[i] = single.vga.ReadMem(s.at + 3 + i);
  EXPECT_EQ(readBlock, readSingle);
  for (int p = 0; p < 4; ++p)
    for (uint32_t a = 0; a < 0x10000; ++a)
      ASSERT_EQ(block.vga.Plane(p, static_cast<uint16_t>(a)),
                single.vga.Plane(p, static_cast<uint16_t>(a)))
          << "plane " << p << " address " << a;
  // The latches hold the last address read: write mode 1 copies them.
  for (pc::Machine* m : {&block, &single}) {
    m->io.Out8(0x3CE, 5);
    m->io.Out8(0x3CF, 0x01);
    // The sequencer index is still 2 from the setup, so this sets the map mask.
    m->io.Out8(0x3C5, 0x0F);
    m->vga.WriteMem(0x100, 0);
  }
  for (int p = 0; p < 4; ++p) EXPECT_EQ(block.vga.Plane(p, 0x100), single.vga.Plane(p, 0x100));
}

// The counts reach the edges: in PlanarAllPlanes the masked store starts at 7 and ends exactly at
// 0x10000, while 0xFF00 + 0x400 runs 0x300 bytes beyond it.
INSTANTIATE_TEST_SUITE_P(
    Adapter, VgaBlock,
    ::testing::Values(BlockSetup{"Planar", 0x12, 0x05, -1, 0x1234, 5000},
                      BlockSetup{"PlanarAllPlanes", 0x10, 0x0F, -1, 0, 0x10000 - 7},
                      BlockSetup{"PlanarPastTheWindow", 0x12, 0x0A, -1, 0xFF00, 0x400},
                      // Memory map 0: 128 KB, plane addresses wrap at 64 KB.
                      BlockSetup{"PlanarWrapsAt64K", 0x12, 0x0F, 0x01, 0xFF00, 0x400},
                      BlockSetup{"PlanarOnePlane", 0x12, 0x04, -1, 0x0FF1, 2000},
                      BlockSetup{"Chain4", 0x13, 0x0F, -1, 100, 3000},
                      BlockSetup{"Chain4Unaligned", 0x13, 0x0F, -1, 0x1001, 4099},
                      BlockSetup{"Chain4TwoPlanes", 0x13, 0x05, -1, 100, 3000},
                      BlockSetup{"OddEven", 0x03, 0x03, -1, 0x18100, 3000}),
    [](const ::testing::TestParamInfo<BlockSetup>& param) { return std::string(param.param.name); });

}  // namespace
