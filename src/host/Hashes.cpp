#include "host/Hashes.h"

// Header-only, so that every build (also one without the system's library)
// hashes with the same code; on x86-64 with the wide loops beside the
// library's own, each compiled for its instructions alone.
#define XXH_INLINE_ALL
#if defined(__x86_64__)
#include <immintrin.h>
#define TANZHAUS_X86_HASH 1
#define XXH_X86DISPATCH 1  // accumulators and secret aligned for the widest path
#define XXH_DISPATCH_AVX2 1
#define XXH_DISPATCH_AVX512 1
#define XXH_TARGET_AVX2 __attribute__((target("avx2")))
#define XXH_TARGET_AVX512 __attribute__((target("avx512f")))
#endif
#include <xxhash.h>
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define TANZHAUS_WASM_HASH 1
#endif

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// XXH3's long loop with its default secret: blocks of 16 stripes of 64
// bytes, each block's accumulators scrambled after it; what follows the last
// whole block (at least a byte) is the rest, with the input's last stripe.
constexpr size_t kStripesPerBlock = (sizeof XXH3_kSecret - XXH_STRIPE_LEN) / XXH_SECRET_CONSUME_RATE;
constexpr size_t kBlockBytes = XXH_STRIPE_LEN * kStripesPerBlock;
using Lanes = PictureHash::Lanes;

// The sums of the blocks (and the rest) of `n` bytes whose `redo` is set,
// each made in accumulators of its own that no store of the bytes' type
// could reach, and so kept in registers.
XXH_FORCE_INLINE void SumsOf(const uint8_t* p, size_t n, const uint8_t* redo, Lanes* sums,
                             XXH3_f_accumulate_512 accumulate) {
  const size_t blocks = (n - 1) / kBlockBytes;
  for (size_t b = 0; b < blocks; ++b) {
    if (!redo[b]) continue;
    XXH_ALIGN(64) uint64_t acc[XXH_ACC_NB] = {};
    XXH3_accumulate(acc, p + b * kBlockBytes, XXH3_kSecret, kStripesPerBlock, accumulate);
    for (size_t i = 0; i < XXH_ACC_NB; ++i) sums[b].lane[i] = acc[i];
  }
  if (redo[blocks]) {
    XXH_ALIGN(64) uint64_t acc[XXH_ACC_NB] = {};
    const size_t stripes = ((n - 1) - blocks * kBlockBytes) / XXH_STRIPE_LEN;
    XXH3_accumulate(acc, p + blocks * kBlockBytes, XXH3_kSecret, stripes, accumulate);
    accumulate(acc, p + n - XXH_STRIPE_LEN,
               XXH3_kSecret + sizeof XXH3_kSecret - XXH_STRIPE_LEN - XXH_SECRET_LASTACC_START);
    for (size_t i = 0; i < XXH_ACC_NB; ++i) sums[blocks].lane[i] = acc[i];
  }
}

using AddFn = void (*)(uint64_t* acc, const uint64_t* sum);

// The hash of `n` bytes from their blocks' sums: what the long loop leaves.
XXH_FORCE_INLINE uint64_t ChainOf(const Lanes* sums, size_t n, XXH3_f_scrambleAcc scramble, AddFn add) {
  XXH_ALIGN(64) uint64_t acc[XXH_ACC_NB] = XXH3_INIT_ACC;
  const size_t blocks = (n - 1) / kBlockBytes;
  for (size_t b = 0; b < blocks; ++b) {
    add(acc, sums[b].lane);
    scramble(acc, XXH3_kSecret + sizeof XXH3_kSecret - XXH_STRIPE_LEN);
  }
  add(acc, sums[blocks].lane);
  return XXH3_mergeAccs(acc, XXH3_kSecret + XXH_SECRET_MERGEACCS_START, static_cast<xxh_u64>(n) * XXH_PRIME64_1);
}

// The sums added in lanes as wide as the path's loads, which then read them
// without waiting for narrower stores.
XXH_FORCE_INLINE void AddBase(uint64_t* acc, const uint64_t* sum) {
#if TANZHAUS_X86_HASH
  for (int i = 0; i < 8; i += 2) {
    auto* a = reinterpret_cast<__m128i*>(acc + i);
    _mm_store_si128(a, _mm_add_epi64(_mm_load_si128(a), _mm_load_si128(reinterpret_cast<const __m128i*>(sum + i))));
  }
#else
  for (int i = 0; i < 8; ++i) acc[i] += sum[i];
#endif
}

