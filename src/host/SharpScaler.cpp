/*
 * Scales a picture of palette indices to a window, a screenshot or planar Y'CbCr. Configure turns
 * a pair of sizes into taps, which name for each output column and row the two source texels it
 * mixes and the weight of the second. RowArgb scales one source row across by those taps, and
 * ScaleArgb or ScaleI420 then copies or blends such rows downwards. Colours come from a 256-entry
 * table looked up before blending, so the same row code serves ARGB and packed Y'CbCr. The tables
 * and row buffers are members reused between calls, so one scaler cannot serve two threads at
 * once.
 */
#include "host/SharpScaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "media/Png.h"

namespace host {

// Sharp scaling acts as if each texel were first repeated k times, k being dst / src rounded up,
// and the result then scaled linearly to dst; only output pixels across a texel's edge become
// mixtures. For src 2 and dst 3, k is 2 and the three pixels are texel 0, an even mix (weight 128)
// and texel 1. With k = 1 it is plain linear scaling. src is a divisor and must not be 0.
void SharpScaler::Taps(int src, int dst, bool sharp, std::vector<Tap>& taps) {
  taps.resize(static_cast<size_t>(dst));
  int k = sharp ? std::max(1, (dst + src - 1) / src) : 1;
  int64_t pre = int64_t{src} * k;
  for (int x = 0; x < dst; ++x) {
    // Position in the pre-scaled picture, in 1/256 units, centre-aligned.
    int64_t p = ((2 * int64_t{x} + 1) * pre * 256) / (2 * int64_t{dst}) - 128;
    // Enlarging without the sharp step puts the first pixels' centres before the first texel's:
    // 320 to 640 gives -64 for x = 0, which is held at the edge.
    if (p < 0) p = 0;
    int64_t i = p >> 8;
    int64_t f = p & 255;
    int64_t j = std::min<int64_t>(i + 1, pre - 1);
    i = std::min<int64_t>(i, pre - 1);
    Tap t{static_cast<int>(i / k), static_cast<int>(j / k), static_cast<uint16_t>(f)};
    // A tap of no weight names the first texel twice, so that equal taps
    // compare equal and whole-number scales take the short paths.
    if (t.a == t.b || t.wb == 0) t.b = t.a, t.wb = 0;
    taps[static_cast<size_t>(x)] = t;
  }
}

// Every entry point that uses the taps calls this first; it costs four comparisons while the sizes
// stay the same. Neighbouring columns with equal taps are joined into runs, so RowArgb works out
// their colour once.
void SharpScaler::Configure(int srcW, int srcH, int dstW, int dstH) {
  if (srcW != srcW_ || srcH != srcH_ || dstW != dstW_ || dstH != dstH_) {
    Taps(srcW, dstW, sharp_, xt_);
    Taps(srcH, dstH, sharp_, yt_);
    srcW_ = srcW, srcH_ = srcH, dstW_ = dstW, dstH_ = dstH;
    xruns_.clear();
    for (const Tap& t : xt_) {
      if (!xruns_.empty() && xruns_.back().tap.a == t.a && xruns_.back().tap.b == t.b &&
          xruns_.back().tap.wb == t.wb)
        ++xruns_.back().count;
      else
        xruns_.push_back(Run{t, 1});
    }
    // 0 sends RowArgb through the runs. The short path needs a whole ratio of at most 4 and
    // exactly one unblended run per source texel, in order; linear enlargement fails this through
    // its weights.
    uniformCount_ = 0;
    if (dstW % srcW == 0 && dstW / srcW <= 4 && xruns_.size() == static_cast<size_t>(srcW)) {
      uniformCount_ = dstW / srcW;
      for (size_t i = 0; i < xruns_.size(); ++i)
        if (xruns_[i].tap.wb != 0 || xruns_[i].tap.a != static_cast<int>(i)) uniformCount_ = 0;
    }
  }
}

namespace {
// (a * (256 - w) + b * w) / 256 for each of the four bytes of two pixels.
// (Each channel's sum stays below 65,536, so no channel spills into the next.)
inline uint32_t Blend(uint32_t a, uint32_t b, uint32_t w) {
  // Taking alternate bytes leaves 16 bits for each product. The weights add up to 256, so two
  // equal bytes come out unchanged and an alpha of 255 stays 255.
  uint32_t rb = ((a & 0x00FF00FFu) * (256 - w) + (b & 0x00FF00FFu) * w) >> 8;
  uint32_t ag = (((a >> 8) & 0x00FF00FFu) * (256 - w) + ((b >> 8) & 0x00FF00FFu) * w) >> 8;
  return (rb & 0x00FF00FFu) | ((ag & 0x00FF00FFu) << 8);
}
}  // namespace

namespace {
// One row blended from two, w/256 of `b`: four pixels at a time where the
// processor has the vector unit every x86-64 has.
void BlendRow(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t* out, int n) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - w));
  const __m128i wb = _mm_set1_epi16(static_cast<short>(w));
  for (; x + 4 <= n; x += 4) {
    __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    // Bytes are widened to 16 bits; the largest sum, 255 x 256 = 65,280, still fits unsigned,
    // which is why the shift below must be the logical one. It truncates as Blend does, so the
    // pixels left for the plain loop match.
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), wa),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), wb));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), wa),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), wb));
    __m128i r = _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), r);
  }
