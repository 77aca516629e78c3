// Placeholders for the extended-memory store until it is built: a driver with
// 15 MB free that hands out handle 1 and moves nothing.
#include "machine/ExtendedMemory.h"

XmsRegisters XmsRegs;
pc::FarPtr XmsEntry;
uint16_t XmsHandle;
uint16_t XmsFreeKb;

bool XmsDetect() { return true; }
void XmsCall(uint8_t function, XmsRegisters& regs) {
  if (function == 0x08) regs.ax = regs.dx = 15360;
  if (function == 0x09) regs.ax = 1, regs.dx = 1;
}
void XmsMove(uint16_t, uint32_t, uint16_t, uint32_t, uint32_t) {}
void InitExtendedMemoryModule() {
  XmsRegs = XmsRegisters{};
  XmsEntry = pc::FarPtr{};
  XmsHandle = 0;
  XmsFreeKb = 0;
}
