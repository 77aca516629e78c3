// The show's clock: timer channel 0 at the show's rate, the timer vector
// switched between the system's handler and the show's three, and the
// show's divide-error handler.
#pragma once

#include <cstdint>

#include "pc/Types.h"

// 1,193,182 Hz / 22449: 53.15 ticks a second, the divisor of tempo 135.
constexpr uint16_t ShowTimerDivisor = 22449;

extern pc::FarPtr SavedTimerVector;
extern pc::FarPtr SavedDivideVector;

// The handlers' addresses in the program's code.
extern pc::FarPtr MusicTimerHandlerAddress;
extern pc::FarPtr HandoverTimerHandlerAddress;
extern pc::FarPtr FigureTimerHandlerAddress;
extern pc::FarPtr DivideErrorHandlerAddress;

void InstallMusicTimer();
void InstallFigureTimer();
void RestoreTimer();

void MusicTimerHandler();
void HandoverTimerHandler();
void FigureTimerHandler();
void DivideErrorHandler();

// True while one of the show's handlers is in the timer vector.
bool ShowTimerInstalled();

// Registers the handlers and the exit procedure that gives the timer and the
// divide-error vector back on every way out of the program.
void InitTimerModule();