#endif
  for (; x < n; ++x) out[x] = Blend(a[x], b[x], w);
}
}  // namespace

namespace {
// Each source texel as K output pixels, the loop unrolled for its K.
template <int K>
void RepeatTexels(const uint8_t* src, int n, const uint32_t* lut, uint32_t* out) {
  for (int x = 0; x < n; ++x) {
    uint32_t v = lut[src[x]];
    for (int i = 0; i < K; ++i) out[K * x + i] = v;
  }
}
}  // namespace

void SharpScaler::RowArgb(const uint8_t* src, const uint32_t* lut, uint32_t* out) const {
  // The common case of a whole-number scale across (320 to 960, 640 to
  // 1280...): every source pixel is the same number of output pixels.
  if (uniformCount_ > 0) {
    switch (uniformCount_) {
      case 1: RepeatTexels<1>(src, srcW_, lut, out); return;
      case 2: RepeatTexels<2>(src, srcW_, lut, out); return;
      case 3: RepeatTexels<3>(src, srcW_, lut, out); return;
      // Only 4 can arrive here, as Configure sets no larger count.
      default: RepeatTexels<4>(src, srcW_, lut, out); return;
    }
  }
  for (const Run& r : xruns_) {
    uint32_t a = lut[src[r.tap.a]];
    uint32_t v = r.tap.wb == 0 ? a : Blend(a, lut[src[r.tap.b]], r.tap.wb);
    for (int i = 0; i < r.count; ++i) *out++ = v;
  }
}

// Writes dstW x dstH opaque pixels; pitch counts pixels, not bytes. With changedRows, one flag per
// source row, the output rows that draw on no flagged row are left alone, so out must still hold
// the previous drawing at the same sizes. written receives the rows drawn as (first, count) runs:
// rows 10, 11, 12 and 20 give (10, 3) and (20, 1).
void SharpScaler::ScaleArgb(const uint8_t* pixels, int srcW, int srcH, const uint8_t* dac,
                            int dstW, int dstH, uint32_t* out, int pitch,
                            const uint8_t* changedRows, std::vector<std::pair<int, int>>* written) {
  if (written != nullptr) written->clear();
  Configure(srcW, srcH, dstW, dstH);
  uint32_t lut[256];
  for (int i = 0; i < 256; ++i)
    lut[i] = 0xFF000000u | (uint32_t{media::DacLevelTo8(dac[3 * i])} << 16) |
             (uint32_t{media::DacLevelTo8(dac[3 * i + 1])} << 8) | media::DacLevelTo8(dac[3 * i + 2]);
  // Each source row is scaled across once; the output rows are copies of
  // them or blends of two.
  rowCache_.resize(size_t(srcH) * dstW);
  // Cleared on every call, because the pixels or the palette may differ from the last one even at
  // the same sizes. A source row is then scaled only when an output row first asks for it.
  rowDone_.assign(static_cast<size_t>(srcH), 0);
  auto scaledRow = [&](int r) {
    uint32_t* row = rowCache_.data() + size_t(r) * dstW;
    if (!rowDone_[static_cast<size_t>(r)]) {
      RowArgb(pixels + size_t(r) * srcW, lut, row);
      rowDone_[static_cast<size_t>(r)] = 1;
    }
    return row;
  };
  for (int y = 0; y < dstH; ++y) {
    const Tap& ty = yt_[static_cast<size_t>(y)];
    // A blended row depends on two source rows, so a change in either one redraws it.
    if (changedRows != nullptr && !changedRows[ty.a] && (ty.wb == 0 || !changedRows[ty.b])) continue;
    if (written != nullptr) {
      if (!written->empty() && written->back().first + written->back().second == y) ++written->back().second;
      else written->emplace_back(y, 1);
    }
    uint32_t* row = out + size_t(y) * pitch;
    const uint32_t* a = scaledRow(ty.a);
    if (ty.wb == 0) {
      std::memcpy(row, a, size_t(dstW) * 4);
      continue;
    }
    BlendRow(a, scaledRow(ty.b), ty.wb, row, dstW);
  }
}