void SumsBase(const uint8_t* p, size_t n, const uint8_t* redo, Lanes* sums) {
  SumsOf(p, n, redo, sums, XXH3_accumulate_512);
}
uint64_t ChainBase(const Lanes* sums, size_t n) { return ChainOf(sums, n, XXH3_scrambleAcc, AddBase); }

// Past 240 bytes XXH3 is its long loop, which is all the paths differ in:
// the stripes' accumulation and scrambling.
constexpr size_t kLongFrom = XXH3_MIDSIZE_MAX + 1;

#if TANZHAUS_X86_HASH
XXH_TARGET_AVX2 inline void AddAvx2(uint64_t* acc, const uint64_t* sum) {
  for (int i = 0; i < 8; i += 4) {
    auto* a = reinterpret_cast<__m256i*>(acc + i);
    _mm256_store_si256(a, _mm256_add_epi64(_mm256_load_si256(a), _mm256_load_si256(reinterpret_cast<const __m256i*>(sum + i))));
  }
}
XXH_TARGET_AVX2 void SumsAvx2(const uint8_t* p, size_t n, const uint8_t* redo, Lanes* sums) {
  SumsOf(p, n, redo, sums, XXH3_accumulate_512_avx2);
}
XXH_TARGET_AVX2 uint64_t ChainAvx2(const Lanes* sums, size_t n) {
  return ChainOf(sums, n, XXH3_scrambleAcc_avx2, AddAvx2);
}

XXH_TARGET_AVX2 uint64_t LongHashAvx2(const uint8_t* p, size_t n) {
  return XXH3_hashLong_64b_internal(p, n, XXH3_kSecret, sizeof XXH3_kSecret, XXH3_accumulate_512_avx2,
                                    XXH3_scrambleAcc_avx2);
}

// GCC 12 takes the intrinsics' own undefined starting values for ours.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
XXH_TARGET_AVX512 uint64_t LongHashAvx512(const uint8_t* p, size_t n) {
  return XXH3_hashLong_64b_internal(p, n, XXH3_kSecret, sizeof XXH3_kSecret, XXH3_accumulate_512_avx512,
                                    XXH3_scrambleAcc_avx512);
}
XXH_TARGET_AVX512 inline void AddAvx512(uint64_t* acc, const uint64_t* sum) {
  _mm512_store_si512(acc, _mm512_add_epi64(_mm512_load_si512(acc), _mm512_load_si512(sum)));
}
XXH_TARGET_AVX512 void SumsAvx512(const uint8_t* p, size_t n, const uint8_t* redo, Lanes* sums) {
  SumsOf(p, n, redo, sums, XXH3_accumulate_512_avx512);
}
XXH_TARGET_AVX512 uint64_t ChainAvx512(const Lanes* sums, size_t n) {
  return ChainOf(sums, n, XXH3_scrambleAcc_avx512, AddAvx512);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The stream of frames and sound through the wide loop: the same state as
// the library's own update leaves.
XXH_TARGET_AVX2 void UpdateAvx2(XXH3_state_t* state, const void* p, size_t n) {
  XXH3_update(state, static_cast<const xxh_u8*>(p), n, XXH3_accumulate_512_avx2, XXH3_scrambleAcc_avx2);
}
#endif

#if TANZHAUS_WASM_HASH
// XXH3's stripe in wasm's 128-bit lanes, two 64-bit accumulators each: the
// adjacent lane gets the data, this one the product of the two 32-bit halves
// of data ^ key (the widening multiply of the lanes' low halves, gathered).
void Accumulate512Simd128(void* XXH_RESTRICT acc, const void* XXH_RESTRICT input, const void* XXH_RESTRICT secret) {
  auto* a = static_cast<v128_t*>(acc);
  const auto* in = static_cast<const uint8_t*>(input);
  const auto* key = static_cast<const uint8_t*>(secret);
  for (int i = 0; i < 4; ++i) {
    const v128_t data = wasm_v128_load(in + 16 * i);
    const v128_t mixed = wasm_v128_xor(data, wasm_v128_load(key + 16 * i));
    const v128_t product = wasm_u64x2_extmul_low_u32x4(wasm_i32x4_shuffle(mixed, mixed, 0, 2, 1, 3),
                                                       wasm_i32x4_shuffle(mixed, mixed, 1, 3, 0, 2));
    a[i] = wasm_i64x2_add(a[i], wasm_i64x2_add(product, wasm_i64x2_shuffle(data, data, 1, 0)));
  }
}

void ScrambleAccSimd128(void* XXH_RESTRICT acc, const void* XXH_RESTRICT secret) {
  auto* a = static_cast<v128_t*>(acc);
  const auto* key = static_cast<const uint8_t*>(secret);
  const v128_t prime = wasm_i64x2_splat(XXH_PRIME32_1);
  for (int i = 0; i < 4; ++i) {
    v128_t v = wasm_v128_xor(a[i], wasm_u64x2_shr(a[i], 47));
    a[i] = wasm_i64x2_mul(wasm_v128_xor(v, wasm_v128_load(key + 16 * i)), prime);
  }
}

uint64_t LongHashSimd128(const uint8_t* p, size_t n) {
  return XXH3_hashLong_64b_internal(p, n, XXH3_kSecret, sizeof XXH3_kSecret, Accumulate512Simd128,
                                    ScrambleAccSimd128);
}
inline void AddSimd128(uint64_t* acc, const uint64_t* sum) {
  for (int i = 0; i < 8; i += 2) wasm_v128_store(acc + i, wasm_i64x2_add(wasm_v128_load(acc + i), wasm_v128_load(sum + i)));
}
void SumsSimd128(const uint8_t* p, size_t n, const uint8_t* redo, Lanes* sums) {
  SumsOf(p, n, redo, sums, Accumulate512Simd128);
}
uint64_t ChainSimd128(const Lanes* sums, size_t n) { return ChainOf(sums, n, ScrambleAccSimd128, AddSimd128); }
#endif

void UpdateBase(XXH3_state_t* state, const void* p, size_t n) { XXH3_64bits_update(state, p, n); }

using UpdateFn = void (*)(XXH3_state_t*, const void*, size_t);

UpdateFn UpdateFor(HashPath path) {
#if TANZHAUS_X86_HASH
  // The short pieces of a stream gain nothing from the widest path.
  if ((path == HashPath::kAvx2 || path == HashPath::kAvx512) && HasHashPath(HashPath::kAvx2)) return UpdateAvx2;
#else
  (void)path;
#endif
  return UpdateBase;
}

HashPath BestHashPath() {
  static const HashPath best = HasHashPath(HashPath::kAvx512)    ? HashPath::kAvx512
                               : HasHashPath(HashPath::kAvx2)    ? HashPath::kAvx2
                               : HasHashPath(HashPath::kSimd128) ? HashPath::kSimd128
                                                                 : HashPath::kBase;
  return best;
}

}  // namespace

