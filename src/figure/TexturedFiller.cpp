#include <array>
#include <climits>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__wasm_simd128__) && defined(__SSSE3__)
#include <tmmintrin.h>  // the web build's: SSSE3 in wasm's SIMD
#endif

#include "figure/EdgeWalk.h"
#include "figure/Figure.h"
#include "figure/TexturedSpans.h"
#include "pc/Program.h"

uint8_t* ScreenBuffer;

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kRightColumn = 319;

// One edge chain with its texture coordinates, which carry 8 fractional bits.
struct Chain : edgewalk::Edge {
  int32_t u, v, du, dv;
};

// ceil(2^32 / w) for the span widths of a screen and more: for n < 2^22 and
// w <= 1024, (n * r) >> 32 is exactly n / w rounded down (the error of r,
// less than w / 2^32 per unit of n, stays below 1 / w).
constexpr int32_t kReciprocalWidths = 1024;
consteval std::array<uint64_t, kReciprocalWidths + 1> BuildReciprocals() {
  std::array<uint64_t, kReciprocalWidths + 1> r{};
  for (uint64_t w = 1; w <= kReciprocalWidths; ++w) r[w] = ((uint64_t{1} << 32) + w - 1) / w;
  return r;
}
constexpr std::array<uint64_t, kReciprocalWidths + 1> kReciprocals = BuildReciprocals();

// The span's step of a texture coordinate: the division of the filler's
// fixed point, truncated toward zero. A multiplication where the values
// allow it (always, for the maps' coordinates), the checked 64-bit division
// otherwise.
inline int32_t SpanStep(int64_t difference, int32_t width) {
  // A negative width (the chains crossed over: nothing is drawn, but the
  // coordinates still step) divides like its magnitude, with the sign turned.
  const int32_t magnitudeWidth = width < 0 ? -width : width;
  if (width != 0 && magnitudeWidth <= kReciprocalWidths && difference > -(int64_t{1} << 22) &&
      difference < (int64_t{1} << 22)) {
    const uint64_t magnitude = static_cast<uint64_t>(difference < 0 ? -difference : difference);
    const auto q = static_cast<int32_t>((magnitude * kReciprocals[static_cast<size_t>(magnitudeWidth)]) >> 32);
    return (difference < 0) != (width < 0) ? -q : q;
  }
  return pc::Divide<int32_t>(difference, width);
}

// The coordinates of an edge that begins: its corners' and their steps a row.
struct CornerSetUp {
  const TexCoord* corners;
  [[gnu::always_inline]] void operator()(Chain& c) const {
    // More than four points take the corners over again.
    const TexCoord& ta = corners[c.cur & 3];
    const TexCoord& te = corners[c.next & 3];
    c.du = SpanStep(int64_t{te.u - ta.u} * 256, c.dy);
    c.dv = SpanStep(int64_t{te.v - ta.v} * 256, c.dy);
    c.u = ta.u * 256;
    c.v = ta.v * 256;
  }
};

// The texel at (u >> 8, v >> 8) of the map at `base`, the address wrapping
// at 64 KB like the segment it lies in.
inline uint8_t Texel(const uint8_t* texels, uint32_t base, uint32_t rowShift, uint32_t u, uint32_t v) {
  uint32_t at = base + static_cast<uint32_t>(static_cast<int32_t>(u) >> 8) + ((v & ~0xFFu) >> rowShift);
  return texels[at & 0xFFFF];
}

// What a span needs of its map: the texel buffer, the map's first texel and
// the shift of its rows, and for the vector loops the same in every lane.
struct SpanMap {
  const uint8_t* texels;
  uint32_t base;
  uint32_t rowShift;
#if defined(__SSE2__)
  __m128i base8, shift;
#endif
};

SpanMap MapOf(const uint8_t* texels, uint32_t base, uint32_t rowShift) {
  return SpanMap{texels, base, rowShift
#if defined(__SSE2__)
                 ,
                 _mm_set1_epi16(static_cast<int16_t>(base)), _mm_cvtsi32_si128(static_cast<int32_t>(rowShift))
#endif
  };
}

// The three loops behind a span. Each draws n > 0 pixels from `out` on,
// starting at (u, v) and stepping by (du, dv) per pixel (wrapping in 32
// bits), then repeats the last one once.

// One texel a pixel.
[[gnu::always_inline]] inline void PlainSpan(uint8_t* out, const SpanMap& map, uint32_t u, uint32_t v,
                                             uint32_t du, uint32_t dv, int32_t n) {
  const uint8_t* const texels = map.texels;
  uint8_t texel = 0;
  for (int32_t i = 0; i < n; ++i) {
    texel = Texel(texels, map.base, map.rowShift, u, v);
    out[i] = texel;
    u += du;
    v += dv;
  }
  out[n] = texel;
}

