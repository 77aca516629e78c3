// The VGA adapter: memory addressing in each organisation, write modes,
// the DAC, display timing and the frames it hands out.
#include <gtest/gtest.h>

#include "support/TestMachine.h"

namespace {

using test::TestMachine;

void SetMode(pc::Machine& m, uint8_t mode) {
  pc::Regs r;
  r.ax = mode;
  m.cpu.Int(0x10, r);
}

void SeqWrite(pc::Machine& m, uint8_t index, uint8_t value) {
  m.io.Out16(0x3C4, static_cast<uint16_t>(index | (value << 8)));
}
void GcWrite(pc::Machine& m, uint8_t index, uint8_t value) {
  m.io.Out16(0x3CE, static_cast<uint16_t>(index | (value << 8)));
}

TEST(Vga, Mode13hIsLinearAndScansOut320x200) {
  TestMachine tm;
  pc::Machine& m = tm.machine;
  SetMode(m, 0x13);
  for (uint32_t x = 0; x < 320; ++x) m.mem.Write8(0xA0000 + 5 * 320 + x, static_cast<uint8_t>(x));
  EXPECT_EQ(m.mem.Read8(0xA0000 + 5 * 320 + 7), 7);
  while (tm.out.frames.empty()) m.Pause();
  const pc::VideoFrame& f = tm.out.frames.back();
  EXPECT_EQ(f.width, 320);
  EXPECT_EQ(f.height, 200);
  EXPECT_NEAR(f.refreshHz, 70.086, 0.001);
  const uint8_t* px = m.vga.FramePixels();
  for (int x = 0; x < 320; ++x) ASSERT_EQ(px[5 * 320 + x], x & 0xFF) << x;
  EXPECT_EQ(px[4 * 320 + 10], 0);
}

TEST(Vga, UnchainedModeAddressesPlanesByMapMaskAndReadMap) {
  TestMachine tm;
  pc::Machine& m = tm.machine;
  SetMode(m, 0x13);
  // The register changes that turn chain 4 off and byte addressing on.
  SeqWrite(m, 4, 0x06);
  m.io.Out16(0x3D4, 0x0014);
  m.io.Out16(0x3D4, 0xE317);
  // Pixel (x, y) is byte y * 80 + x / 4 of plane x % 4.
  for (int p = 0; p < 4; ++p) {
    SeqWrite(m, 2, static_cast<uint8_t>(1 << p));
    m.mem.Write8(0xA0000 + 3 * 80 + 10, static_cast<uint8_t>(100 + p));
  }
  SeqWrite(m, 2, 0x05);  // planes 0 and 2 together
  m.mem.Write8(0xA0000 + 3 * 80 + 11, 77);
  GcWrite(m, 4, 2);
  EXPECT_EQ(m.mem.Read8(0xA0000 + 3 * 80 + 10), 102);
  while (tm.out.frames.empty()) m.Pause();
  const uint8_t* px = m.vga.FramePixels();
  for (int p = 0; p < 4; ++p) EXPECT_EQ(px[3 * 320 + 40 + p], 100 + p);
  EXPECT_EQ(px[3 * 320 + 44], 77);
  EXPECT_EQ(px[3 * 320 + 45], 0);
  EXPECT_EQ(px[3 * 320 + 46], 77);
}

TEST(Vga, PlanarModeComposesColoursFromTheFourPlanes) {
  TestMachine tm;
  pc::Machine& m = tm.machine;
  SetMode(m, 0x12);
  // Colour 0101b in the leftmost pixel, 1010b in the rightmost of byte 1.
  SeqWrite(m, 2, 0x05);
  m.mem.Write8(0xA0000 + 1, 0x80);
  SeqWrite(m, 2, 0x0A);
  m.mem.Write8(0xA0000 + 1, 0x01);
  // The BIOS palette registers of the 16-colour modes map colour 5 to 5, 10 to 3Ah.
  while (tm.out.frames.empty()) m.Pause();
  const pc::VideoFrame& f = tm.out.frames.back();
  EXPECT_EQ(f.width, 640);
  EXPECT_EQ(f.height, 480);
  EXPECT_NEAR(f.refreshHz, 59.94, 0.01);
  const uint8_t* px = m.vga.FramePixels();
  EXPECT_EQ(px[8], 0x05);
  EXPECT_EQ(px[15], 0x3A);
  EXPECT_EQ(px[9], 0x00);
}

TEST(Vga, WriteModesAndLatches) {
  TestMachine tm;
  pc::Machine& m = tm.machine;
  SetMode(m, 0x10);
  const uint32_t a = 0xA0000 + 100;
  // Set/reset: colour 9 into every bit of the byte, whatever the data.
  GcWrite(m, 0, 0x09);
  GcWrite(m, 1, 0x0F);
  m.mem.Write8(a, 0x00);
  GcWrite(m, 1, 0x00);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(m.vga.Plane(p, 100), (9 >> p) & 1 ? 0xFF : 0x00) << p;
  // Bit mask keeps the latched bits: only the low nibble changes.
  m.mem.Read8(a);
  GcWrite(m, 8, 0x0F);
  m.mem.Write8(a, 0x00);
  GcWrite(m, 8, 0xFF);
  EXPECT_EQ(m.vga.Plane(0, 100), 0xF0);
  // Write mode 1 copies the latches: a byte moves in all planes at once.
  m.mem.Read8(a);
  GcWrite(m, 5, 0x01);
  m.mem.Write8(a + 1, 0x55);
  GcWrite(m, 5, 0x00);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(m.vga.Plane(p, 101), m.vga.Plane(p, 100)) << p;
  // Read mode 1: colour compare against colour 9.
  GcWrite(m, 2, 0x09);
  GcWrite(m, 5, 0x08);
  EXPECT_EQ(m.mem.Read8(a), 0xF0);
  GcWrite(m, 5, 0x00);
}

TEST(Vga, TextModeShowsCharactersThroughTheFont) {
  pc::MachineSettings s;
  s.textFont.assign(4096, 0);
  for (int row = 0; row < 16; ++row) s.textFont['A' * 16 + row] = 0x81;  // two vertical bars
  TestMachine tm(s);
  pc::Machine& m = tm.machine;
  m.mem.Write16(0xB8000 + 2 * (80 * 2 + 3), 0x1E41);  // 'A', yellow on blue, row 2 col 3
  while (tm.out.frames.empty()) m.Pause();
  const pc::VideoFrame& f = tm.out.frames.back();
  ASSERT_TRUE(f.text);
  EXPECT_EQ(f.width, 720);
  EXPECT_EQ(f.height, 400);
  const uint8_t* px = m.vga.FramePixels();
  int y = 2 * 16 + 5, x = 3 * 9;
  EXPECT_EQ(px[y * 720 + x], 0x3E);      // foreground 14 through the palette registers
  EXPECT_EQ(px[y * 720 + x + 1], 0x01);  // background 1
  EXPECT_EQ(px[y * 720 + x + 7], 0x3E);
  EXPECT_EQ(px[y * 720 + x + 8], 0x01);  // the ninth column is background for letters
}

TEST(Vga, DacWriteIndexAdvancesAfterThreeComponents) {
  TestMachine tm;
  pc::Machine& m = tm.machine;
  m.io.Out8(0x3C8, 254);
  for (uint8_t v : {1, 2, 3, 4, 5, 6, 7, 8, 9}) m.io.Out8(0x3C9, v);
  const uint8_t* dac = m.vga.Dac();
  EXPECT_EQ(dac[254 * 3 + 2], 3);
  EXPECT_EQ(dac[255 * 3 + 0], 4);
  EXPECT_EQ(dac[0 * 3 + 2], 9);  // wraps from 255 to 0
  m.io.Out8(0x3C9, 0x7F);        // six bits are kept
  m.io.Out8(0x3C9, 0);
  m.io.Out8(0x3C9, 0);
  EXPECT_EQ(dac[1 * 3 + 0], 0x3F);
}

TEST(Vga, RetraceBitFollowsTheDisplayTimingAndFramesComeAtItsEnd) {
  // Port reads that take no time see the edges exactly.
  pc::MachineSettings instant;
  instant.instantBus = true;
  TestMachine tm(instant);
  pc::Machine& m = tm.machine;
  SetMode(m, 0x13);
  // Wait for the start of a retrace, then for its end.
  while (!(m.io.In8(0x3DA) & 8)) m.Pause();
  pc::Time start = m.Now();
  size_t framesBefore = tm.out.frames.size();
  while (m.io.In8(0x3DA) & 8) m.Pause();
  pc::Time end = m.Now();
  ASSERT_EQ(tm.out.frames.size(), framesBefore + 1);
  EXPECT_EQ(tm.out.frames.back().time, end);
  // Two scan lines of 800 dots at 25.175 MHz.
  EXPECT_NEAR(pc::TimeToSeconds(end - start), 2 * 800 / 25.175e6, 1e-9);
  EXPECT_NEAR(pc::TimeToSeconds(m.vga.FramePeriod()), 1.0 / 70.0863, 1e-7);
}

TEST(Vga, FramePixelsAreCachedUntilSomethingChanges) {
  TestMachine tm;
  pc::Machine& m = tm.machine;
  SetMode(m, 0x13);
  uint64_t v0 = m.vga.PixelVersion();
  m.io.Out8(0x3C8, 5);
  m.io.Out8(0x3C9, 1);
  m.io.Out8(0x3C9, 1);
  m.io.Out8(0x3C9, 1);
  EXPECT_EQ(m.vga.PixelVersion(), v0);  // a palette change keeps the indices
  m.mem.Write8(0xA0000, 1);
  EXPECT_NE(m.vga.PixelVersion(), v0);
}

}  // namespace
