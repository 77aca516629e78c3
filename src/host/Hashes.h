// The hashes of every frame and every sample of a show: what the golden test
// compares, and what shows that two runs were the same. A native and a web
// build of the same tree give the same values.
#pragma once

#include <memory>
#include <vector>

#include "host/Outputs.h"

namespace host {

// A picture's pixels hashed (XXH3, 64 bits) on the widest vector path the
// processor has, chosen once: the same value on every path.
uint64_t PixelHash(const uint8_t* pixels, size_t bytes);

// The paths behind PixelHash, for the tests that compare them: kBase is the
// library's own (SSE2 on x86-64, plain elsewhere), kSimd128 the web build's
// wasm SIMD; HashWith falls back to kBase where the processor lacks a path's
// instructions.
enum class HashPath { kBase, kAvx2, kAvx512, kSimd128 };
bool HasHashPath(HashPath path);
uint64_t PixelHashWith(HashPath path, const uint8_t* pixels, size_t bytes);
// The hash of `pieces` one after another, as the sinks stream frames and
// sound, on `path`'s loop (AVX2's for kAvx2 and kAvx512, the library's own
// for the others).
uint64_t StreamHashWith(HashPath path, const std::vector<std::vector<uint8_t>>& pieces);

// The hashes of the part of the show from `from` on: its frames and the
// card's samples from that time on, the same whether what came before was
// watched or replayed quietly (at 0, the whole show's).
class HashSink : public Sink {
 public:
  // Without `hashFrames` (no scan-out) the frame hash stays 0.
  explicit HashSink(bool hashFrames, pc::Time from = 0);
  ~HashSink() override;
  // Each frame's size, its pixels' hash and its colours; the pixels are
  // hashed again only when they may have changed.
  void Frame(const Picture& p) override;
  // The screen the program left is the last frame hashed.
  void End(const Picture& p) override { Frame(p); }
  void CardSound(pc::Time start, int rate, const int16_t* samples, size_t frames) override;
  // The part begins afresh at `start` (a seek).
  void Restart(pc::Time start) override;
  uint64_t FrameHash() const;
  uint64_t AudioHash() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace host
