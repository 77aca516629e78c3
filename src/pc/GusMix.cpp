#include "pc/GusMix.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TANZHAUS_X86_MIX 1
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define TANZHAUS_WASM_MIX 1
#endif

namespace pc::gusmix {

namespace {

void MixRunPlain(const int8_t* ram, uint32_t pos, uint32_t inc, int32_t gl, int32_t gr, int32_t* left,
                 int32_t* right, uint32_t run) {
  for (uint32_t i = 0; i < run; ++i) {
    const int8_t* pair = ram + (pos >> 10);
    int32_t s0 = pair[0];
    int32_t s1 = pair[1];
    auto frac = static_cast<int32_t>((pos >> 1) & 511);
    int32_t s = s0 * 512 + (s1 - s0) * frac;
    left[i] += (s * gl) >> 16;
    right[i] += (s * gr) >> 16;
    pos += inc;
  }
}

#if TANZHAUS_X86_MIX

#define TANZHAUS_SSE41 __attribute__((target("sse4.1")))
#define TANZHAUS_AVX2 __attribute__((target("avx2")))

// Four sums of s times a gain, shifted back by 16, added in.
TANZHAUS_SSE41 inline void AddScaled(int32_t* at, __m128i s, __m128i gain) {
  __m128i* p = reinterpret_cast<__m128i*>(at);
  _mm_storeu_si128(p, _mm_add_epi32(_mm_loadu_si128(p), _mm_srai_epi32(_mm_mullo_epi32(s, gain), 16)));
}

// Eight samples at a time. As long as a sample advances by at most two bytes
// (inc <= 2048), the eight byte pairs lie within 16 bytes of the first, and
// each sample's position from the first pair's byte, (pos & 1023) + k * inc,
// fits in a 16-bit lane. One load fetches the bytes; a byte shuffle with the
// control [zero, o, zero, o + 1] puts each pair's bytes in the high bytes of
// two words, ready for sign extension; the pair times (512 - frac, frac) is
// s0 * (512 - frac) + s1 * frac, which is s0 * 512 + (s1 - s0) * frac, in one
// multiply-add.
TANZHAUS_SSE41 void MixRunSse41(const int8_t* ram, uint32_t pos, uint32_t inc, int32_t gl, int32_t gr,
                                int32_t* left, int32_t* right, uint32_t run) {
  if (inc > 2048) {
    MixRunPlain(ram, pos, inc, gl, gr, left, right, run);
    return;
  }
  const __m128i steps = _mm_mullo_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7),
                                        _mm_set1_epi16(static_cast<int16_t>(inc)));
  const __m128i gainL = _mm_set1_epi32(gl), gainR = _mm_set1_epi32(gr);
  const __m128i zeroThenOffset = _mm_set1_epi16(0x0080);
  const __m128i nextByte = _mm_set1_epi16(0x0100);
  const __m128i fracMask = _mm_set1_epi16(511);
  const __m128i whole = _mm_set1_epi16(512);
  uint32_t i = 0;
  for (; i + 8 <= run; i += 8) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ram + (pos >> 10)));
    const __m128i rel = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(pos & 1023)), steps);
    const __m128i first = _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(rel, 10), 8), zeroThenOffset);
    const __m128i second = _mm_add_epi16(first, nextByte);
    const __m128i frac = _mm_and_si128(_mm_srli_epi16(rel, 1), fracMask);
    const __m128i rest = _mm_sub_epi16(whole, frac);
    const __m128i pairsLo = _mm_srai_epi16(_mm_shuffle_epi8(bytes, _mm_unpacklo_epi16(first, second)), 8);
    const __m128i pairsHi = _mm_srai_epi16(_mm_shuffle_epi8(bytes, _mm_unpackhi_epi16(first, second)), 8);
    const __m128i sLo = _mm_madd_epi16(pairsLo, _mm_unpacklo_epi16(rest, frac));  // samples 0..3
    const __m128i sHi = _mm_madd_epi16(pairsHi, _mm_unpackhi_epi16(rest, frac));  // samples 4..7
    AddScaled(left + i, sLo, gainL);
    AddScaled(left + i + 4, sHi, gainL);
    AddScaled(right + i, sLo, gainR);
    AddScaled(right + i + 4, sHi, gainR);
    pos += 8 * inc;
  }
  MixRunPlain(ram, pos, inc, gl, gr, left + i, right + i, run - i);
}