#if defined(__SSE2__)
// Where every u and v of the span lies in 0..65535 (always, for the maps'
// corners), 16-bit lanes give the same addresses as the plain loop: eight at
// a time, and each pixel is then one load and one store. u and v step
// linearly, so the two ends bound the span.
[[gnu::always_inline]] inline bool LanesHold(uint32_t u, uint32_t du, uint32_t v, uint32_t dv, int32_t n) {
  auto holds = [n](uint32_t x, uint32_t dx) {
    int64_t first = static_cast<int32_t>(x);
    int64_t end = first + int64_t{n - 1} * static_cast<int32_t>(dx);
    return first >= 0 && first <= 0xFFFF && end >= 0 && end <= 0xFFFF;
  };
  return holds(u, du) && holds(v, dv);
}

// x, x + dx, ..., x + 7 dx in 16-bit lanes.
[[gnu::always_inline]] inline __m128i Spread(uint32_t x, uint32_t dx) {
  const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  return _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(x)),
                       _mm_mullo_epi16(lanes, _mm_set1_epi16(static_cast<int16_t>(dx))));
}

// The texel addresses of eight pixels from their u and v.
[[gnu::always_inline]] inline __m128i Addresses(const SpanMap& map, __m128i us, __m128i vs) {
  return _mm_add_epi16(_mm_add_epi16(map.base8, _mm_srli_epi16(us, 8)),
                       _mm_srl_epi16(_mm_and_si128(vs, _mm_set1_epi16(static_cast<int16_t>(0xFF00))), map.shift));
}

[[gnu::always_inline]] inline void DrawEight(uint8_t* p, const uint8_t* texels, __m128i at) {
  p[0] = texels[_mm_extract_epi16(at, 0)];
  p[1] = texels[_mm_extract_epi16(at, 1)];
  p[2] = texels[_mm_extract_epi16(at, 2)];
  p[3] = texels[_mm_extract_epi16(at, 3)];
  p[4] = texels[_mm_extract_epi16(at, 4)];
  p[5] = texels[_mm_extract_epi16(at, 5)];
  p[6] = texels[_mm_extract_epi16(at, 6)];
  p[7] = texels[_mm_extract_epi16(at, 7)];
}

// The last `left` (0..7) pixels of a span ending at out[n - 1] from the
// lanes' addresses, and the repeat of the last one. The addresses go through
// memory once: a switch of extracts holds more registers than the filler's
// rows can spare.
[[gnu::always_inline]] inline void DrawRest(uint8_t* out, int32_t n, const uint8_t* texels, __m128i at,
                                            int32_t left) {
  uint8_t* const p = out + (n - left);
  alignas(16) uint16_t lanes[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), at);
  for (int32_t k = 0; k < left; ++k) p[k] = texels[lanes[k]];
  out[n] = out[n - 1];
}

// Eight pixels a turn, each texel fetched on its own, where the lanes hold.
[[gnu::always_inline]] inline void Sse2Lanes(uint8_t* out, const SpanMap& map, uint32_t u, uint32_t v, uint32_t du,
                                             uint32_t dv, int32_t n) {
  __m128i us = Spread(u, du), vs = Spread(v, dv);
  int32_t done = 0;
  if (n >= 8) {
    const __m128i du8 = _mm_set1_epi16(static_cast<int16_t>(8 * du));
    const __m128i dv8 = _mm_set1_epi16(static_cast<int16_t>(8 * dv));
    for (; done + 8 <= n; done += 8) {
      DrawEight(out + done, map.texels, Addresses(map, us, vs));
      us = _mm_add_epi16(us, du8);
      vs = _mm_add_epi16(vs, dv8);
    }
  }
  DrawRest(out, n, map.texels, Addresses(map, us, vs), n - done);
}

[[gnu::always_inline]] inline void Sse2Span(uint8_t* out, const SpanMap& map, uint32_t u, uint32_t v, uint32_t du,
                                            uint32_t dv, int32_t n) {
  if (!LanesHold(u, du, v, dv, n)) return PlainSpan(out, map, u, v, du, dv, n);
  Sse2Lanes(out, map, u, v, du, dv, n);
}
#endif

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define TANZHAUS_SSSE3_SPANS 1
#define TANZHAUS_SSSE3 __attribute__((target("ssse3")))
#elif defined(__wasm_simd128__) && defined(__SSSE3__)
// Built for wasm's SIMD, which every engine that runs the build has; the
// shuffle is its swizzle.
#define TANZHAUS_SSSE3_SPANS 1
#define TANZHAUS_WASM_SPANS 1
#define TANZHAUS_SSSE3
#endif
#if TANZHAUS_SSSE3_SPANS

