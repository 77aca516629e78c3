#include "machine/ExtendedMemory.h"

#include "pc/Program.h"

XmsRegisters XmsRegs;
pc::FarPtr XmsEntry;
uint16_t XmsHandle;
uint16_t XmsFreeKb;

namespace {
constexpr uint8_t kMultiplex = 0x2F;
constexpr uint16_t kInstallCheck = 0x4300;  // AL = 80h when a driver is there
constexpr uint8_t kInstalled = 0x80;
constexpr uint16_t kEntryPoint = 0x4310;  // the driver's entry at ES:BX
constexpr uint16_t kMoveRecordBytes = 16;
constexpr uint8_t kNotImplemented = 0x80;
}  // namespace

bool XmsDetect() {
  pc::Regs r;
  r.ax = kInstallCheck;
  pc::Intr(kMultiplex, r);
  if (r.al() != kInstalled) return false;
  r.ax = kEntryPoint;
  pc::Intr(kMultiplex, r);
  XmsEntry = pc::FarPtr{r.bx, r.es};
  return true;
}

void XmsCall(uint8_t function, XmsRegisters& regs) {
  // Before a driver has been found there is nothing to call: the call fails
  // as an unknown function would, instead of jumping to 0000:0000.
  if (XmsEntry == pc::FarPtr{}) {
    regs.ax = 0;
    regs.bx = static_cast<uint16_t>((regs.bx & 0xFF00) | kNotImplemented);
    return;
  }
  // AL and the record's AX are not passed in.
  pc::Regs r;
  r.ax = static_cast<uint16_t>(function << 8);
  r.bx = regs.bx;
  r.dx = regs.dx;
  r.si = regs.si;
  r.ds = regs.ds;
  pc::FarCall(XmsEntry, r);
  regs.ax = r.ax;
  regs.bx = r.bx;
  regs.dx = r.dx;
  regs.si = r.si;
  regs.ds = r.ds;
}

void XmsMove(uint16_t sourceHandle, uint32_t sourceOffset, uint16_t destHandle, uint32_t destOffset,
             uint32_t words) {
  // The driver reads the move record from DS:SI, so it goes on the stack.
  pc::StackRecord record(kMoveRecordBytes);
  pc::FarPtr p = record.Ptr();
  pc::Poke32(p, words * 2);
  pc::Poke16(p + 4, sourceHandle);
  pc::Poke32(p + 6, sourceOffset);
  pc::Poke16(p + 10, destHandle);
  pc::Poke32(p + 12, destOffset);
  XmsRegs.si = p.off;
  XmsRegs.ds = p.seg;
  XmsCall(kXmsMove, XmsRegs);
}

void InitExtendedMemoryModule() {
  XmsRegs = XmsRegisters{};
  XmsEntry = pc::FarPtr{};
  XmsHandle = 0;
  XmsFreeKb = 0;
}
