#include "host/Recorder.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
    if (t.a == t.b) t.wb = 0;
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

void SharpScaler::RowArgb(const uint8_t* src, const uint32_t* lut, uint32_t* out) const {
  // The common case of a whole-number scale across (320 to 960, 640 to
  // 1280...): every source pixel is the same number of output pixels.
  if (uniformCount_ > 0) {
    int k = uniformCount_;
    for (int x = 0; x < srcW_; ++x, out += k) {
      uint32_t v = lut[src[x]];
      switch (k) {
        case 4: out[3] = v; [[fallthrough]];
        case 3: out[2] = v; [[fallthrough]];
        case 2: out[1] = v; [[fallthrough]];
        default: out[0] = v;
      }
    }
    return;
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

void SharpScaler::Scale(const uint8_t* pixels, int srcW, int srcH, const uint8_t* dac, int dstW,
                        int dstH, std::vector<uint8_t>& rgb) {
  Configure(srcW, srcH, dstW, dstH);
  uint8_t lut[768];
  for (int i = 0; i < 768; ++i) lut[i] = DacLevelTo8(dac[i]);
  rgb.resize(size_t(dstW) * dstH * 3);
  uint8_t* o = rgb.data();
  for (int y = 0; y < dstH; ++y) {
    const Tap& ty = yt_[static_cast<size_t>(y)];
    const uint8_t* r0 = pixels + size_t(ty.a) * srcW;
    const uint8_t* r1 = pixels + size_t(ty.b) * srcW;
    uint32_t wy = ty.wb;
    for (int x = 0; x < dstW; ++x, o += 3) {
      const Tap& tx = xt_[static_cast<size_t>(x)];
      uint32_t wx = tx.wb;
      if (wx == 0 && wy == 0) {
        std::memcpy(o, lut + 3 * r0[tx.a], 3);
        continue;
      }
      const uint8_t* c00 = lut + 3 * r0[tx.a];
      const uint8_t* c01 = lut + 3 * r0[tx.b];
      const uint8_t* c10 = lut + 3 * r1[tx.a];
      const uint8_t* c11 = lut + 3 * r1[tx.b];
      for (int c = 0; c < 3; ++c) {
        uint32_t top = c00[c] * (256 - wx) + c01[c] * wx;
        uint32_t bottom = c10[c] * (256 - wx) + c11[c] * wx;
        o[c] = static_cast<uint8_t>((top * (256 - wy) + bottom * wy + 32768) >> 16);
      }
    }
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
  if (ok_ && std::fwrite(p, 1, n, out_) != n) ok_ = false;
}

bool MkvStream::Begin(FILE* out, int width, int height, int audioRate) {
  out_ = out;
  width_ = width;
  height_ = height;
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
  // Video: uncompressed 32-bit BGRX described by a bitmap header.
  Le32(bmp, 40);
  Le32(bmp, static_cast<uint32_t>(width));
  Le32(bmp, static_cast<uint32_t>(height));
  Le16(bmp, 1);
  Le16(bmp, 32);
  Le32(bmp, 0);
  Le32(bmp, static_cast<uint32_t>(width * height * 4));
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
    Put(data, size);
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
  Put(data, size);
}

bool MkvStream::Video(double seconds, const uint32_t* pixels, double duration) {
  // 0xFFRRGGBB in little-endian memory is the bitmap's B, G, R, X order.
  if (frame_.size() != size_t(width_) * height_ * 4) frame_.resize(size_t(width_) * height_ * 4);
  for (size_t i = 0; i < size_t(width_) * height_; ++i) {
    uint32_t p = pixels[i];
    frame_[4 * i] = static_cast<uint8_t>(p);
    frame_[4 * i + 1] = static_cast<uint8_t>(p >> 8);
    frame_[4 * i + 2] = static_cast<uint8_t>(p >> 16);
    frame_[4 * i + 3] = 0xFF;
  }
  Block(1, seconds, frame_.data(), frame_.size(), duration);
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

bool FfmpegEncoder::Start(const std::string& path, int width, int height, int audioRate,
                          std::string& error) {
  if (!OnPath("ffmpeg")) {
    error = "recording a video needs the ffmpeg program (Debian: apt-get install ffmpeg)";
    return false;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    error = "cannot start ffmpeg";
    return false;
  }
  bool mp4 = path.size() > 4 && (path.substr(path.size() - 4) == ".mp4" ||
                                 path.substr(path.size() - 4) == ".MP4");
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                                   "-y", "-f", "matroska", "-i", "pipe:0",
                                   "-c:v", "libx264", "-preset", "veryfast", "-crf", "16",
                                   "-pix_fmt", "yuv420p", "-vsync", "passthrough", "-r", "1000"};
  // The sound ends where the show does: AAC with an edit list in MP4, Opus
  // with its padding discarded in Matroska.
  if (mp4) args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"});
  else args.insert(args.end(), {"-c:a", "libopus", "-b:a", "192k"});
  args.push_back(path);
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
  pipe_ = fdopen(fds[1], "wb");
  static char buffer[1 << 20];
  setvbuf(pipe_, buffer, _IOFBF, sizeof buffer);
  stream_.Begin(pipe_, width, height, audioRate);
  return true;
}

bool FfmpegEncoder::Finish() {
  if (pid_ < 0) return true;
  if (pipe_ != nullptr) std::fclose(pipe_);
  pipe_ = nullptr;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && stream_.Ok();
}

}  // namespace host
