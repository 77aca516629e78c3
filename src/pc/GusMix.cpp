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

// s of four samples: their positions, the 16 bytes from the first sample's
// pair on, and that pair's address in every lane. Each sample's pair is
// picked by a byte shuffle with the control [zero, o, zero, o + 1], which puts
// each source byte in the high byte of a word, ready for sign extension; the
// pair and (512 - frac, frac) then give s0 * (512 - frac) + s1 * frac, which
// is s0 * 512 + (s1 - s0) * frac, in one multiply-add.
TANZHAUS_SSE41 inline __m128i Interpolate(__m128i positions, __m128i bytes, __m128i first) {
  __m128i o = _mm_sub_epi32(_mm_srli_epi32(positions, 10), first);
  __m128i control = _mm_add_epi32(_mm_or_si128(_mm_slli_epi32(o, 8), _mm_slli_epi32(o, 24)),
                                  _mm_set1_epi32(0x01800080));
  __m128i pairs = _mm_srai_epi16(_mm_shuffle_epi8(bytes, control), 8);
  __m128i frac = _mm_and_si128(_mm_srli_epi32(positions, 1), _mm_set1_epi32(511));
  __m128i weights = _mm_add_epi32(_mm_slli_epi32(frac, 16), _mm_sub_epi32(_mm_set1_epi32(512), frac));
  return _mm_madd_epi16(pairs, weights);
}

// Two samples' s, each twice ([s0, s0, s1, s1]), times [gl, gr, gl, gr] into
// two stereo frames of the mix.
TANZHAUS_SSE41 inline void AddFrames(int32_t* at, __m128i twice, __m128i gains) {
  __m128i v = _mm_srai_epi32(_mm_mullo_epi32(twice, gains), 16);
  __m128i* p = reinterpret_cast<__m128i*>(at);
  _mm_storeu_si128(p, _mm_add_epi32(_mm_loadu_si128(p), v));
}

// Eight samples at a time. Their byte pairs lie within 16 bytes of the first
// one as long as a sample advances by at most two bytes (inc <= 2048), so
// one load fetches them all.
TANZHAUS_SSE41 void MixRunSse41(const int8_t* ram, uint32_t pos, uint32_t inc, int32_t gl, int32_t gr,
                                int32_t* out, uint32_t run) {
  if (inc > 2048) {
    MixRunPlain(ram, pos, inc, gl, gr, out, run);
    return;
  }
  const __m128i vinc = _mm_set1_epi32(static_cast<int32_t>(inc));
  __m128i posLo = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(pos)),
                                _mm_mullo_epi32(_mm_setr_epi32(0, 1, 2, 3), vinc));
  __m128i posHi = _mm_add_epi32(posLo, _mm_slli_epi32(vinc, 2));
  const __m128i step8 = _mm_slli_epi32(vinc, 3);
  const __m128i gains = _mm_setr_epi32(gl, gr, gl, gr);
  for (uint32_t groups = run / 8; groups > 0; --groups) {
    uint32_t a0 = pos >> 10;
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ram + a0));
    __m128i first = _mm_set1_epi32(static_cast<int32_t>(a0));
    __m128i sLo = Interpolate(posLo, bytes, first);
    __m128i sHi = Interpolate(posHi, bytes, first);
    AddFrames(out, _mm_shuffle_epi32(sLo, 0x50), gains);
    AddFrames(out + 4, _mm_shuffle_epi32(sLo, 0xFA), gains);
    AddFrames(out + 8, _mm_shuffle_epi32(sHi, 0x50), gains);
    AddFrames(out + 12, _mm_shuffle_epi32(sHi, 0xFA), gains);
    posLo = _mm_add_epi32(posLo, step8);
    posHi = _mm_add_epi32(posHi, step8);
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
