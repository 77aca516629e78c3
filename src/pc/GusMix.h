// The sound card's inner mixing loop: one voice's samples of a run, linearly
// interpolated between two source bytes with nine fraction bits and added
// into the left and right sums with the pan's gains:
//
//   s = s0 * 512 + (s1 - s0) * frac,  left += (s * gl) >> 16,  right += (s * gr) >> 16
//
// There is a plain loop and, where the processor has SSE4.1 or AVX2 or the
// build is for wasm's SIMD, vector loops that give the same sums, bit for
// bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc::gusmix {

// Bytes that a run may read past its last pair: the card memory carries
// this much padding after its end.
constexpr uint32_t kReadAhead = 16;

// Adds `run` samples into left[0..run) and right[0..run). `pos` is the
// position in 1/1024 bytes and steps by `inc` per sample; every byte pair
// read, ram[pos >> 10] and the one after it, must lie inside `ram`, and the
// kReadAhead bytes after the last pair must be readable.
// |gl|, |gr| <= 32767, and the samples are signed bytes, so s * gain fits in
// 32 bits.
void MixRun(const int8_t* ram, uint32_t pos, uint32_t inc, int32_t gl, int32_t gr, int32_t* left,
            int32_t* right, uint32_t run);

// The loops behind MixRun, for tests that compare them. Each vector loop
// runs only where the processor has its instructions; MixRunWith falls back
// to the plain loop elsewhere.
enum class MixLoop { kPlain, kSse41, kAvx2, kSimd128 };
bool HasMixLoop(MixLoop loop);
void MixRunWith(MixLoop loop, const int8_t* ram, uint32_t pos, uint32_t inc, int32_t gl, int32_t gr,
                int32_t* left, int32_t* right, uint32_t run);

// The sums as interleaved 16-bit stereo: each clamped to -32768..32767.
void ClampToPcm(const int32_t* left, const int32_t* right, int16_t* out, size_t frames);

}  // namespace pc::gusmix