// The largest 4:3 rectangle, centred: 1920x1080 gives 1440x1080. In whole multiples the width and
// height factors are chosen separately, the largest area winning among shapes within a factor of
// 1.25 of 4:3, or else the closest shape. A 320x200 picture in that window becomes 1280x1000 at
// (80, 40).
Placement PlacePicture(bool wholeMultiples, int srcW, int srcH, int ww, int wh) {
  int dw = ww, dh = ww * 3 / 4;
  if (dh > wh) dh = wh, dw = wh * 4 / 3;
  dw = std::max(dw, 1), dh = std::max(dh, 1);
  if (wholeMultiples && srcW > 0 && srcH > 0) {
    const double quarter = std::log(1.25);
    int bestW = 0, bestH = 0;
    double bestOff = 1e9;
    for (int kx = 1; kx * srcW <= dw; ++kx) {
      for (int ky = 1; ky * srcH <= dh; ++ky) {
        int w = kx * srcW, h = ky * srcH;
        // The logarithm makes too wide and too narrow by the same factor count alike.
        double off = std::fabs(std::log(w * 3.0 / (h * 4.0)));
        bool near = off <= quarter, bestNear = bestOff <= quarter;
        bool larger = int64_t{w} * h > int64_t{bestW} * bestH;
        if ((near && (!bestNear || larger)) || (!near && !bestNear && off < bestOff))
          bestW = w, bestH = h, bestOff = off;
      }
    }
    // When not even the picture's own size fits, the 4:3 rectangle from above stands.
    if (bestW > 0) dw = bestW, dh = bestH;
  }
  return Placement{(ww - dw) / 2, (wh - dh) / 2, dw, dh};
}

// Flags the source rows behind a band of output rows, so that a following ScaleArgb with the same
// sizes draws the whole band again. Flags are only added, and a band reaching outside the picture
// is cut to it. Output rows outside the band that share a flagged source row are redrawn too.
void SharpScaler::MarkSourceRows(int srcW, int srcH, int dstW, int dstH, int first, int count,
                                 uint8_t* changedRows) {
  Configure(srcW, srcH, dstW, dstH);
  for (int y = std::max(0, first); y < std::min(dstH, first + count); ++y) {
    const Tap& t = yt_[static_cast<size_t>(y)];
    changedRows[t.a] = 1;
    changedRows[t.b] = 1;
  }
}

namespace {
// The Y' bytes of a row of packed Y'CbCr.
void LumaRow(const uint32_t* in, uint8_t* out, size_t n) {
  size_t x = 0;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi32(0xFF);
  for (; x + 16 <= n; x += 16) {
    auto load = [&](size_t i) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + i));
      return _mm_and_si128(_mm_srli_epi32(v, 8), low);
    };
    // The values are at most 255, so neither signed packing step can saturate.
    __m128i a = _mm_packs_epi32(load(0), load(4)), b = _mm_packs_epi32(load(8), load(12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(a, b));
  }
#endif
  for (; x < n; ++x) out[x] = static_cast<uint8_t>(in[x] >> 8);
}

