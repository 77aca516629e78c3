// The palette uploads, the retrace wait and the entry into a black 16-colour mode.
#include <gtest/gtest.h>

#include "machine/DisplayServices.h"
#include "machine/Shared.h"
#include "machine/VgaAdapter.h"
#include "show/ShowSequence.h"
#include "support/TestMachine.h"

namespace {

using test::TestMachine;

// Every uploaded entry starts with a write of its index to port 3C8h, so counting those writes
// counts the entries. Reads of the port are left out.
int DacEntriesWritten(const std::vector<pc::PortAccess>& ports) {
  int n = 0;
  for (const auto& a : ports)
    if (a.write && a.port == 0x3C8) ++n;
  return n;
}

TEST(UploadPalette, CountsByTheLowByte) {
  struct Case {
    uint16_t count;
    // Only the low byte of the count matters, and a zero there means a full 256: -1 becomes FFFFh
    // and gives 255, while 0 and 256 both give 256.
    int entries;
  } cases[] = {{50, 50}, {static_cast<uint16_t>(-1), 255}, {0, 256}, {256, 256}, {1, 1}};
  for (const auto& c : cases) {
    TestMachine tm;
    tm.Run([&] {
      InitShowModules();
      SetVideoMode(0x13);
      for (int i = 0; i < 768; ++i) ScreenPalette[i] = static_cast<uint8_t>(i % 64);
      // A marker in entry 255: its 1 differs from ScreenPalette[765], which is 765 % 64 = 61, so
      // the DAC shows whether the upload reached this entry.
      tm.machine.vga.SetDacEntry(255, 1, 2, 3);
      tm.RecordPorts();
      UploadPalette(c.count);
      EXPECT_EQ(DacEntriesWritten(tm.ports), c.entries) << c.count;
      // Each entry: its index, then three components.
      EXPECT_EQ(tm.Writes().size(), static_cast<size_t>(4 * c.entries)) << c.count;
      const uint8_t* dac = tm.machine.vga.Dac();
      if (c.entries < 256) {
        EXPECT_EQ(dac[765], 1) << c.count;  // entry 255 keeps its colour
      } else {
        EXPECT_EQ(dac[765], ScreenPalette[765]) << c.count;
      }
      // The upload ends at the start of a vertical retrace.
      EXPECT_TRUE(tm.machine.vga.InVerticalRetrace());
    });
  }
}

TEST(WaitRetrace, DuringARetraceItWaitsForTheNextOne) {
  TestMachine tm;
  tm.Run([&] {
    SetVideoMode(0x13);
    WaitRetrace();
    pc::Time first = pc::Current().Now();
    WaitRetrace();
    pc::Time second = pc::Current().Now();
    // The first wait ends as a retrace begins, so the second starts inside one. Returning at once
    // would give a difference of 0; waiting for the next start gives exactly one frame.
    EXPECT_EQ(second - first, pc::Current().vga.FramePeriod());
  });
}

TEST(SetPlanarMode, LeavesABlackScreenWhateverTheModesDefaults) {
  for (uint16_t mode : {0x12, 0x0E, 0x10}) {
    TestMachine tm;
    tm.Run([&] {
      InitShowModules();
      // A value other than zero, so that the zeros below prove that SetPlanarMode cleared the
      // array.
      ScreenPalette.fill(33);
      SetPlanarMode(mode);
      for (uint8_t v : ScreenPalette) ASSERT_EQ(v, 0);
      const uint8_t* dac = tm.machine.vga.Dac();
      // Entries 0 to 254 only; entry 255 is not checked.
      for (int i = 0; i < 255 * 3; ++i) ASSERT_EQ(dac[i], 0) << mode;
      // Each attribute register must select the DAC entry of its own number. The BIOS defaults for
      // 16-colour modes differ, with colour 6 on entry 14h for example. Register 11h is the border
      // colour.
      for (int i = 0; i < 16; ++i) EXPECT_EQ(tm.machine.vga.Ac(i), i) << mode;
      EXPECT_EQ(tm.machine.vga.Ac(0x11), 0);
      EXPECT_EQ(tm.machine.vga.BiosMode(), mode);
    });
  }
}

}  // namespace
