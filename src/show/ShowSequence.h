// The show's main routine: the start-up, the scenes in their order, and the
// closing line.
#pragma once

#include <cstdint>

// Puts every subsystem's globals into their program-start state and
// registers the show's interrupt handlers (the first step of the program).
void InitShowModules();
// The program: returns at the normal end (exit status 0).
void TanzhausMain();
// The text-mode checks and loads; returns only when all of them passed.
void StartUp();
// Back to the start-up's text mode, the figure's buffers given back.
void CloseFigurePart();

// The start-up banner (80 characters) and the closing line (55 characters).
extern const char* const kBanner;
extern const char* const kClosingLine;