// The chroma samples of two rows: each the rounded mean of a 2x2 square.
void ChromaRow(const uint32_t* r0, const uint32_t* r1, uint8_t* cb, uint8_t* cr, size_t n) {
  size_t x = 0;
#if defined(__SSE2__)
  // Cb in the low half of each 32-bit lane, Cr in the high half, summed in
  // 16 bits (at most 4 x 255 + 2).
  const __m128i mask = _mm_set1_epi32(0x00FF00FF), round = _mm_set1_epi16(2);
  auto chroma = [&](const uint32_t* p) {
    return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), mask);
  };
  auto pair = [&](size_t i) {
    __m128i a = _mm_add_epi16(chroma(r0 + i), chroma(r1 + i));
    __m128i b = _mm_add_epi16(chroma(r0 + i + 4), chroma(r1 + i + 4));
    // Pixels 0 and 2 of each group go into one register and 1 and 3 into the other, so that adding
    // them sums horizontal neighbours; the vertical ones are already summed.
    __m128i even = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    __m128i odd = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(even, odd), round), 2);
  };
  const __m128i low16 = _mm_set1_epi32(0xFFFF);
  for (; x + 8 <= n; x += 8) {
    __m128i s0 = pair(2 * x), s1 = pair(2 * x + 8);
    __m128i b = _mm_packs_epi32(_mm_and_si128(s0, low16), _mm_and_si128(s1, low16));
    __m128i r = _mm_packs_epi32(_mm_srli_epi32(s0, 16), _mm_srli_epi32(s1, 16));
    __m128i both = _mm_packus_epi16(b, r);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x), both);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x), _mm_srli_si128(both, 8));
  }
#endif
  for (; x < n; ++x) {
    // Both chroma channels summed at once: each sum stays below 1,024.
    uint32_t sum = (r0[2 * x] & 0xFF00FFu) + (r0[2 * x + 1] & 0xFF00FFu) +
                   (r1[2 * x] & 0xFF00FFu) + (r1[2 * x + 1] & 0xFF00FFu) + 0x20002u;
    // 0x20002 added 2 to each sum for rounding: Cb values 100, 101, 101, 101 make 405, and 405 >>
    // 2 is 101. The cast drops the Cr bits above.
    cb[x] = static_cast<uint8_t>(sum >> 2);
    cr[x] = static_cast<uint8_t>(sum >> 18);
  }
}
}  // namespace

// Lays the three planes end to end without padding: at 640x480, Cb starts at byte 307,200 and Cr
// at 384,000, in 460,800 bytes altogether. Both sizes are meant to be even.
void SharpScaler::ScaleI420(const uint8_t* pixels, int srcW, int srcH, const uint32_t* lut,
                            int dstW, int dstH, uint8_t* out) {
  const size_t w = static_cast<size_t>(dstW), cw = w / 2;
  uint8_t* planes[3] = {out, out + w * static_cast<size_t>(dstH), nullptr};
  planes[2] = planes[1] + cw * static_cast<size_t>(dstH / 2);
  const int pitches[3] = {dstW, dstW / 2, dstW / 2};
  ScaleI420(pixels, srcW, srcH, lut, dstW, dstH, planes, pitches);
}

