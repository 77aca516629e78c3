// The scan-out's short paths (rows that do not wrap, palette registers that
// map colour c to c) against the picture computed pixel by pixel from the
// planes, also with a start address that makes rows wrap and with the BIOS's
// own palette registers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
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

// A random store of kind `kind` % 5: a byte, a word, a block (many of its
// bytes as they were), a masked block, a list of words.
void RandomStore(pc::Machine& m, std::mt19937& rng, int kind) {
  const uint32_t at = 0xA0000 + rng() % 0xFF00;
  switch (kind % 5) {
    case 0: m.mem.Write8(at, static_cast<uint8_t>(rng())); break;
    case 1: m.mem.Write16(at, static_cast<uint16_t>(rng())); break;
    case 2: {
      std::vector<uint8_t> bytes(1 + rng() % 2000);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng() % 4);  // some bytes as they were
      m.mem.WriteBlock(at, bytes.data(), static_cast<uint32_t>(bytes.size()));
      break;
    }
    case 3: {
      std::vector<uint8_t> bytes(1 + rng() % 300), which(bytes.size());
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(rng()), which[i] = rng() % 2;
      m.mem.WriteBlockMasked(at, bytes.data(), which.data(), static_cast<uint32_t>(bytes.size()));
      break;
    }
    default: {
      std::vector<uint16_t> offsets(1 + rng() % 30), words(offsets.size());
      for (size_t i = 0; i < offsets.size(); ++i) offsets[i] = static_cast<uint16_t>(rng() % 0xFFFF), words[i] = static_cast<uint16_t>(rng());
      m.mem.WriteWords(pc::FarPtr{0, 0xA000}, offsets.data(), words.data(), static_cast<uint32_t>(offsets.size()));
      break;
    }
  }
}

// After stores of every kind, every row whose pixels changed has a scan
// number past the one before; the others keep the pixels of that scan
// (which is what lets the frame hash read only the changed rows again).
TEST(ScanOutAfterStores, RowsThatChangedTakeTheScansNumber) {
  for (ScanCase c : {ScanCase{"Mode13h", 0x13, false, false, 0}, ScanCase{"Mode13hStarted", 0x13, false, false, 0x0300},
                     ScanCase{"Unchained", 0x13, true, false, 0},
                     ScanCase{"Planar640x480Wrapping", 0x12, false, true, 0xF000},
                     ScanCase{"Planar640x350BiosPalette", 0x10, false, false, 0}}) {
    SCOPED_TRACE(c.name);
    pc::Machine m(pc::MachineSettings{}, nullptr);
    ShowRandomPlanes(m, c);
    std::mt19937 rng(8);
    for (int round = 0; round < 60; ++round) {
      const pc::VideoFrame f = m.vga.Snapshot();
      const size_t bytes = size_t(f.width) * f.height;
      const std::vector<uint8_t> before(m.vga.FramePixels(), m.vga.FramePixels() + bytes);
      const uint64_t scan = m.vga.ScanNumber();
      // All planes in half the rounds: mode 13h's stores then take their short paths.
      m.io.Out8(0x3C4, 2);
      m.io.Out8(0x3C5, round % 2 ? 0x0F : static_cast<uint8_t>(1 + rng() % 15));
      RandomStore(m, rng, round);
      const uint8_t* after = m.vga.FramePixels();
      for (int y = 0; y < f.height; ++y) {
        const size_t row = size_t(y) * f.width;
        if (std::memcmp(before.data() + row, after + row, size_t(f.width)) == 0) continue;
        ASSERT_GT(m.vga.RowScans()[y], scan) << "row " << y << " changed in round " << round;
      }
      ExpectPictureFromPlanes(m, c);
      if (HasFatalFailure()) return;
    }
  }
}

// A store that leaves video memory as it was keeps the pixel version, so
// that an unchanged picture is not taken for a new one; any byte that
// differs moves it.
TEST(ScanOutAfterStores, StoresOfTheBytesThereKeepThePixelVersion) {
  struct Case {
    const char* name;
    uint8_t mode, mapMask;
  };
  for (Case c : {Case{"Mode13h", 0x13, 0x0F}, Case{"Mode13hTwoPlanes", 0x13, 0x03}, Case{"PlanarAllPlanes", 0x10, 0x0F},
                 Case{"PlanarOnePlane", 0x10, 0x04}, Case{"PlanarThreePlanes", 0x12, 0x07}}) {
    for (int kind = 0; kind < 4; ++kind) {
      SCOPED_TRACE(std::string(c.name) + " store kind " + std::to_string(kind));
      pc::Machine m(pc::MachineSettings{}, nullptr);
      ShowRandomPlanes(m, ScanCase{c.name, c.mode, false, false, 0});
      m.io.Out8(0x3C4, 2);
      m.io.Out8(0x3C5, c.mapMask);
      std::mt19937 rng(21);
      // Chain 4 takes the plane from the address: the bytes stored first
      // and last land in planes 0 and 1.
      std::vector<uint8_t> bytes(kind < 2 ? 2 : 901), which(bytes.size(), 1);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
      if (which.size() > 5) which[5] = 0;  // a byte the masked block leaves
      const uint32_t at = 0xA0000 + 0x1234;
      auto store = [&] {
        switch (kind) {
          case 0: m.mem.Write8(at, bytes[0]); break;
          case 1: m.mem.Write16(at, static_cast<uint16_t>(bytes[0] | bytes[1] << 8)); break;
          case 2: m.mem.WriteBlock(at, bytes.data(), static_cast<uint32_t>(bytes.size())); break;
          default: m.mem.WriteBlockMasked(at, bytes.data(), which.data(), static_cast<uint32_t>(bytes.size())); break;
        }
        m.vga.FramePixels();
        return m.vga.PixelVersion();
      };
      const uint64_t first = m.vga.PixelVersion();
      const uint64_t stored = store();
      EXPECT_NE(stored, first);
      EXPECT_EQ(store(), stored) << "the same store again";
      bytes[kind == 0 ? 0 : bytes.size() - 1] ^= 0x10;  // a byte that is stored
      EXPECT_NE(store(), stored) << "a byte changed";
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