TANZHAUS_AVX2 inline void AddScaled256(int32_t* at, __m256i s, __m256i gain) {
  __m256i* p = reinterpret_cast<__m256i*>(at);
  _mm256_storeu_si256(p, _mm256_add_epi32(_mm256_loadu_si256(p), _mm256_srai_epi32(_mm256_mullo_epi32(s, gain), 16)));
}

// Two of the SSE4.1 loop's groups at once, one in each 128-bit half: samples
// 0..7 from the 16 bytes at the first sample's pair, samples 8..15 from those
// at the ninth's. The byte shuffle and the unpacking work within each half,
// so each half is the SSE4.1 group; two lane swaps put the sums back in order.
TANZHAUS_AVX2 void MixRunAvx2(const int8_t* ram, uint32_t pos, uint32_t inc, int32_t gl, int32_t gr,
                              int32_t* left, int32_t* right, uint32_t run) {
  if (inc > 2048) {
    MixRunPlain(ram, pos, inc, gl, gr, left, right, run);
    return;
  }
  const __m256i steps = _mm256_mullo_epi16(_mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7),
                                           _mm256_set1_epi16(static_cast<int16_t>(inc)));
  const __m256i gainL = _mm256_set1_epi32(gl), gainR = _mm256_set1_epi32(gr);
  const __m256i zeroThenOffset = _mm256_set1_epi16(0x0080);
  const __m256i nextByte = _mm256_set1_epi16(0x0100);
  const __m256i fracMask = _mm256_set1_epi16(511);
  const __m256i whole = _mm256_set1_epi16(512);
  uint32_t i = 0;
  for (; i + 16 <= run; i += 16) {
    const uint32_t pos8 = pos + 8 * inc;
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ram + (pos >> 10)))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(ram + (pos8 >> 10))), 1);
    const __m256i starts = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_set1_epi16(static_cast<int16_t>(pos & 1023))),
        _mm_set1_epi16(static_cast<int16_t>(pos8 & 1023)), 1);
    const __m256i rel = _mm256_add_epi16(starts, steps);
    const __m256i first = _mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(rel, 10), 8), zeroThenOffset);
    const __m256i second = _mm256_add_epi16(first, nextByte);
    const __m256i frac = _mm256_and_si256(_mm256_srli_epi16(rel, 1), fracMask);
    const __m256i rest = _mm256_sub_epi16(whole, frac);
    const __m256i pairsLo = _mm256_srai_epi16(_mm256_shuffle_epi8(bytes, _mm256_unpacklo_epi16(first, second)), 8);
    const __m256i pairsHi = _mm256_srai_epi16(_mm256_shuffle_epi8(bytes, _mm256_unpackhi_epi16(first, second)), 8);
    // s of samples [0..3 | 8..11] and [4..7 | 12..15].
    const __m256i sLo = _mm256_madd_epi16(pairsLo, _mm256_unpacklo_epi16(rest, frac));
    const __m256i sHi = _mm256_madd_epi16(pairsHi, _mm256_unpackhi_epi16(rest, frac));
    const __m256i s0to7 = _mm256_permute2x128_si256(sLo, sHi, 0x20);
    const __m256i s8to15 = _mm256_permute2x128_si256(sLo, sHi, 0x31);
    AddScaled256(left + i, s0to7, gainL);
    AddScaled256(left + i + 8, s8to15, gainL);
    AddScaled256(right + i, s0to7, gainR);
    AddScaled256(right + i + 8, s8to15, gainR);
    pos += 16 * inc;
  }
  // The compiler leaves the upper halves dirty on a tail call: every SSE
  // instruction after it, here and in the caller, would pay for them.
  _mm256_zeroupper();
  MixRunSse41(ram, pos, inc, gl, gr, left + i, right + i, run - i);
}

