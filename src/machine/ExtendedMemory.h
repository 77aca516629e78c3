// The extended-memory store: finding the XMS driver, calling it, and moving
// data between conventional memory and an extended-memory block.
#pragma once

#include <cstdint>

#include "pc/Types.h"

// The register record that carries values to and from the driver.
struct XmsRegisters {
  uint16_t ax = 0;
  uint16_t bx = 0;
  uint16_t dx = 0;
  uint16_t si = 0;
  uint16_t ds = 0;
};
// The driver's functions the show calls, in AH.
constexpr uint8_t kXmsQueryFree = 0x08;  // DX: the total free, in KB
constexpr uint8_t kXmsAllocate = 0x09;   // DX KB; AX = 1 and the handle in DX
constexpr uint8_t kXmsFree = 0x0A;       // the block of handle DX
constexpr uint8_t kXmsMove = 0x0B;       // the move record at DS:SI

extern XmsRegisters XmsRegs;
extern pc::FarPtr XmsEntry;
extern uint16_t XmsHandle;
extern uint16_t XmsFreeKb;

bool XmsDetect();
void XmsCall(uint8_t function, XmsRegisters& regs);
void XmsMove(uint16_t sourceHandle, uint32_t sourceOffset, uint16_t destHandle, uint32_t destOffset,
             uint32_t words);

void InitExtendedMemoryModule();
