/*
 * Wraps two video BIOS services, each loading registers and raising interrupt 10h.
 */
#include "machine/VgaAdapter.h"

#include "pc/Program.h"

void SetVideoMode(uint8_t mode) {
  pc::Regs r;
  // The mode is one byte wide, so AH stays 0, which selects the mode set.
  r.ax = mode;
  pc::Intr(0x10, r);
}

void SetPaletteRegisters(pc::FarPtr table) {
  pc::Regs r;
  r.ax = 0x1002;
  r.es = table.seg;
  r.dx = table.off;
  pc::Intr(0x10, r);
}
