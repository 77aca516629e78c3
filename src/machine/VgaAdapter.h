// The VGA adapter as the show uses it: its ports, the video BIOS mode set and
// palette-register service, and the video segment.
#pragma once

#include <cstdint>

#include "pc/Types.h"

constexpr uint16_t kAttributePort = 0x3C0;
constexpr uint16_t kSequencerIndex = 0x3C4;
constexpr uint16_t kSequencerData = 0x3C5;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kGraphicsIndex = 0x3CE;
constexpr uint16_t kGraphicsData = 0x3CF;
constexpr uint16_t kCrtcIndex = 0x3D4;
constexpr uint16_t kCrtcData = 0x3D5;
constexpr uint16_t kInputStatus1 = 0x3DA;

constexpr uint8_t kMapMaskRegister = 0x02;     // sequencer: planes a write reaches
constexpr uint8_t kMemoryModeRegister = 0x04;  // sequencer
constexpr uint8_t kReadMapRegister = 0x04;     // graphics controller
constexpr uint8_t kGraphicsModeRegister = 0x05;
constexpr uint8_t kMiscRegister = 0x06;
constexpr uint8_t kUnderlineRegister = 0x14;   // CRT controller
constexpr uint8_t kModeControlRegister = 0x17; // CRT controller
constexpr uint8_t kRetraceBit = 0x08;          // input status 1: vertical retrace

// Video memory of every graphics mode starts at A000:0000.
constexpr pc::FarPtr kVideoMemory{0, 0xA000};

// Video BIOS set mode (interrupt 10h, AH = 00h): the screen is cleared.
void SetVideoMode(uint8_t mode);
// Video BIOS AX = 1002h: the 16 palette registers and the border colour from
// the 17-byte table at `table`.
void SetPaletteRegisters(pc::FarPtr table);
