#include "pc/GusMix.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TANZHAUS_X86_MIX 1
#endif

namespace pc::gusmix {

void MixRunPlain(const int8_t* ram, uint32_t pos, uint32_t inc, int32_t gl, int32_t gr, int32_t* out,
                 uint32_t run) {
  for (int32_t* const end = out + 2 * size_t{run}; out != end; out += 2) {
    const int8_t* pair = ram + (pos >> 10);
    int32_t s0 = pair[0];
    int32_t s1 = pair[1];
    auto frac = static_cast<int32_t>((pos >> 1) & 511);
    int32_t s = s0 * 512 + (s1 - s0) * frac;
    out[0] += (s * gl) >> 16;
    out[1] += (s * gr) >> 16;
    pos += inc;
  }
}

#if TANZHAUS_X86_MIX

namespace {

#define TANZHAUS_SSE41 __attribute__((target("sse4.1")))

// Two samples' s, each twice ([s0, s0, s1, s1]), times [gl, gr, gl, gr] into
// two stereo frames of the mix.
TANZHAUS_SSE41 inline void AddFrames(int32_t* at, __m128i twice, __m128i gains) {
  __m128i v = _mm_srai_epi32(_mm_mullo_epi32(twice, gains), 16);
  __m128i* p = reinterpret_cast<__m128i*>(at);
  _mm_storeu_si128(p, _mm_add_epi32(_mm_loadu_si128(p), v));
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
                                int32_t* out, uint32_t run) {
  if (inc > 2048) {
    MixRunPlain(ram, pos, inc, gl, gr, out, run);
    return;
  }
  const __m128i steps = _mm_mullo_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7),
                                        _mm_set1_epi16(static_cast<int16_t>(inc)));
  const __m128i gains = _mm_setr_epi32(gl, gr, gl, gr);
  const __m128i zeroThenOffset = _mm_set1_epi16(0x0080);
  const __m128i nextByte = _mm_set1_epi16(0x0100);
  const __m128i fracMask = _mm_set1_epi16(511);
  const __m128i whole = _mm_set1_epi16(512);
  for (uint32_t groups = run / 8; groups > 0; --groups) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ram + (pos >> 10)));
    const __m128i rel = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(pos & 1023)), steps);
    const __m128i first = _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(rel, 10), 8), zeroThenOffset);
    const __m128i second = _mm_add_epi16(first, nextByte);
    const __m128i frac = _mm_and_si128(_mm_srli_epi16(rel, 1), fracMask);
    const __m128i rest = _mm_sub_epi16(whole, frac);
    const __m128i pairsLo = _mm_srai_epi16(_mm_shuffle_epi8(bytes, _mm_unpacklo_epi16(first, second)), 8);
    const __m128i pairsHi = _mm_srai_epi16(_mm_shuffle_epi8(bytes, _mm_unpackhi_epi16(first, second)), 8);
    const __m128i sLo = _mm_madd_epi16(pairsLo, _mm_unpacklo_epi16(rest, frac));
    const __m128i sHi = _mm_madd_epi16(pairsHi, _mm_unpackhi_epi16(rest, frac));
    AddFrames(out, _mm_shuffle_epi32(sLo, 0x50), gains);
    AddFrames(out + 4, _mm_shuffle_epi32(sLo, 0xFA), gains);
    AddFrames(out + 8, _mm_shuffle_epi32(sHi, 0x50), gains);
    AddFrames(out + 12, _mm_shuffle_epi32(sHi, 0xFA), gains);
    pos += 8 * inc;
    out += 16;
  }
  MixRunPlain(ram, pos, inc, gl, gr, out, run % 8);
}

}  // namespace

bool HasVectorMix() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1") != 0;
  }();
  return has;
}

void MixRunVector(const int8_t* ram, uint32_t pos, uint32_t inc, int32_t gl, int32_t gr, int32_t* out,
                  uint32_t run) {
  if (HasVectorMix()) MixRunSse41(ram, pos, inc, gl, gr, out, run);
  else MixRunPlain(ram, pos, inc, gl, gr, out, run);
}

#else

bool HasVectorMix() { return false; }

void MixRunVector(const int8_t* ram, uint32_t pos, uint32_t inc, int32_t gl, int32_t gr, int32_t* out,
                  uint32_t run) {
  MixRunPlain(ram, pos, inc, gl, gr, out, run);
}

#endif

void ClampToPcm(const int32_t* mix, int16_t* out, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  // The saturating pack is the clamp.
  for (; i + 8 <= count; i += 8) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
  }
#endif
  for (; i < count; ++i) out[i] = static_cast<int16_t>(mix[i] < -32768 ? -32768 : mix[i] > 32767 ? 32767 : mix[i]);
}

void MixRun(const int8_t* ram, uint32_t pos, uint32_t inc, int32_t gl, int32_t gr, int32_t* out,
            uint32_t run) {
  MixRunVector(ram, pos, inc, gl, gr, out, run);
}

}  // namespace pc::gusmix
