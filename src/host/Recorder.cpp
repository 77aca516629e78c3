#include "host/Recorder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/Png.h"

extern char** environ;

namespace host {

// ------------------------------------------------------------ scaling

void SharpScaler::Taps(int src, int dst, std::vector<Tap>& taps) {
  taps.resize(static_cast<size_t>(dst));
  int k = std::max(1, (dst + src - 1) / src);
  int64_t pre = int64_t{src} * k;
  for (int x = 0; x < dst; ++x) {
    // Position in the pre-scaled picture, in 1/256 units, centre-aligned.
    int64_t p = ((2 * int64_t{x} + 1) * pre * 256) / (2 * int64_t{dst}) - 128;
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

void SharpScaler::Configure(int srcW, int srcH, int dstW, int dstH) {
  if (srcW != srcW_ || srcH != srcH_ || dstW != dstW_ || dstH != dstH_) {
    Taps(srcW, dstW, xt_);
    Taps(srcH, dstH, yt_);
    srcW_ = srcW, srcH_ = srcH, dstW_ = dstW, dstH_ = dstH;
    xruns_.clear();
    for (const Tap& t : xt_) {
      if (!xruns_.empty() && xruns_.back().tap.a == t.a && xruns_.back().tap.b == t.b &&
          xruns_.back().tap.wb == t.wb)
        ++xruns_.back().count;
      else
        xruns_.push_back(Run{t, 1});
    }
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
      default: RepeatTexels<4>(src, srcW_, lut, out); return;
    }
  }
  for (const Run& r : xruns_) {
    uint32_t a = lut[src[r.tap.a]];
    uint32_t v = r.tap.wb == 0 ? a : Blend(a, lut[src[r.tap.b]], r.tap.wb);
    for (int i = 0; i < r.count; ++i) *out++ = v;
  }
}

void SharpScaler::ScaleArgb(const uint8_t* pixels, int srcW, int srcH, const uint8_t* dac,
                            int dstW, int dstH, uint32_t* out, int pitch,
                            const uint8_t* changedRows, std::vector<std::pair<int, int>>* written) {
  if (written != nullptr) written->clear();
  Configure(srcW, srcH, dstW, dstH);
  uint32_t lut[256];
  for (int i = 0; i < 256; ++i)
    lut[i] = 0xFF000000u | (uint32_t{DacLevelTo8(dac[3 * i])} << 16) |
             (uint32_t{DacLevelTo8(dac[3 * i + 1])} << 8) | DacLevelTo8(dac[3 * i + 2]);
  // Each source row is scaled across once; the output rows are copies of
  // them or blends of two.
  rowCache_.resize(size_t(srcH) * dstW);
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
    cb[x] = static_cast<uint8_t>(sum >> 2);
    cr[x] = static_cast<uint8_t>(sum >> 18);
  }
}
}  // namespace

void SharpScaler::ScaleI420(const uint8_t* pixels, int srcW, int srcH, const uint32_t* lut,
                            int dstW, int dstH, uint8_t* out) {
  Configure(srcW, srcH, dstW, dstH);
  const size_t w = static_cast<size_t>(dstW), cw = w / 2;
  uint8_t* yPlane = out;
  uint8_t* cbPlane = yPlane + w * static_cast<size_t>(dstH);
  uint8_t* crPlane = cbPlane + cw * static_cast<size_t>(dstH / 2);
  // The taps only move down, and an output row pair needs at most four
  // source rows: the four scaled last are all that is kept.
  ring_.resize(4 * w);
  blended_.resize(2 * w);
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
    if (t.wb == 0) return a;
    BlendRow(a, scaled(t.b), t.wb, scratch, dstW);
    return scratch;
  };
  for (int y = 0; y + 1 < dstH; y += 2) {
    const uint32_t* r0 = outputRow(y, blended_.data());
    const uint32_t* r1 = outputRow(y + 1, blended_.data() + w);
    uint8_t* y0 = yPlane + w * static_cast<size_t>(y);
    uint8_t* y1 = y0 + w;
    LumaRow(r0, y0, w);
    if (r1 == r0) std::memcpy(y1, y0, w);
    else LumaRow(r1, y1, w);
    ChromaRow(r0, r1, cbPlane + cw * static_cast<size_t>(y / 2),
              crPlane + cw * static_cast<size_t>(y / 2), cw);
  }
}