bool HasHashPath(HashPath path) {
#if TANZHAUS_X86_HASH
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  static const bool avx512 = __builtin_cpu_supports("avx512f") != 0;
  switch (path) {
    case HashPath::kAvx2: return avx2;
    case HashPath::kAvx512: return avx512;
    default: return true;
  }
#elif TANZHAUS_WASM_HASH
  return path == HashPath::kBase || path == HashPath::kSimd128;
#else
  return path == HashPath::kBase;
#endif
}

uint64_t PixelHashWith(HashPath path, const uint8_t* pixels, size_t bytes) {
#if TANZHAUS_X86_HASH
  if (bytes >= kLongFrom && HasHashPath(path)) {
    if (path == HashPath::kAvx2) return LongHashAvx2(pixels, bytes);
    if (path == HashPath::kAvx512) return LongHashAvx512(pixels, bytes);
  }
#elif TANZHAUS_WASM_HASH
  if (bytes >= kLongFrom && path == HashPath::kSimd128) return LongHashSimd128(pixels, bytes);
#else
  (void)path;
#endif
  return XXH3_64bits(pixels, bytes);
}

uint64_t PixelHash(const uint8_t* pixels, size_t bytes) { return PixelHashWith(BestHashPath(), pixels, bytes); }

uint64_t StreamHashWith(HashPath path, const std::vector<std::vector<uint8_t>>& pieces) {
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  const UpdateFn update = UpdateFor(path);
  for (const std::vector<uint8_t>& piece : pieces) update(&state, piece.data(), piece.size());
  return XXH3_64bits_digest(&state);
}

PictureHash::PictureHash(HashPath path) : path_(HasHashPath(path) ? path : HashPath::kBase) {}

