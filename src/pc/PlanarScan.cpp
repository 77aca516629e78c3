#include "pc/PlanarScan.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TANZHAUS_X86_SCAN 1
#endif

namespace pc::planarscan {

namespace {

// Byte i of entry v holds bit (7 - i) of v: the eight pixels of one plane byte,
// leftmost first, ready to be shifted into their plane's bit.
struct SpreadTable {
  uint64_t v[256];
  constexpr SpreadTable() : v{} {
    for (int b = 0; b < 256; ++b) {
      uint64_t r = 0;
      for (int i = 0; i < 8; ++i) r |= uint64_t((b >> (7 - i)) & 1) << (8 * i);
      v[b] = r;
    }
  }
};
constexpr SpreadTable kSpread;

void ScanPlain(const uint8_t* cells, int count, const uint8_t lut[16], uint8_t* out) {
  bool identity = true;
  for (int i = 0; i < 16; ++i) identity = identity && lut[i] == i;
  for (int c = 0; c < count; ++c, cells += 4, out += 8) {
    uint64_t px = kSpread.v[cells[0]] | (kSpread.v[cells[1]] << 1) | (kSpread.v[cells[2]] << 2) |
                  (kSpread.v[cells[3]] << 3);
    if (identity) {
      // Byte i of px (counted from the low end) is pixel i.
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &px, 8);
        continue;
      }
    }
    for (int i = 0; i < 8; ++i) out[i] = lut[(px >> (8 * i)) & 0x0F];
  }
}

#if TANZHAUS_X86_SCAN

// Two cells, sixteen pixels, in each 128-bit lane: for each plane a byte
// shuffle spreads its byte of each cell over that cell's eight pixels, a
// test of each pixel's bit gives 0 or FFh, and the plane's bit is kept; the
// palette is a byte shuffle of its sixteen entries.
#define TANZHAUS_SCAN_GROUP(V, set1, shuffle, and_, or_, cmpeq)                              \
  V colour = and_(cmpeq(and_(shuffle(in, spread0), bits), bits), set1(1));                  \
  colour = or_(colour, and_(cmpeq(and_(shuffle(in, spread1), bits), bits), set1(2)));       \
  colour = or_(colour, and_(cmpeq(and_(shuffle(in, spread2), bits), bits), set1(4)));       \
  colour = or_(colour, and_(cmpeq(and_(shuffle(in, spread3), bits), bits), set1(8)));       \
  colour = shuffle(palette, colour)
// The shuffle control that spreads plane p's byte of cells 0 and 1.
#define TANZHAUS_SPREAD(p) _mm_setr_epi8(p, p, p, p, p, p, p, p, p + 4, p + 4, p + 4, p + 4, p + 4, p + 4, p + 4, p + 4)

__attribute__((target("ssse3"))) void ScanSsse3(const uint8_t* cells, int count, const uint8_t lut[16],
                                                 uint8_t* out) {
  const __m128i palette = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lut));
  const __m128i bits = _mm_setr_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
  const __m128i spread0 = TANZHAUS_SPREAD(0), spread1 = TANZHAUS_SPREAD(1), spread2 = TANZHAUS_SPREAD(2),
                spread3 = TANZHAUS_SPREAD(3);
  int c = 0;
  for (; c + 2 <= count; c += 2, cells += 8, out += 16) {
    __m128i in = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cells));
    TANZHAUS_SCAN_GROUP(__m128i, _mm_set1_epi8, _mm_shuffle_epi8, _mm_and_si128, _mm_or_si128, _mm_cmpeq_epi8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), colour);
  }
  ScanPlain(cells, count - c, lut, out);
}

__attribute__((target("avx2"))) void ScanAvx2(const uint8_t* cells, int count, const uint8_t lut[16],
                                               uint8_t* out) {
  const __m256i palette = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lut)));
  const __m256i bits = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1));
  const __m256i spread0 = _mm256_broadcastsi128_si256(TANZHAUS_SPREAD(0)),
                spread1 = _mm256_broadcastsi128_si256(TANZHAUS_SPREAD(1)),
                spread2 = _mm256_broadcastsi128_si256(TANZHAUS_SPREAD(2)),
                spread3 = _mm256_broadcastsi128_si256(TANZHAUS_SPREAD(3));
  int c = 0;
  // Cells 0, 1 in the low lane, 2, 3 in the high one.
  for (; c + 4 <= count; c += 4, cells += 16, out += 32) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells));
    __m256i in = _mm256_inserti128_si256(_mm256_castsi128_si256(four), _mm_srli_si128(four, 8), 1);
    TANZHAUS_SCAN_GROUP(__m256i, _mm256_set1_epi8, _mm256_shuffle_epi8, _mm256_and_si256, _mm256_or_si256,
                        _mm256_cmpeq_epi8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), colour);
  }
  _mm256_zeroupper();
  ScanSsse3(cells, count - c, lut, out);
}

#undef TANZHAUS_SCAN_GROUP
#undef TANZHAUS_SPREAD

#endif

}  // namespace

#if TANZHAUS_X86_SCAN

bool HasScanLoop(ScanLoop loop) {
  __builtin_cpu_init();
  if (loop == ScanLoop::kAvx2) return __builtin_cpu_supports("avx2") != 0;
  return loop != ScanLoop::kSsse3 || __builtin_cpu_supports("ssse3") != 0;
}

namespace {

// The loop of `loop`, the processor's permitting.
using ScanFunction = void (*)(const uint8_t*, int, const uint8_t*, uint8_t*);
ScanFunction Loop(ScanLoop loop) {
  if (!HasScanLoop(loop)) return ScanPlain;
  return loop == ScanLoop::kAvx2 ? ScanAvx2 : loop == ScanLoop::kSsse3 ? ScanSsse3 : ScanPlain;
}

}  // namespace

void ScanCellsWith(ScanLoop loop, const uint8_t* cells, int count, const uint8_t lut[16], uint8_t* out) {
  Loop(loop)(cells, count, lut, out);
}

void ScanCells(const uint8_t* cells, int count, const uint8_t lut[16], uint8_t* out) {
  static const ScanFunction best = Loop(HasScanLoop(ScanLoop::kAvx2) ? ScanLoop::kAvx2 : ScanLoop::kSsse3);
  best(cells, count, lut, out);
}

#else

bool HasScanLoop(ScanLoop loop) { return loop == ScanLoop::kPlain; }

void ScanCellsWith(ScanLoop, const uint8_t* cells, int count, const uint8_t lut[16], uint8_t* out) {
  ScanPlain(cells, count, lut, out);
}

void ScanCells(const uint8_t* cells, int count, const uint8_t lut[16], uint8_t* out) {
  ScanPlain(cells, count, lut, out);
}

#endif

}  // namespace pc::planarscan