// Where the eight texel addresses at `at` lie within 16 bytes of `first`
// and the 16 bytes from it inside the segment, one load and a byte shuffle
// fetch them all, with the offsets from the first, 0..15, as the shuffle's
// control. `d` gets them.
[[gnu::always_inline]] TANZHAUS_SSSE3 inline bool InWindow(__m128i at, uint32_t first, __m128i& d) {
  d = _mm_sub_epi16(at, _mm_set1_epi16(static_cast<int16_t>(first)));
  return first <= 0xFFF0 &&
         _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(d, _mm_set1_epi16(15)), _mm_setzero_si128())) == 0xFFFF;
}

// A span of sixteen pixels or more: sixteen a turn, as many turns as fit,
// then eight if they fit; where a group's texels lie in one window (a map
// stretched over the screen, most of the background face), one load and a
// shuffle fetch them all, elsewhere each is fetched on its own. Then the
// SSE2 loop's rest. Out of line, so that the filler's rows keep their
// registers for the shorter spans, most of a figure's.
[[gnu::noinline]] TANZHAUS_SSSE3 void Ssse3WideSpan(uint8_t* out, const SpanMap& map, uint32_t u, uint32_t v,
                                                     uint32_t du, uint32_t dv, int32_t n) {
  const uint8_t* const texels = map.texels;
  const __m128i du8 = _mm_set1_epi16(static_cast<int16_t>(8 * du));
  const __m128i dv8 = _mm_set1_epi16(static_cast<int16_t>(8 * dv));
  __m128i us = Spread(u, du), vs = Spread(v, dv);
  auto next = [&] {
    const __m128i at = Addresses(map, us, vs);
    us = _mm_add_epi16(us, du8);
    vs = _mm_add_epi16(vs, dv8);
    return at;
  };
  int32_t done = 0;
  for (; done + 16 <= n; done += 16) {
    const __m128i atLo = next();
    const __m128i atHi = next();
    const auto first = static_cast<uint32_t>(_mm_extract_epi16(atLo, 0));
    __m128i dLo, dHi;
    if (InWindow(atLo, first, dLo) && InWindow(atHi, first, dHi)) {
      const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + first));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_shuffle_epi8(window, _mm_packus_epi16(dLo, dHi)));
    } else {
      DrawEight(out + done, texels, atLo);
      DrawEight(out + done + 8, texels, atHi);
    }
  }
  if (done + 8 <= n) {
    const __m128i at = next();
    const auto first = static_cast<uint32_t>(_mm_extract_epi16(at, 0));
    __m128i d;
    if (InWindow(at, first, d)) {
      const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + first));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + done), _mm_shuffle_epi8(window, _mm_packus_epi16(d, d)));
    } else {
      DrawEight(out + done, texels, at);
    }
    done += 8;
  }
  DrawRest(out, n, texels, Addresses(map, us, vs), n - done);
}

// The windows for spans of sixteen pixels or more; the SSE2 loop for the
// shorter ones, where a window's test and a call cost more than they save.
[[gnu::always_inline]] inline void Ssse3Span(uint8_t* out, const SpanMap& map, uint32_t u, uint32_t v, uint32_t du,
                                             uint32_t dv, int32_t n) {
  if (!LanesHold(u, du, v, dv, n)) return PlainSpan(out, map, u, v, du, dv, n);
  if (n >= 16) return Ssse3WideSpan(out, map, u, v, du, dv, n);
  Sse2Lanes(out, map, u, v, du, dv, n);
}
#endif

using SpanFn = void (*)(uint8_t*, const SpanMap&, uint32_t, uint32_t, uint32_t, uint32_t, int32_t);

