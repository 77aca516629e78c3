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

void ShowRandomPlanes(pc::Machine& m, const ScanCase& c) {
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
}

// The scanned picture against the one computed pixel by pixel from the planes.
void ExpectPictureFromPlanes(pc::Machine& m, const ScanCase& c) {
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

class ScanOut : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanOut, MatchesThePictureComputedFromThePlanes) {
  const ScanCase& c = GetParam();
  pc::Machine m(pc::MachineSettings{}, nullptr);
  ShowRandomPlanes(m, c);
  ExpectPictureFromPlanes(m, c);
}

// Stores into part of a planar picture between two frames: the picture
// scanned again (only where they landed) is still the one the planes give.
TEST(ScanOutAfterStores, ShowsThemWhereverTheyLand) {
  for (ScanCase c : {ScanCase{"Planar640x480Wrapping", 0x12, false, true, 0xF000},
                     ScanCase{"Planar640x350BiosPalette", 0x10, false, false, 0}}) {
    SCOPED_TRACE(c.name);
    pc::Machine m(pc::MachineSettings{}, nullptr);
    ShowRandomPlanes(m, c);
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
      m.vga.FramePixels();
      m.io.Out8(0x3C4, 2);
      m.io.Out8(0x3C5, static_cast<uint8_t>(1 + rng() % 15));  // the planes the stores reach
      uint32_t at = 0xA0000 + rng() % 0x10000;
      switch (round % 4) {
        case 0: m.mem.Write8(at, static_cast<uint8_t>(rng())); break;
        case 1: m.mem.Write16(at, static_cast<uint16_t>(rng())); break;
        case 2: {
          std::vector<uint8_t> bytes(1 + rng() % 700);
          for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
          m.mem.WriteBlock(at, bytes.data(), static_cast<uint32_t>(bytes.size()));
          break;
        }
        default: {
          std::vector<uint8_t> bytes(1 + rng() % 300), which(bytes.size());
          for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(rng()), which[i] = rng() % 2;
          m.mem.WriteBlockMasked(at, bytes.data(), which.data(), static_cast<uint32_t>(bytes.size()));
          break;
        }
      }
      ExpectPictureFromPlanes(m, c);
      if (HasFatalFailure()) return;
    }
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
