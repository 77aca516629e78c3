// The ROM BIOS services of the machine.
#pragma once

#include <cstdint>

namespace pc {

class Machine;

// Puts the BIOS's interrupt vectors in place, starts the time of day and sets
// text mode 03h, as a power-on does.
void InstallBiosServices(Machine& m);
// BIOS timer ticks in one day (18.2 a second).
uint32_t TicksPerDay();

}  // namespace pc