// The filler around one of the span loops; each loop gets a whole copy, so
// that its spans are drawn without a call.
template <SpanFn Span>
[[gnu::always_inline]] inline void Fill(const ScreenPoint* points, int16_t last, uint8_t texture) {
  // Local pointers: the pixel stores could otherwise alias the globals.
  uint8_t* const image = ScreenBuffer;
  const uint8_t* const texels = TextureBuffer;
  if (image == nullptr || texels == nullptr) return;
  const TextureEntry& map = TextureTable[texture];
  const uint32_t sizeClass = map.sizeClass & 3u;
  const TexCoord* corners = CornerTable[sizeClass];
  const SpanMap spanMap = MapOf(texels, map.offset, sizeClass + 1);

  // Of several points on the top row the last one wins.
  edgewalk::Walk<edgewalk::Top::kLast, Chain>(
      points, last, CornerSetUp{corners}, [&](int32_t y, Chain& back, Chain& fore) {
        const int32_t xl = back.x, xr = fore.x;
        // An empty or unseen row does not advance the chains' coordinates
        // either: from here on they lag a row behind the chains' x.
        if (xr == xl || xr < 0 || xl > kRightColumn) return;
        if (y >= 0) {
          const int32_t right = xr >= kWidth ? kRightColumn : xr;
          int32_t n = right - xl;
          const int32_t width = xr - xl;
          const int32_t du = SpanStep(int64_t{fore.u} - back.u, width);
          const int32_t dv = SpanStep(int64_t{fore.v} - back.v, width);
          int32_t u = back.u, v = back.v, column = xl;
          if (column < 0) {
            // The first visible pixel samples where the unclipped span is.
            int32_t skipped = -column;
            u = static_cast<int32_t>(u + int64_t{skipped} * du);
            v = static_cast<int32_t>(v + int64_t{skipped} * dv);
            n -= skipped;
            column = 0;
          }
          // The pixel at `right` repeats the texel before it.
          if (n > 0)
            Span(image + y * kWidth + column, spanMap, static_cast<uint32_t>(u), static_cast<uint32_t>(v),
                 static_cast<uint32_t>(du), static_cast<uint32_t>(dv), n);
        }
        fore.u += fore.du, fore.v += fore.dv;
        back.u += back.du, back.v += back.dv;
      });
}

void FillTexturedPlain(const ScreenPoint* points, int16_t last, uint8_t texture) {
  Fill<PlainSpan>(points, last, texture);
}
#if defined(__SSE2__)
void FillTexturedSse2(const ScreenPoint* points, int16_t last, uint8_t texture) {
  Fill<Sse2Span>(points, last, texture);
}
#endif
#if TANZHAUS_SSSE3_SPANS
void FillTexturedSsse3(const ScreenPoint* points, int16_t last, uint8_t texture) {
  Fill<Ssse3Span>(points, last, texture);
}
#endif

using FillFn = void (*)(const ScreenPoint*, int16_t, uint8_t);

FillFn FillFor(spans::SpanLoop loop) {
  using spans::SpanLoop;
  if (!spans::HasSpanLoop(loop)) loop = SpanLoop::kPlain;
  switch (loop) {
#if TANZHAUS_SSSE3_SPANS
    case SpanLoop::kSsse3: return FillTexturedSsse3;
#endif
#if defined(__SSE2__)
    case SpanLoop::kSse2: return FillTexturedSse2;
#endif
    default: return FillTexturedPlain;
  }
}

}  // namespace

namespace spans {

bool HasSpanLoop(SpanLoop loop) {
  switch (loop) {
#if defined(__SSE2__)
    case SpanLoop::kSse2: return true;
#endif
#if TANZHAUS_SSSE3_SPANS
    case SpanLoop::kSsse3: {
#if TANZHAUS_WASM_SPANS
      return true;
#else
      static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
      }();
      return has;
#endif
    }
#endif
    case SpanLoop::kPlain: return true;
    default: return false;
  }
}

void DrawSpanWith(SpanLoop loop, uint8_t* out, const uint8_t* texels, uint32_t base, uint32_t rowShift,
                  uint32_t u, uint32_t v, uint32_t du, uint32_t dv, int32_t n) {
  const SpanMap map = MapOf(texels, base, rowShift);
  if (!HasSpanLoop(loop)) loop = SpanLoop::kPlain;
  switch (loop) {
#if TANZHAUS_SSSE3_SPANS
    case SpanLoop::kSsse3: Ssse3Span(out, map, u, v, du, dv, n); break;
#endif
#if defined(__SSE2__)
    case SpanLoop::kSse2: Sse2Span(out, map, u, v, du, dv, n); break;
#endif
    default: PlainSpan(out, map, u, v, du, dv, n); break;
  }
}

void FillTexturedWith(SpanLoop loop, const ScreenPoint* points, int16_t last, uint8_t texture) {
  FillFor(loop)(points, last, texture);
}

int32_t SpanStep(int64_t difference, int32_t width) { return ::SpanStep(difference, width); }

}  // namespace spans

namespace {
// The best loop the processor has, chosen at the program's start.
const FillFn BestFill =
    FillFor(spans::HasSpanLoop(spans::SpanLoop::kSsse3) ? spans::SpanLoop::kSsse3 : spans::SpanLoop::kSse2);
}  // namespace

void FillTextured(const ScreenPoint* points, int16_t last, uint8_t texture) { BestFill(points, last, texture); }