void YuvLut(const uint8_t* dac, uint32_t lut[256]) {
  // BT.709, the matrix that players assume for pictures of this size; the
  // encoder marks the stream with it.
  constexpr double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
  auto level = [](double v, long lo, long hi) {
    return static_cast<uint32_t>(std::clamp(std::lround(v), lo, hi));
  };
  for (int i = 0; i < 256; ++i) {
    double r = DacLevelTo8(dac[3 * i]) / 255.0, g = DacLevelTo8(dac[3 * i + 1]) / 255.0,
           b = DacLevelTo8(dac[3 * i + 2]) / 255.0;
    double y = kr * r + kg * g + kb * b;
    uint32_t Y = level(16.0 + 219.0 * y, 16, 235);
    uint32_t Cb = level(128.0 + 224.0 * (b - y) / (2.0 * (1.0 - kb)), 16, 240);
    uint32_t Cr = level(128.0 + 224.0 * (r - y) / (2.0 * (1.0 - kr)), 16, 240);
    lut[i] = Cb | (Y << 8) | (Cr << 16);
  }
}

// ------------------------------------------------------------ Matroska

namespace {

void PutId(std::vector<uint8_t>& v, uint32_t id) {
  int n = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
  for (int i = n - 1; i >= 0; --i) v.push_back(static_cast<uint8_t>(id >> (8 * i)));
}
void PutSize(std::vector<uint8_t>& v, uint64_t size) {
  v.push_back(0x01);
  for (int i = 6; i >= 0; --i) v.push_back(static_cast<uint8_t>(size >> (8 * i)));
}
void PutUnknownSize(std::vector<uint8_t>& v) {
  v.push_back(0x01);
  for (int i = 0; i < 7; ++i) v.push_back(0xFF);
}
void Elem(std::vector<uint8_t>& v, uint32_t id, const std::vector<uint8_t>& payload) {
  PutId(v, id);
  PutSize(v, payload.size());
  v.insert(v.end(), payload.begin(), payload.end());
}
void Uint(std::vector<uint8_t>& v, uint32_t id, uint64_t value) {
  std::vector<uint8_t> p;
  for (int i = 7; i >= 0; --i) p.push_back(static_cast<uint8_t>(value >> (8 * i)));
  Elem(v, id, p);
}
void Str(std::vector<uint8_t>& v, uint32_t id, const std::string& s) {
  Elem(v, id, std::vector<uint8_t>(s.begin(), s.end()));
}
void Float(std::vector<uint8_t>& v, uint32_t id, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  std::vector<uint8_t> p;
  for (int i = 7; i >= 0; --i) p.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  Elem(v, id, p);
}
void Le32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Le16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

constexpr double kTicksPerSecond = 10000.0;  // timestamps of 0.1 ms

}  // namespace

void MkvStream::Put(const void* p, size_t n) {
  auto b = static_cast<const uint8_t*>(p);
  pending_.insert(pending_.end(), b, b + n);
  if (pending_.size() >= (1u << 16)) Flush();
}

void MkvStream::WriteAll(const uint8_t* p, size_t n, bool handOver) {
  while (ok_ && n > 0) {
    ssize_t done;
#if defined(__linux__)
    if (handOver && pipeBytes_ > 0) {
      iovec v{const_cast<uint8_t*>(p), n};
      done = vmsplice(fd_, &v, 1, 0);
      if (done < 0 && errno != EINTR) {
        pipeBytes_ = 0;  // no splicing here after all: copy instead
        continue;
      }
    } else
#endif
      done = write(fd_, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      ok_ = false;
      return;
    }
    p += done;
    n -= static_cast<size_t>(done);
  }
}

bool MkvStream::Flush() {
  WriteAll(pending_.data(), pending_.size(), false);
  pending_.clear();
  return ok_;
}

