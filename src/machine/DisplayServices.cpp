/*
 * Sends ScreenPalette to the DAC by port writes and finds the vertical retrace by polling the
 * input status port. Entering a planar mode combines these steps and blackens ScreenPalette, so
 * colours stored there before the call are lost.
 */
#include "machine/DisplayServices.h"

#include "machine/Shared.h"
#include "machine/VgaAdapter.h"
#include "pc/Program.h"

namespace {
void SendEntries(int n) {
  for (int e = 0; e < n; ++e) {
    // The write index is set anew for every entry.
    pc::Out8(kDacWriteIndex, static_cast<uint8_t>(e));
    pc::Out8(kDacData, ScreenPalette[3 * e]);
    pc::Out8(kDacData, ScreenPalette[3 * e + 1]);
    pc::Out8(kDacData, ScreenPalette[3 * e + 2]);
  }
}
}  // namespace

void UploadPalette(uint16_t count) {
  // A count of 256 has a zero low byte too, so it also sends all the entries.
  int n = count & 0xFF;
  SendEntries(n == 0 ? 256 : n);
  WaitRetrace();
}

void UploadWholePalette() { SendEntries(256); }

void WaitRetrace() {
  // A retrace already under way runs out first.
  while (pc::In8(kInputStatus1) & kRetraceBit) pc::Pause();
  while (!(pc::In8(kInputStatus1) & kRetraceBit)) pc::Pause();
}

void SetIdentityPaletteRegisters() {
  // The BIOS takes the table by segment and offset, so it is built on the program's stack.
  pc::StackRecord table(17);
  for (uint8_t i = 0; i < 16; ++i) pc::Poke8(table.Ptr() + i, i);
  pc::Poke8(table.Ptr() + 16, 0);
  SetPaletteRegisters(table.Ptr());
}

void SetPlanarMode(uint16_t mode) {
  SetVideoMode(static_cast<uint8_t>(mode));
  SetIdentityPaletteRegisters();
  ScreenPalette.fill(0);
  // The low byte of 0xFFFF is 255: entries 0 to 254 go out, which covers the 16 colours of the
  // mode.
  UploadPalette(static_cast<uint16_t>(-1));
}
