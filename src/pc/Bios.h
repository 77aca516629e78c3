// The ROM BIOS services of the machine.
#pragma once

#include <cstdint>

#include "pc/Memory.h"

namespace pc {

class Machine;

// The ROM's segment, where the BIOS's own routines live.
constexpr uint16_t kBiosSeg = 0xF000;

// Puts the BIOS's interrupt vectors in place, starts the time of day and sets
// text mode 03h, as a power-on does.
void InstallBiosServices(Machine& m);
// BIOS timer ticks in one day (18.2 a second).
uint32_t TicksPerDay();
// The BIOS's record of the time of day, in ticks since midnight.
uint32_t BiosTicks(Memory& mem);

}  // namespace pc