bool MkvStream::Begin(int fd, int width, int height, int audioRate) {
  fd_ = fd;
  width_ = width;
  height_ = height;
  pipeBytes_ = 0;
#if defined(__linux__) && defined(F_GETPIPE_SZ)
  int capacity = fcntl(fd, F_GETPIPE_SZ);
  if (capacity > 0) pipeBytes_ = static_cast<size_t>(capacity);
#endif
  std::vector<uint8_t> h, ebml, info, tracks, video, vtrack, audio, atrack, bmp;
  Uint(ebml, 0x4286, 1);
  Uint(ebml, 0x42F7, 1);
  Uint(ebml, 0x42F2, 4);
  Uint(ebml, 0x42F3, 8);
  Str(ebml, 0x4282, "matroska");
  Uint(ebml, 0x4287, 4);
  Uint(ebml, 0x4285, 2);
  Elem(h, 0x1A45DFA3, ebml);
  PutId(h, 0x18538067);  // the segment, open-ended: the stream is written as it comes
  PutUnknownSize(h);
  Uint(info, 0x2AD7B1, 100000);  // 0.1 ms
  Str(info, 0x4D80, "tanzhaus");
  Str(info, 0x5741, "tanzhaus");
  Elem(h, 0x1549A966, info);
  // Video: uncompressed planar 4:2:0 ("I420") described by a bitmap header,
  // the layout that the encoder takes without a conversion of its own.
  Le32(bmp, 40);
  Le32(bmp, static_cast<uint32_t>(width));
  Le32(bmp, static_cast<uint32_t>(height));
  Le16(bmp, 1);
  Le16(bmp, 12);
  Le32(bmp, 0x30323449u);  // 'I', '4', '2', '0'
  Le32(bmp, static_cast<uint32_t>(width * height * 3 / 2));
  for (int i = 0; i < 4; ++i) Le32(bmp, 0);
  Uint(vtrack, 0xD7, 1);
  Uint(vtrack, 0x73C5, 1);
  Uint(vtrack, 0x83, 1);
  Uint(vtrack, 0x9C, 0);
  Str(vtrack, 0x86, "V_MS/VFW/FOURCC");
  Elem(vtrack, 0x63A2, bmp);
  Uint(video, 0xB0, static_cast<uint64_t>(width));
  Uint(video, 0xBA, static_cast<uint64_t>(height));
  Elem(vtrack, 0xE0, video);
  Uint(atrack, 0xD7, 2);
  Uint(atrack, 0x73C5, 2);
  Uint(atrack, 0x83, 2);
  Uint(atrack, 0x9C, 0);
  Str(atrack, 0x86, "A_PCM/INT/LIT");
  Float(audio, 0xB5, audioRate);
  Uint(audio, 0x9F, 2);
  Uint(audio, 0x6264, 16);
  Elem(atrack, 0xE1, audio);
  Elem(tracks, 0xAE, vtrack);
  Elem(tracks, 0xAE, atrack);
  Elem(h, 0x1654AE6B, tracks);
  Put(h.data(), h.size());
  return ok_;
}

void MkvStream::Payload(int track, const uint8_t* data, size_t size) {
  if (track != 1) {
    Put(data, size);
    return;
  }
  Flush();
  WriteAll(data, size, true);
}

void MkvStream::Block(int track, double seconds, const uint8_t* data, size_t size, double duration) {
  auto t = static_cast<int64_t>(std::llround(seconds * kTicksPerSecond));
  if (clusterTime_ < 0 || t - clusterTime_ > 30000 || t < clusterTime_) {
    std::vector<uint8_t> c;
    PutId(c, 0x1F43B675);
    PutUnknownSize(c);
    Uint(c, 0xE7, static_cast<uint64_t>(std::max<int64_t>(0, t)));
    clusterTime_ = std::max<int64_t>(0, t);
    Put(c.data(), c.size());
  }
  auto rel = static_cast<int16_t>(t - clusterTime_);
  std::vector<uint8_t> head;
  if (duration > 0) {
    // A block with a duration of its own: the last picture ends exactly
    // where the show does.
    std::vector<uint8_t> d;
    Uint(d, 0x9B, static_cast<uint64_t>(std::llround(duration * kTicksPerSecond)));
    PutId(head, 0xA0);
    PutSize(head, 1 + 8 + size + 4 + d.size());
    PutId(head, 0xA1);
    PutSize(head, size + 4);
    head.push_back(static_cast<uint8_t>(0x80 | track));
    head.push_back(static_cast<uint8_t>(static_cast<uint16_t>(rel) >> 8));
    head.push_back(static_cast<uint8_t>(rel & 0xFF));
    head.push_back(0x00);
    Put(head.data(), head.size());
    Payload(track, data, size);
    Put(d.data(), d.size());
    return;
  }
  PutId(head, 0xA3);
  PutSize(head, size + 4);
  head.push_back(static_cast<uint8_t>(0x80 | track));
  head.push_back(static_cast<uint8_t>(static_cast<uint16_t>(rel) >> 8));
  head.push_back(static_cast<uint8_t>(rel & 0xFF));
  head.push_back(0x80);  // every block stands alone
  Put(head.data(), head.size());
  Payload(track, data, size);
}

