// The web build's vector loops (wasm SIMD) against the plain ones, run under
// node by the web tests with the cases of the native suite: the card's
// mixing and its clamp to 16 bits, and the frame hash. Status 0 when every
// result is the plain one's.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/Hashes.h"
#include "pc/GusMix.h"
#include "support/HashPathCases.h"
#include "support/MixLoopCases.h"

int main() {
  using pc::gusmix::MixLoop;
  if (!pc::gusmix::HasMixLoop(MixLoop::kSimd128)) {
    std::fprintf(stderr, "built without wasm SIMD\n");
    return 1;
  }
  std::string differs;
  int cases = test::CompareWithThePlainMixLoop(MixLoop::kSimd128, differs);
  if (cases < 0) {
    std::fprintf(stderr, "the wasm loop's sums differ: %s\n", differs.c_str());
    return 1;
  }
  const int32_t sums[] = {0, 1, -1, 32767, 32768, -32768, -32769, 65535, -65536, INT32_MAX, INT32_MIN, 12345};
  for (size_t frames : {0u, 7u, 8u, 9u, 23u}) {
    std::vector<int32_t> left(frames), right(frames);
    for (size_t i = 0; i < frames; ++i) {
      left[i] = sums[(i * 5) % 12];
      right[i] = sums[(i * 7 + 3) % 12];
    }
    std::vector<int16_t> out(2 * frames + 1, 77);
    pc::gusmix::ClampToPcm(left.data(), right.data(), out.data(), frames);
    for (size_t i = 0; i < frames; ++i)
      if (out[2 * i] != std::clamp(left[i], -32768, 32767) || out[2 * i + 1] != std::clamp(right[i], -32768, 32767)) {
        std::fprintf(stderr, "the clamp differs at frame %zu of %zu\n", i, frames);
        return 1;
      }
    if (out[2 * frames] != 77) {
      std::fprintf(stderr, "the clamp wrote past %zu frames\n", frames);
      return 1;
    }
  }
  if (!host::HasHashPath(host::HashPath::kSimd128) ||
      test::CompareWithTheLibraryHash(host::HashPath::kSimd128, differs) <= 0) {
    std::fprintf(stderr, "the wasm frame hash differs: %s\n", differs.c_str());
    return 1;
  }
  std::printf("%d mixing cases and the frame hash, as the plain loops give them\n", cases);
  return cases > 1000 ? 0 : 1;
}
