#include <array>
#include <climits>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "figure/Figure.h"
#include "pc/Program.h"

uint8_t* ScreenBuffer;

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kBottomRow = 199;
constexpr int32_t kRightColumn = 319;
constexpr int32_t kNoTop = 32000;

// One edge chain. Edges are walked with an integer error term; the texture
// coordinates carry 8 fractional bits. Everything is held in 32 bits, which
// gives the 16-bit walk's results for points up to 32,767 apart and keeps
// points farther apart well defined.
struct Chain {
  int32_t cur, next;
  int32_t x, adx, step, dy, count, error;
  int32_t u, v, du, dv;
};

[[gnu::always_inline]] inline void SetUpEdge(Chain& c, const ScreenPoint* points, const TexCoord* corners) {
  const ScreenPoint& a = points[c.cur];
  const ScreenPoint& e = points[c.next];
  c.x = a.sx;
  int32_t yEnd = e.sy == a.sy ? a.sy + 1 : e.sy;  // a horizontal edge is given one row
  c.dy = yEnd - a.sy;
  c.count = c.dy;
  c.adx = e.sx - a.sx;
  c.step = 1;
  if (c.adx < 0) c.adx = -c.adx, c.step = -1;
  c.error = 0;
  // More than four points take the corners over again.
  const TexCoord& ta = corners[c.cur & 3];
  const TexCoord& te = corners[c.next & 3];
  c.du = pc::Divide<int32_t>(int64_t{te.u - ta.u} * 256, c.dy);
  c.dv = pc::Divide<int32_t>(int64_t{te.v - ta.v} * 256, c.dy);
  c.u = ta.u * 256;
  c.v = ta.v * 256;
}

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

// The texel at (u >> 8, v >> 8) of the map at `base`, the address wrapping
// at 64 KB like the segment it lies in.
inline uint8_t Texel(const uint8_t* texels, uint32_t base, uint32_t rowShift, uint32_t u, uint32_t v) {
  uint32_t at = base + static_cast<uint32_t>(static_cast<int32_t>(u) >> 8) + ((v & ~0xFFu) >> rowShift);
  return texels[at & 0xFFFF];
}

// What a span needs of its map: the texel buffer, the map's first texel and
// the shift of its rows, and for the vector paths the same in every lane.
struct SpanMap {
  const uint8_t* texels;
  uint32_t base;
  uint32_t rowShift;
#if defined(__SSE2__)
  __m128i base8, shift;
#endif
};