void SharpScaler::ScaleI420(const uint8_t* pixels, int srcW, int srcH, const uint32_t* lut,
                            int dstW, int dstH, uint8_t* const planes[3], const int pitches[3]) {
  Configure(srcW, srcH, dstW, dstH);
  const size_t w = static_cast<size_t>(dstW), cw = w / 2;
  // The taps only move down, and an output row pair needs at most four
  // source rows: the four scaled last are all that is kept.
  ring_.resize(4 * w);
  blended_.resize(2 * w);
  // No source row is numbered -1, so an empty slot never matches. The slots' numbers last for one
  // call, which keeps rows of an earlier picture from being reused.
  int ringRow[4] = {-1, -1, -1, -1};
  int next = 0;
  auto scaled = [&](int r) -> const uint32_t* {
    for (int i = 0; i < 4; ++i)
      if (ringRow[i] == r) return ring_.data() + size_t(i) * w;
    int i = next;
    next = (next + 1) & 3;
    ringRow[i] = r;
    RowArgb(pixels + size_t(r) * srcW, lut, ring_.data() + size_t(i) * w);
    return ring_.data() + size_t(i) * w;
  };
  auto outputRow = [&](int y, uint32_t* scratch) -> const uint32_t* {
    const Tap& t = yt_[static_cast<size_t>(y)];
    const uint32_t* a = scaled(t.a);
    // An unblended row is handed out straight from the ring, so its slot must survive until the
    // pair is written.
    if (t.wb == 0) return a;
    BlendRow(a, scaled(t.b), t.wb, scratch, dstW);
    return scratch;
  };
  for (int y = 0; y + 1 < dstH; y += 2) {
    const uint32_t* r0 = outputRow(y, blended_.data());
    const uint32_t* r1 = outputRow(y + 1, blended_.data() + w);
    uint8_t* y0 = planes[0] + size_t(pitches[0]) * static_cast<size_t>(y);
    uint8_t* y1 = y0 + pitches[0];
    LumaRow(r0, y0, w);
    // Equal pointers mean both output rows are the same unblended source row; blended rows have
    // separate halves of blended_ and never compare equal.
    if (r1 == r0) std::memcpy(y1, y0, w);
    else LumaRow(r1, y1, w);
    ChromaRow(r0, r1, planes[1] + size_t(pitches[1]) * static_cast<size_t>(y / 2),
              planes[2] + size_t(pitches[2]) * static_cast<size_t>(y / 2), cw);
  }
}

// Packs each colour as Cb, Y', Cr from the lowest byte up, the layout LumaRow and ChromaRow take
// apart. Levels are limited range: white (r = g = b = 1) gives Y' 235 and both chromas 128, so
// 0x0080EB80.
void YuvLut(const uint8_t* dac, uint32_t lut[256]) {
  // BT.709, the matrix that players assume for pictures of this size; the
  // encoder marks the stream with it.
  constexpr double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
  auto level = [](double v, long lo, long hi) {
    return static_cast<uint32_t>(std::clamp(std::lround(v), lo, hi));
  };
  for (int i = 0; i < 256; ++i) {
    double r = media::DacLevelTo8(dac[3 * i]) / 255.0, g = media::DacLevelTo8(dac[3 * i + 1]) / 255.0,
           b = media::DacLevelTo8(dac[3 * i + 2]) / 255.0;
    double y = kr * r + kg * g + kb * b;
    uint32_t Y = level(16.0 + 219.0 * y, 16, 235);
    uint32_t Cb = level(128.0 + 224.0 * (b - y) / (2.0 * (1.0 - kb)), 16, 240);
    uint32_t Cr = level(128.0 + 224.0 * (r - y) / (2.0 * (1.0 - kr)), 16, 240);
    lut[i] = Cb | (Y << 8) | (Cr << 16);
  }
}

// Drops alpha; the shifts give R, G, B order whatever the machine's byte order.
void ArgbToRgb(const std::vector<uint32_t>& argb, std::vector<uint8_t>& rgb) {
  rgb.resize(argb.size() * 3);
  for (size_t i = 0; i < argb.size(); ++i) {
    rgb[3 * i] = static_cast<uint8_t>(argb[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(argb[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(argb[i]);
  }
}

void ScaledRgb(SharpScaler& scaler, const uint8_t* pixels, int srcW, int srcH, const uint8_t* dac,
               int dstW, int dstH, std::vector<uint8_t>& rgb) {
  // A fresh buffer, since ScaleArgb without changedRows writes every row of it.
  std::vector<uint32_t> argb(size_t(dstW) * dstH);
  scaler.ScaleArgb(pixels, srcW, srcH, dac, dstW, dstH, argb.data(), dstW);
  ArgbToRgb(argb, rgb);
}

ShotSize FourThreeShotSize(int srcW) {
  // Rounding the width up to a multiple of 4 makes the height exact: 320 gives 640x480, 720 gives
  // 720x540.
  int w = std::max(640, (srcW + 3) / 4 * 4);
  return {w, w / 4 * 3};
}

}  // namespace host
