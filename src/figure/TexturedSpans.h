// The textured filler's spans: one row of a face, n pixels sampled from its
// map from (u, v) on in steps of (du, dv), 8 fraction bits each, the texel
// address wrapping at 64 KB, and the last texel repeated once after them.
// There is a plain loop and, where the processor has their instructions, an
// SSE2 and an SSSE3 loop that draw the same bytes; FillTextured takes the
// best one once, at its first face.
#pragma once

#include <cstdint>

#include "figure/Figure.h"

namespace spans {

enum class SpanLoop { kPlain, kSse2, kSsse3 };
bool HasSpanLoop(SpanLoop loop);

// Draws out[0..n) for n > 0 and out[n] again as out[n - 1], from the map at
// `base` in the 65,536 bytes of `texels`, whose rows are 256 >> rowShift
// texels long (rowShift 1..4 for the maps of 128 down to 16). A loop the
// processor lacks draws with the plain one.
void DrawSpanWith(SpanLoop loop, uint8_t* out, const uint8_t* texels, uint32_t base, uint32_t rowShift,
                  uint32_t u, uint32_t v, uint32_t du, uint32_t dv, int32_t n);

// FillTextured with the given loop.
void FillTexturedWith(SpanLoop loop, const ScreenPoint* points, int16_t last, uint8_t texture);

// The span's step of a texture coordinate: difference / width truncated
// toward zero, as the checked division gives it (0 where that faults).
int32_t SpanStep(int64_t difference, int32_t width);

}  // namespace spans
