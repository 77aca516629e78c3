/*
 * Builds a machine with default settings and checks that it starts in BIOS mode 3.
 */
#include <gtest/gtest.h>

#include "pc/Machine.h"

TEST(Machine, PowersOnInTextMode) {
  pc::Machine m(pc::MachineSettings{}, nullptr);
  EXPECT_EQ(m.vga.BiosMode(), 3);
}