#if defined(__SSE2__)
// The texel addresses of eight pixels from their u and v, in 16-bit lanes.
inline __m128i Addresses(const SpanMap& map, __m128i us, __m128i vs) {
  return _mm_add_epi16(_mm_add_epi16(map.base8, _mm_srli_epi16(us, 8)),
                       _mm_srl_epi16(_mm_and_si128(vs, _mm_set1_epi16(static_cast<int16_t>(0xFF00))), map.shift));
}
#endif

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define TANZHAUS_SSSE3_SPANS 1
// Sixteen pixels a turn, as many turns as fit in n, then eight if they fit,
// from the lanes' u and v on (moved on past what is drawn): where a group's
// texel addresses lie within 16 bytes of its first (a map stretched over the
// screen, most of the background face), one load and a byte shuffle fetch
// them all; elsewhere each is fetched on its own. Returns the pixels drawn.
__attribute__((target("ssse3"))) int32_t DrawSpanWindows(uint8_t* out, const SpanMap& map, __m128i& us,
                                                         __m128i& vs, __m128i du8, __m128i dv8, int32_t n) {
  const uint8_t* const texels = map.texels;
  const __m128i fifteen = _mm_set1_epi16(15);
  int32_t done = 0;
  for (; done + 16 <= n; done += 16, out += 16) {
    const __m128i atLo = Addresses(map, us, vs);
    us = _mm_add_epi16(us, du8);
    vs = _mm_add_epi16(vs, dv8);
    const __m128i atHi = Addresses(map, us, vs);
    us = _mm_add_epi16(us, du8);
    vs = _mm_add_epi16(vs, dv8);
    const auto first = static_cast<uint32_t>(_mm_extract_epi16(atLo, 0));
    const __m128i from = _mm_set1_epi16(static_cast<int16_t>(first));
    const __m128i dLo = _mm_sub_epi16(atLo, from), dHi = _mm_sub_epi16(atHi, from);
    // Every offset from the first address 0..15, and the window inside the segment.
    const __m128i over = _mm_or_si128(_mm_subs_epu16(dLo, fifteen), _mm_subs_epu16(dHi, fifteen));
    if (first <= 0xFFF0 && _mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())) == 0xFFFF) {
      const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + first));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(window, _mm_packus_epi16(dLo, dHi)));
    } else {
      out[0] = texels[first];
      out[1] = texels[_mm_extract_epi16(atLo, 1)];
      out[2] = texels[_mm_extract_epi16(atLo, 2)];
      out[3] = texels[_mm_extract_epi16(atLo, 3)];
      out[4] = texels[_mm_extract_epi16(atLo, 4)];
      out[5] = texels[_mm_extract_epi16(atLo, 5)];
      out[6] = texels[_mm_extract_epi16(atLo, 6)];
      out[7] = texels[_mm_extract_epi16(atLo, 7)];
      out[8] = texels[_mm_extract_epi16(atHi, 0)];
      out[9] = texels[_mm_extract_epi16(atHi, 1)];
      out[10] = texels[_mm_extract_epi16(atHi, 2)];
      out[11] = texels[_mm_extract_epi16(atHi, 3)];
      out[12] = texels[_mm_extract_epi16(atHi, 4)];
      out[13] = texels[_mm_extract_epi16(atHi, 5)];
      out[14] = texels[_mm_extract_epi16(atHi, 6)];
      out[15] = texels[_mm_extract_epi16(atHi, 7)];
    }
  }
  // Eight more, the same way, when they are there.
  if (done + 8 <= n) {
    const __m128i at = Addresses(map, us, vs);
    us = _mm_add_epi16(us, du8);
    vs = _mm_add_epi16(vs, dv8);
    const auto first = static_cast<uint32_t>(_mm_extract_epi16(at, 0));
    const __m128i d = _mm_sub_epi16(at, _mm_set1_epi16(static_cast<int16_t>(first)));
    if (first <= 0xFFF0 &&
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(d, fifteen), _mm_setzero_si128())) == 0xFFFF) {
      const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + first));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(window, _mm_packus_epi16(d, d)));
    } else {
      out[0] = texels[first];
      out[1] = texels[_mm_extract_epi16(at, 1)];
      out[2] = texels[_mm_extract_epi16(at, 2)];
      out[3] = texels[_mm_extract_epi16(at, 3)];
      out[4] = texels[_mm_extract_epi16(at, 4)];
      out[5] = texels[_mm_extract_epi16(at, 5)];
      out[6] = texels[_mm_extract_epi16(at, 6)];
      out[7] = texels[_mm_extract_epi16(at, 7)];
    }
    done += 8;
  }
  return done;
}

bool HasSsse3() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}
#endif

// Draws n > 0 pixels from `out` on, starting at (u, v) and stepping by
// (du, dv) per pixel (wrapping in 32 bits), then repeats the last one once.
inline void DrawSpan(uint8_t* out, const SpanMap& map, uint32_t u, uint32_t v, uint32_t du, uint32_t dv,
                     int32_t n) {
  const uint8_t* const texels = map.texels;
#if defined(__SSE2__)
  // Where every u and v of the span lies in 0..65535 (always, for the maps'
  // corners), 16-bit lanes give the same addresses: eight at a time, and each
  // pixel is then one load and one store. u and v step linearly, so the two
  // ends bound the span.
  auto inRange = [n](uint32_t x, uint32_t dx) {
    int64_t first = static_cast<int32_t>(x);
    int64_t end = first + int64_t{n - 1} * static_cast<int32_t>(dx);
    return first >= 0 && first <= 0xFFFF && end >= 0 && end <= 0xFFFF;
  };
  if (inRange(u, du) && inRange(v, dv)) {
    const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    auto spread = [&](uint32_t x, uint32_t dx) {
      return _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(x)),
                           _mm_mullo_epi16(lanes, _mm_set1_epi16(static_cast<int16_t>(dx))));
    };
    __m128i us = spread(u, du), vs = spread(v, dv);
    const __m128i du8 = _mm_set1_epi16(static_cast<int16_t>(8 * du));
    const __m128i dv8 = _mm_set1_epi16(static_cast<int16_t>(8 * dv));
    uint8_t* p = out;
    int32_t left = n;
#if TANZHAUS_SSSE3_SPANS
    if (left >= 8 && HasSsse3()) {
      const int32_t done = DrawSpanWindows(p, map, us, vs, du8, dv8, left);
      p += done;
      left -= done;
    }
