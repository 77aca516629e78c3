// The 16-colour scan-out's inner loop: each cell of video memory holds one
// byte of each of the four planes, and its eight pixels, leftmost first, are
// the planes' bits (7 - i) put together, plane p as bit p, shown through the
// attribute controller's palette. There is a plain loop and, where the
// processor has SSSE3 or AVX2, vector loops that give the same pixels.
#pragma once

#include <cstdint>

namespace pc::planarscan {

// Pixels of `cells` consecutive cells (4 bytes each, planes 0..3) into
// out[0 .. 8 * cells), each colour c shown as lut[c].
void ScanCells(const uint8_t* cells, int count, const uint8_t lut[16], uint8_t* out);

// The loops behind ScanCells, for the tests that compare them; ScanCellsWith
// falls back to the plain loop where the processor lacks a loop's instructions.
enum class ScanLoop { kPlain, kSsse3, kAvx2 };
bool HasScanLoop(ScanLoop loop);
void ScanCellsWith(ScanLoop loop, const uint8_t* cells, int count, const uint8_t lut[16], uint8_t* out);

}  // namespace pc::planarscan
