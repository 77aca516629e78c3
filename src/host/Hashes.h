// The hashes of every frame and every sample of a show: what the golden test
// compares, and what shows that two runs were the same. A native and a web
// build of the same tree give the same values.
#pragma once

#include <memory>

#include "host/Outputs.h"

namespace host {

class HashSink : public Sink {
 public:
  // Without `hashFrames` (no scan-out) the frame hash stays 0.
  explicit HashSink(bool hashFrames);
  ~HashSink() override;
  // Each frame's size, its pixels' hash and its colours; the pixels are
  // hashed again only when they may have changed.
  void Frame(const Picture& p) override;
  // The screen the program left is the last frame hashed.
  void End(const Picture& p) override { Frame(p); }
  void CardSound(pc::Time, int, const int16_t* samples, size_t frames) override;
  void Restart(pc::Time) override;
  uint64_t FrameHash() const;
  uint64_t AudioHash() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace host