#endif

#if TANZHAUS_WASM_MIX

// Four sums of s times a gain, shifted back by 16, added in.
inline void AddScaled128(int32_t* at, v128_t s, v128_t gain) {
  wasm_v128_store(at, wasm_i32x4_add(wasm_v128_load(at), wasm_i32x4_shr(wasm_i32x4_mul(s, gain), 16)));
}

// The SSE4.1 loop in wasm's 128-bit instructions: the swizzle takes a lane
// index past 15 (the 0x80 bytes) as zero, as the byte shuffle does, and the
// dot product of 16-bit pairs is the multiply-add.
void MixRunSimd128(const int8_t* ram, uint32_t pos, uint32_t inc, int32_t gl, int32_t gr, int32_t* left,
                   int32_t* right, uint32_t run) {
  if (inc > 2048) {
    MixRunPlain(ram, pos, inc, gl, gr, left, right, run);
    return;
  }
  const v128_t steps = wasm_i16x8_mul(wasm_i16x8_make(0, 1, 2, 3, 4, 5, 6, 7),
                                      wasm_i16x8_splat(static_cast<int16_t>(inc)));
  const v128_t gainL = wasm_i32x4_splat(gl), gainR = wasm_i32x4_splat(gr);
  const v128_t zeroThenOffset = wasm_i16x8_splat(0x0080);
  const v128_t nextByte = wasm_i16x8_splat(0x0100);
  const v128_t fracMask = wasm_i16x8_splat(511);
  const v128_t whole = wasm_i16x8_splat(512);
  uint32_t i = 0;
  for (; i + 8 <= run; i += 8) {
    const v128_t bytes = wasm_v128_load(ram + (pos >> 10));
    const v128_t rel = wasm_i16x8_add(wasm_i16x8_splat(static_cast<int16_t>(pos & 1023)), steps);
    const v128_t first = wasm_v128_or(wasm_i16x8_shl(wasm_u16x8_shr(rel, 10), 8), zeroThenOffset);
    const v128_t second = wasm_i16x8_add(first, nextByte);
    const v128_t frac = wasm_v128_and(wasm_u16x8_shr(rel, 1), fracMask);
    const v128_t rest = wasm_i16x8_sub(whole, frac);
    const v128_t lo = wasm_i16x8_shuffle(first, second, 0, 8, 1, 9, 2, 10, 3, 11);
    const v128_t hi = wasm_i16x8_shuffle(first, second, 4, 12, 5, 13, 6, 14, 7, 15);
    const v128_t pairsLo = wasm_i16x8_shr(wasm_i8x16_swizzle(bytes, lo), 8);
    const v128_t pairsHi = wasm_i16x8_shr(wasm_i8x16_swizzle(bytes, hi), 8);
    const v128_t sLo = wasm_i32x4_dot_i16x8(pairsLo, wasm_i16x8_shuffle(rest, frac, 0, 8, 1, 9, 2, 10, 3, 11));
    const v128_t sHi = wasm_i32x4_dot_i16x8(pairsHi, wasm_i16x8_shuffle(rest, frac, 4, 12, 5, 13, 6, 14, 7, 15));
    AddScaled128(left + i, sLo, gainL);
    AddScaled128(left + i + 4, sHi, gainL);
    AddScaled128(right + i, sLo, gainR);
    AddScaled128(right + i + 4, sHi, gainR);
    pos += 8 * inc;
  }
  MixRunPlain(ram, pos, inc, gl, gr, left + i, right + i, run - i);
}

#endif

}  // namespace

#if TANZHAUS_X86_MIX