bool MkvStream::Video(double seconds, const uint8_t* planes, double duration) {
  Block(1, seconds, planes, size_t(width_) * height_ * 3 / 2, duration);
  return ok_;
}

bool MkvStream::Audio(double seconds, const int16_t* samples, size_t frames) {
  std::vector<uint8_t> b(frames * 4);
  for (size_t i = 0; i < frames * 2; ++i) {
    auto v = static_cast<uint16_t>(samples[i]);
    b[2 * i] = static_cast<uint8_t>(v);
    b[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  Block(2, seconds, b.data(), b.size(), 0);
  return ok_;
}

// ------------------------------------------------------------ ffmpeg

namespace {
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string dir = p.substr(start, end - start);
    if (dir.empty()) dir.push_back('.');  // an empty entry is the current directory
    std::string candidate = dir;
    candidate += '/';
    candidate.append(program);
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}
}  // namespace

namespace {
// How far each stage may run ahead of the next, in pictures: enough to even
// out scenes that cost more on one side than on the other.
// (For very large pictures the scaler may run fewer ahead, so that the
// ring stays within about 64 MB.)
constexpr uint64_t kScaledAhead = 8;
constexpr int kQueuedPictures = 8;
// Ring slots start on pages, so that each picture fills whole pipe buffers.
constexpr size_t kPage = 4096;
}  // namespace

bool FfmpegEncoder::Start(const std::string& path, RecordKind kind, int width, int height,
                          int audioRate, std::string& error) {
  if (!OnPath("ffmpeg")) {
    error = "recording a video needs the ffmpeg program (Debian: apt-get install ffmpeg)";
    return false;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    error = "cannot start ffmpeg";
    return false;
  }
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                                   "-y", "-f", "matroska", "-i", "pipe:0",
                                   // The fastest preset at a fixed quantiser: the pictures are
                                   // large flat areas that it codes well (about 50 dB), and the
                                   // rate control's analysis would cost more than the coding.
                                   "-c:v", "libx264", "-preset", "ultrafast", "-qp", "18",
                                   "-pix_fmt", "yuv420p", "-colorspace", "bt709",
                                   "-color_primaries", "bt709", "-color_trc", "bt709",
                                   "-color_range", "tv", "-vsync", "vfr", "-r", "1000"};
  // The sound ends where the show does: AAC with an edit list in MP4 (its
  // fast coder: the default one costs more than all the pictures), FLAC in
  // Matroska, lossless and the cheapest to make.
  if (kind == RecordKind::kMp4)
    args.insert(args.end(), {"-c:a", "aac", "-aac_coder", "fast", "-b:a", "192k", "-movflags",
                             "+faststart"});
  else args.insert(args.end(), {"-c:a", "flac"});
  // One encoding thread a processor: the encoder's own choice, half as many
  // again, only adds waiting between its frame threads here.
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  args.insert(args.end(), {"-threads", std::to_string(cores)});
  // The container by the kind, not by how the file's ending is written.
  args.insert(args.end(), {"-f", kind == RecordKind::kMp4 ? "mp4" : "matroska", path});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  pid_t pid;
  int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    error = "cannot start ffmpeg";
    return false;
  }
  pid_ = pid;
#if defined(F_SETPIPE_SZ)
  fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);  // fewer wake-ups a picture; a smaller pipe works too
#endif
  pipe_ = fds[1];
  width_ = width, height_ = height;
  stream_.Begin(pipe_, width, height, audioRate);
  closing_ = failed_ = false;
  picturesQueued_ = 0;
  picturesWritten_ = 0;
  ringStride_ = (size_t(width) * height * 3 / 2 + kPage - 1) / kPage * kPage;
  scaledAhead_ = std::clamp<uint64_t>((64u << 20) / ringStride_, 1, kScaledAhead);
  ringSlots_ = stream_.PipeBytes() / ringStride_ + 2 + scaledAhead_;
  ring_.assign(ringStride_ * ringSlots_ + kPage, 0);
  ringBase_ = ring_.data() + (kPage - reinterpret_cast<uintptr_t>(ring_.data()) % kPage) % kPage;
  scaler_ = std::thread([this] { Scaler(); });
  pipeWriter_ = std::thread([this] { Pipe(); });
  return true;
}