#endif
    for (; left >= 8; left -= 8) {
      const __m128i at = Addresses(map, us, vs);
      p[0] = texels[_mm_extract_epi16(at, 0)];
      p[1] = texels[_mm_extract_epi16(at, 1)];
      p[2] = texels[_mm_extract_epi16(at, 2)];
      p[3] = texels[_mm_extract_epi16(at, 3)];
      p[4] = texels[_mm_extract_epi16(at, 4)];
      p[5] = texels[_mm_extract_epi16(at, 5)];
      p[6] = texels[_mm_extract_epi16(at, 6)];
      p[7] = texels[_mm_extract_epi16(at, 7)];
      p += 8;
      us = _mm_add_epi16(us, du8);
      vs = _mm_add_epi16(vs, dv8);
    }
    if (left > 0) {
      const __m128i at = Addresses(map, us, vs);
      switch (left) {
        case 7: p[6] = texels[_mm_extract_epi16(at, 6)]; [[fallthrough]];
        case 6: p[5] = texels[_mm_extract_epi16(at, 5)]; [[fallthrough]];
        case 5: p[4] = texels[_mm_extract_epi16(at, 4)]; [[fallthrough]];
        case 4: p[3] = texels[_mm_extract_epi16(at, 3)]; [[fallthrough]];
        case 3: p[2] = texels[_mm_extract_epi16(at, 2)]; [[fallthrough]];
        case 2: p[1] = texels[_mm_extract_epi16(at, 1)]; [[fallthrough]];
        default: p[0] = texels[_mm_extract_epi16(at, 0)]; break;
      }
    }
    out[n] = out[n - 1];
    return;
  }
#endif
  uint8_t texel = 0;
  for (int32_t i = 0; i < n; ++i) {
    texel = Texel(texels, map.base, map.rowShift, u, v);
    out[i] = texel;
    u += du;
    v += dv;
  }
  out[n] = texel;
}

inline void StepChain(Chain& c) {
  // An edge is stepped again only when it has rows, so dy > 0 here.
  while (c.error < 0) c.x += c.step, c.error += c.dy;
  c.error -= c.adx;
}

}  // namespace

void FillTextured(const ScreenPoint* points, int16_t last, uint8_t texture) {
  // Local pointers: the pixel stores could otherwise alias the globals.
  uint8_t* const image = ScreenBuffer;
  const uint8_t* const texels = TextureBuffer;
  if (image == nullptr || texels == nullptr || last < 0) return;
  const TextureEntry& map = TextureTable[texture];
  const uint32_t sizeClass = map.sizeClass & 3u;
  const TexCoord* corners = CornerTable[sizeClass];
  const uint32_t base = map.offset;
  const uint32_t rowShift = sizeClass + 1;
  SpanMap spanMap{texels, base, rowShift
#if defined(__SSE2__)
                  ,
                  _mm_set1_epi16(static_cast<int16_t>(base)), _mm_cvtsi32_si128(static_cast<int32_t>(rowShift))
#endif
  };

  // Of several points on the top row the last one wins.
  int32_t top = -1, topY = kNoTop;
  for (int32_t i = 0; i <= last; ++i) {
    if (points[i].sy <= topY) topY = points[i].sy, top = i;
  }
  if (top < 0) return;

  Chain back{}, fore{};
  back.cur = top;
  back.next = top - 1 < 0 ? last : top - 1;
  SetUpEdge(back, points, corners);
  fore.cur = top;
  fore.next = top + 1 > last ? 0 : top + 1;
  SetUpEdge(fore, points, corners);
  int32_t edgesLeft = last;
  int32_t y = topY;
  if (y > kBottomRow) return;

  for (;;) {
    StepChain(fore);
    if (--fore.count < 0) {
      if (--edgesLeft == 0) return;
      fore.cur = fore.next;
      fore.next = fore.cur + 1 > last ? 0 : fore.cur + 1;
      SetUpEdge(fore, points, corners);
    }
    StepChain(back);
    if (--back.count < 0) {
      if (--edgesLeft == 0) return;
      back.cur = back.next;
      back.next = back.cur - 1 < 0 ? last : back.cur - 1;
      SetUpEdge(back, points, corners);
    }

    const int32_t xl = back.x, xr = fore.x;
    // An empty or unseen row does not advance the chains' coordinates either:
    // from here on they lag a row behind the chains' x.
    if (xr != xl && xr >= 0 && xl <= kRightColumn) {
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
          DrawSpan(image + y * kWidth + column, spanMap, static_cast<uint32_t>(u), static_cast<uint32_t>(v),
                   static_cast<uint32_t>(du), static_cast<uint32_t>(dv), n);
      }
      fore.u += fore.du, fore.v += fore.dv;
      back.u += back.du, back.v += back.dv;
    }
    if (++y > kBottomRow) return;
  }
}