uint64_t PictureHash::Hash(const uint8_t* pixels, size_t rowBytes, size_t rows, const uint8_t* changed) {
  const size_t n = rowBytes * rows;
  if (n < kLongFrom) {
    Forget();
    return XXH3_64bits(pixels, n);
  }
  const size_t blocks = (n - 1) / kBlockBytes;
  const bool whole = changed == nullptr || rowBytes != rowBytes_ || rows != rows_;
  sums_.resize(blocks + 1);
  redo_.assign(blocks + 1, whole ? 1 : 0);
  if (!whole) {
    // The rest reads from its block's start, or from the last stripe's.
    const size_t restFrom = std::min(blocks * kBlockBytes, n - XXH_STRIPE_LEN);
    uint8_t* const redo = redo_.data();  // which the byte stores could otherwise reach
    for (size_t y = 0; y < rows; ++y) {
      if (!changed[y]) continue;
      const size_t first = y * rowBytes, last = first + rowBytes - 1;
      for (size_t b = first / kBlockBytes; b < blocks && b <= last / kBlockBytes; ++b) redo[b] = 1;
      if (last >= restFrom) redo[blocks] = 1;
    }
  }
  rowBytes_ = rowBytes;
  rows_ = rows;
  switch (path_) {
#if TANZHAUS_X86_HASH
    case HashPath::kAvx2: SumsAvx2(pixels, n, redo_.data(), sums_.data()); return ChainAvx2(sums_.data(), n);
    case HashPath::kAvx512:
      SumsAvx512(pixels, n, redo_.data(), sums_.data());
      return ChainAvx512(sums_.data(), n);
#endif
#if TANZHAUS_WASM_HASH
    case HashPath::kSimd128:
      SumsSimd128(pixels, n, redo_.data(), sums_.data());
      return ChainSimd128(sums_.data(), n);
#endif
    default: SumsBase(pixels, n, redo_.data(), sums_.data()); return ChainBase(sums_.data(), n);
  }
}

struct HashSink::State {
  UpdateFn update = UpdateFor(BestHashPath());
  bool hashFrames;
  pc::Time from;
  XXH3_state_t frames;
  XXH3_state_t audio;
  PictureChange change;
  uint64_t pixelHash = 0;
  // The pixels hashed again only in the rows the adapter scanned since.
  PictureHash picture{BestHashPath()};
  uint64_t hashedScan = 0;
  std::vector<uint8_t> changedRows;
};

HashSink::HashSink(bool hashFrames, pc::Time from) : s_(std::make_unique<State>()) {
  s_->hashFrames = hashFrames;
  s_->from = from;
  XXH3_64bits_reset(&s_->frames);
  XXH3_64bits_reset(&s_->audio);
}

HashSink::~HashSink() = default;

void HashSink::Frame(const Picture& p) {
  if (!s_->hashFrames || p.pixels == nullptr || p.frame.time < s_->from) return;
  PictureChange::Diff d = s_->change.Compare(p);
  if (d.pixels || d.size) {
    const auto width = static_cast<size_t>(p.frame.width), height = static_cast<size_t>(p.frame.height);
    const uint8_t* changed = nullptr;
    if (p.rowScans != nullptr && s_->hashedScan != 0) {
      s_->changedRows.resize(height);
      uint8_t* const rows = s_->changedRows.data();
      const uint64_t* const scans = p.rowScans;
      const uint64_t since = s_->hashedScan;
      for (size_t y = 0; y < height; ++y) rows[y] = scans[y] > since ? 1 : 0;
      changed = rows;
    }
    s_->pixelHash = s_->picture.Hash(p.pixels, width, height, changed);
    s_->hashedScan = p.rowScans != nullptr ? p.scan : 0;
  }
  s_->change.Seen(p);
  struct {
    uint32_t w, h;
    uint64_t pixels;
  } head{static_cast<uint32_t>(p.frame.width), static_cast<uint32_t>(p.frame.height), s_->pixelHash};
  s_->update(&s_->frames, &head, sizeof head);
  s_->update(&s_->frames, p.dac, 768);
}

void HashSink::CardSound(pc::Time start, int rate, const int16_t* samples, size_t frames) {
  if (TrimBefore(s_->from, start, rate, samples, frames)) s_->update(&s_->audio, samples, frames * 4);
}

// A new machine counts its pixel versions afresh.
void HashSink::Restart(pc::Time start) {
  s_->from = start;
  s_->change = PictureChange();
  s_->picture.Forget();
  s_->hashedScan = 0;
}

uint64_t HashSink::FrameHash() const { return s_->hashFrames ? XXH3_64bits_digest(&s_->frames) : 0; }
uint64_t HashSink::AudioHash() const { return XXH3_64bits_digest(&s_->audio); }

}  // namespace host
