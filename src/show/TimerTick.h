// The show's hold on the machine's vectors: which of the show's timer
// handlers is in (the music's, in music/, and the figure's, in figure/), the
// show's divide-error handler, and the exit procedure that gives the timer,
// the divide-error vector and the extended-memory block back on every way
// out of the program.
#pragma once

#include <cstdint>

#include "pc/Types.h"

constexpr uint8_t kDivideVector = 0x00;

extern pc::FarPtr SavedDivideVector;
extern pc::FarPtr DivideErrorHandlerAddress;

void DivideErrorHandler();

// True while one of the show's handlers is in the timer vector.
bool ShowTimerInstalled();

// Registers the divide-error handler and the exit procedure.
void InitTimerModule();
