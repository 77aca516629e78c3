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

namespace host {

namespace {

#if TANZHAUS_X86_HASH
// Past 240 bytes XXH3 is its long loop, which is all the paths differ in:
// the stripes' accumulation and scrambling.
constexpr size_t kLongFrom = XXH3_MIDSIZE_MAX + 1;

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
  if (bytes >= XXH3_MIDSIZE_MAX + 1 && path == HashPath::kSimd128) return LongHashSimd128(pixels, bytes);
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

struct HashSink::State {
  UpdateFn update = UpdateFor(BestHashPath());
  bool hashFrames;
  pc::Time from;
  XXH3_state_t frames;
  XXH3_state_t audio;
  PictureChange change;
  uint64_t pixelHash = 0;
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
  if (d.pixels || d.size) s_->pixelHash = PixelHash(p.pixels, size_t(p.frame.width) * p.frame.height);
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
}

uint64_t HashSink::FrameHash() const { return s_->hashFrames ? XXH3_64bits_digest(&s_->frames) : 0; }
uint64_t HashSink::AudioHash() const { return XXH3_64bits_digest(&s_->audio); }

}  // namespace host
