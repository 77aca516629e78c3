// The palette uploads, the retrace wait and the entry into a black 16-colour
// mode that the scenes share.
#pragma once

#include <cstdint>

// Sends entries 0..n-1 of ScreenPalette to the DAC, n the low byte of `count`
// (0 stands for 256), then waits for the start of the next vertical retrace.
void UploadPalette(uint16_t count);
// Sends all 256 entries; no wait.
void UploadWholePalette();
// Returns at the start of a vertical retrace, never in the middle of one.
void WaitRetrace();
// Sets a 16-colour mode with every colour black.
void SetPlanarMode(uint16_t mode);
// Palette registers 0..15 to 0..15 and the border to 0.
void SetIdentityPaletteRegisters();
