// The scan-out's short paths (rows that do not wrap, palette registers that
// map colour c to c) against the picture computed pixel by pixel from the
// planes, also with a start address that makes rows wrap and with the BIOS's
// own palette registers.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pc/Machine.h"

namespace {

struct ScanCase {
  const char* name;
  uint8_t mode;
  bool unchained;
  bool identityPalette;
  uint16_t start;  // CRTC start address
};
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class ScanOut : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanOut, MatchesThePictureComputedFromThePlanes) {
  const ScanCase& c = GetParam();
  pc::Machine m(pc::MachineSettings{}, nullptr);
  pc::Regs r;
  r.ax = c.mode;
  m.cpu.Int(0x10, r);
  auto reg = [&](uint16_t port, uint8_t index, uint8_t value) {
    m.io.Out8(port, index);
    m.io.Out8(static_cast<uint16_t>(port + 1), value);
  };
  if (c.unchained) {
    reg(0x3CE, 5, 0x40);
    reg(0x3CE, 6, 0x05);
    reg(0x3C4, 4, 0x06);
    reg(0x3D4, 0x14, 0x00);
    reg(0x3D4, 0x17, 0xE3);
  }
  reg(0x3D4, 0x0C, static_cast<uint8_t>(c.start >> 8));
  reg(0x3D4, 0x0D, static_cast<uint8_t>(c.start));
  if (c.identityPalette)
    for (int i = 0; i < 16; ++i) m.vga.SetPaletteRegister(i, static_cast<uint8_t>(i));
  std::mt19937 rng(3);
  for (int p = 0; p < 4; ++p)
    for (uint32_t a = 0; a < 0x10000; ++a) m.vga.SetPlane(p, static_cast<uint16_t>(a), static_cast<uint8_t>(rng()));
  const pc::VideoFrame f = m.vga.Snapshot();
  const uint8_t* px = m.vga.FramePixels();
  const bool colour256 = c.mode == 0x13;
  // Double-word addressing in chained mode 13h, byte addressing unchained.
  const int shift = colour256 && !c.unchained ? 2 : 0;
  const int rowAdvance = colour256 ? 80 : f.width / 8;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      uint8_t want;
      if (colour256) {
        uint32_t a = (static_cast<uint32_t>(c.start + y * rowAdvance + x / 4) << shift) & 0xFFFF;
        want = m.vga.Plane(x % 4, static_cast<uint16_t>(a));
      } else {
        auto a = static_cast<uint16_t>(c.start + y * rowAdvance + x / 8);
        int colour = 0;
        for (int p = 0; p < 4; ++p) colour |= ((m.vga.Plane(p, a) >> (7 - x % 8)) & 1) << p;
        want = static_cast<uint8_t>(m.vga.Ac(colour) & 0x3F);
      }
      ASSERT_EQ(px[y * f.width + x], want) << "pixel " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ScanOut,
    ::testing::Values(ScanCase{"Mode13h", 0x13, false, false, 0}, ScanCase{"Mode13hWrapping", 0x13, false, false, 0x3F00},
                      ScanCase{"Unchained", 0x13, true, false, 0},
                      ScanCase{"UnchainedWrapping", 0x13, true, false, 0xF000},
                      ScanCase{"Planar640x480", 0x12, false, true, 0},
                      ScanCase{"Planar640x480Wrapping", 0x12, false, true, 0xF000},
                      ScanCase{"Planar640x350BiosPalette", 0x10, false, false, 0}),
    [](const ::testing::TestParamInfo<ScanCase>& param) { return std::string(param.param.name); });

}  // namespace
