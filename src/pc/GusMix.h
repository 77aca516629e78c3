// The sound card's inner mixing loop: one voice's samples of a run, linearly
// interpolated between two source bytes with nine fraction bits and added
// into the stereo mix with the pan's gains:
//
//   s = s0 * 512 + (s1 - s0) * frac,  left += (s * gl) >> 16,  right += (s * gr) >> 16
//
// There is a plain loop and, where the processor has SSE4.1, a vector loop
// that gives the same sums, bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc::gusmix {

// Bytes that a run may read past its last pair: the card memory carries
// this much padding after its end.
constexpr uint32_t kReadAhead = 16;

// Adds `run` samples into `out` (interleaved left, right). `pos` is the
// position in 1/1024 bytes and steps by `inc` per sample; every byte pair
// read, ram[pos >> 10] and the one after it, must lie inside `ram`, and the
// kReadAhead bytes after the last pair must be readable.
// |gl|, |gr| <= 32767, and the samples are signed bytes, so s * gain fits in
// 32 bits.
void MixRun(const int8_t* ram, uint32_t pos, uint32_t inc, int32_t gl, int32_t gr, int32_t* out,
            uint32_t run);

// The two loops behind MixRun, for tests that compare them.
void MixRunPlain(const int8_t* ram, uint32_t pos, uint32_t inc, int32_t gl, int32_t gr, int32_t* out,
                 uint32_t run);
// False where the processor lacks the vector loop; MixRunVector then runs
// the plain one.
bool HasVectorMix();
void MixRunVector(const int8_t* ram, uint32_t pos, uint32_t inc, int32_t gl, int32_t gr, int32_t* out,
                  uint32_t run);

// The mix as 16-bit output: each sum clamped to -32768..32767.
void ClampToPcm(const int32_t* mix, int16_t* out, size_t count);

}  // namespace pc::gusmix