bool FfmpegEncoder::Push(Item item) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (item.kind == Item::kVideo) {
    // A bound on the pictures waiting keeps the show from running ahead.
    changed_.wait(lock, [&] { return picturesQueued_ < kQueuedPictures; });
    ++picturesQueued_;
  }
  queue_.push_back(std::move(item));
  changed_.notify_all();
  return !failed_;
}

bool FfmpegEncoder::Video(double seconds, const uint8_t* pixels, int width, int height,
                          const uint8_t* dac) {
  Item item;
  item.kind = Item::kVideo;
  item.seconds = seconds;
  item.width = width, item.height = height;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
      item.pixels = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  size_t n = size_t(width) * height;
  item.pixels.resize(n + 768);
  std::memcpy(item.pixels.data(), pixels, n);
  std::memcpy(item.pixels.data() + n, dac, 768);
  return Push(std::move(item));
}

bool FfmpegEncoder::RepeatVideo(double seconds, double duration) {
  Item item;
  item.kind = Item::kRepeat;
  item.seconds = seconds, item.duration = duration;
  return Push(std::move(item));
}

bool FfmpegEncoder::Audio(double seconds, const int16_t* samples, size_t frames) {
  Item item;
  item.seconds = seconds;
  item.samples.assign(samples, samples + 2 * frames);
  return Push(std::move(item));
}

void FfmpegEncoder::Scaler() {
  SharpScaler scaler;
  const size_t bytes = size_t(width_) * height_ * 3 / 2;
  uint64_t picture = 0;  // the number of the next scaled picture
  uint32_t lut[256];
  std::unique_lock<std::mutex> lock(mutex_);
  // With ringSlots_ = pipe / slot + 2 + scaledAhead_, the slot of picture p
  // is free once every picture before p - scaledAhead_ is written: the
  // writes after its last use then exceed what the pipe holds.
  auto slot = [&]() {
    changed_.wait(lock, [&] { return picturesWritten_ + scaledAhead_ >= picture; });
    return ringBase_ + (picture % ringSlots_) * ringStride_;
  };
  for (;;) {
    changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) break;  // closing, and everything scaled
    Item item = std::move(queue_.front());
    queue_.pop_front();
    if (item.kind == Item::kVideo) {
      uint8_t* planes = slot();
      bool failed = failed_;
      lock.unlock();
      if (!failed) {
        size_t n = size_t(item.width) * item.height;
        YuvLut(item.pixels.data() + n, lut);
        scaler.ScaleI420(item.pixels.data(), item.width, item.height, lut, width_, height_, planes);
      }
      lock.lock();
      spare_.push_back(std::move(item.pixels));
      --picturesQueued_;
      item.planes = planes;
      ++picture;
    } else if (item.kind == Item::kRepeat) {
      if (picture == 0) continue;
      const uint8_t* last = ringBase_ + ((picture - 1) % ringSlots_) * ringStride_;
      uint8_t* planes = slot();
      std::memcpy(planes, last, bytes);
      item.planes = planes;
      ++picture;
    }
    written_.push_back(std::move(item));
    changed_.notify_all();
  }
  Item end;
  end.kind = Item::kEnd;
  written_.push_back(std::move(end));
  changed_.notify_all();
}

void FfmpegEncoder::Pipe() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !written_.empty(); });
    Item item = std::move(written_.front());
    written_.pop_front();
    if (item.kind == Item::kEnd) return;
    bool failed = failed_;
    lock.unlock();
    // After a failure the rest is only drained, so that nobody waits.
    bool ok = true;
    if (!failed) {
      if (item.kind == Item::kAudio)
        ok = stream_.Audio(item.seconds, item.samples.data(), item.samples.size() / 2);
      else
        ok = stream_.Video(item.seconds, item.planes, item.duration);
    }
    lock.lock();
    if (!ok) failed_ = true;
    if (item.kind != Item::kAudio) ++picturesWritten_;
    changed_.notify_all();
  }
}

bool FfmpegEncoder::Finish() {
  if (pid_ < 0) return true;
  if (scaler_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
      changed_.notify_all();
    }
    scaler_.join();
    pipeWriter_.join();
  }
  if (pipe_ >= 0) {
    if (!stream_.Flush()) failed_ = true;
    close(pipe_);
  }
  pipe_ = -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && stream_.Ok() && !failed_;
}

}  // namespace host