bool HasMixLoop(MixLoop loop) {
  static const bool sse41 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1") != 0;
  }();
  static const bool avx2 = sse41 && __builtin_cpu_supports("avx2") != 0;
  switch (loop) {
    case MixLoop::kSse41: return sse41;
    case MixLoop::kAvx2: return avx2;
    default: return true;
  }
}

void MixRunWith(MixLoop loop, const int8_t* ram, uint32_t pos, uint32_t inc, int32_t gl, int32_t gr,
                int32_t* left, int32_t* right, uint32_t run) {
  if (!HasMixLoop(loop)) loop = MixLoop::kPlain;
  switch (loop) {
    case MixLoop::kAvx2: MixRunAvx2(ram, pos, inc, gl, gr, left, right, run); break;
    case MixLoop::kSse41: MixRunSse41(ram, pos, inc, gl, gr, left, right, run); break;
    default: MixRunPlain(ram, pos, inc, gl, gr, left, right, run); break;
  }
}

void MixRun(const int8_t* ram, uint32_t pos, uint32_t inc, int32_t gl, int32_t gr, int32_t* left,
            int32_t* right, uint32_t run) {
  static const MixLoop best = HasMixLoop(MixLoop::kAvx2)    ? MixLoop::kAvx2
                              : HasMixLoop(MixLoop::kSse41) ? MixLoop::kSse41
                                                            : MixLoop::kPlain;
  // A volume ramp cuts runs of eight: too short for the wide loop's setting up.
  if (best == MixLoop::kAvx2 && run < 16) MixRunSse41(ram, pos, inc, gl, gr, left, right, run);
  else MixRunWith(best, ram, pos, inc, gl, gr, left, right, run);
}

#elif TANZHAUS_WASM_MIX

// Built for wasm's SIMD, which every engine that runs the build has.
bool HasMixLoop(MixLoop loop) { return loop == MixLoop::kPlain || loop == MixLoop::kSimd128; }

void MixRunWith(MixLoop loop, const int8_t* ram, uint32_t pos, uint32_t inc, int32_t gl, int32_t gr,
                int32_t* left, int32_t* right, uint32_t run) {
  if (loop == MixLoop::kSimd128) MixRunSimd128(ram, pos, inc, gl, gr, left, right, run);
  else MixRunPlain(ram, pos, inc, gl, gr, left, right, run);
}

void MixRun(const int8_t* ram, uint32_t pos, uint32_t inc, int32_t gl, int32_t gr, int32_t* left,
            int32_t* right, uint32_t run) {
  MixRunSimd128(ram, pos, inc, gl, gr, left, right, run);
}

#else

bool HasMixLoop(MixLoop loop) { return loop == MixLoop::kPlain; }

void MixRunWith(MixLoop, const int8_t* ram, uint32_t pos, uint32_t inc, int32_t gl, int32_t gr,
                int32_t* left, int32_t* right, uint32_t run) {
  MixRunPlain(ram, pos, inc, gl, gr, left, right, run);
}

void MixRun(const int8_t* ram, uint32_t pos, uint32_t inc, int32_t gl, int32_t gr, int32_t* left,
            int32_t* right, uint32_t run) {
  MixRunPlain(ram, pos, inc, gl, gr, left, right, run);
}

#endif

void ClampToPcm(const int32_t* left, const int32_t* right, int16_t* out, size_t frames) {
  size_t i = 0;
#if defined(__SSE2__)
  // The saturating pack is the clamp; unpacking interleaves the channels
  // (in the web build through emscripten's SSE2 in wasm SIMD).
  for (; i + 8 <= frames; i += 8) {
    auto load = [](const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    __m128i l = _mm_packs_epi32(load(left + i), load(left + i + 4));
    __m128i r = _mm_packs_epi32(load(right + i), load(right + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi16(l, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 8), _mm_unpackhi_epi16(l, r));
  }
#endif
  auto clamp = [](int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
  for (; i < frames; ++i) {
    out[2 * i] = clamp(left[i]);
    out[2 * i + 1] = clamp(right[i]);
  }
}

}  // namespace pc::gusmix
