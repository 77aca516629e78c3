// The two hashes that identify a run: of every frame shown (its size, its
// picture and its colours) and of every sample the card mixed. A native and
// a web build of the same tree give the same values.
#pragma once

#include <cstdint>
#include <string>

#include "host/Show.h"

namespace pc {
class Machine;
struct VideoFrame;
}  // namespace pc

namespace host {

class ShowHashes {
 public:
  ShowHashes();
  ~ShowHashes();
  ShowHashes(const ShowHashes&) = delete;
  ShowHashes& operator=(const ShowHashes&) = delete;
  // A frame at the end of a retrace; its picture is hashed again only when
  // video memory or the mode changed.
  void Frame(pc::Machine& m, const pc::VideoFrame& f);
  // The card's stream, interleaved stereo.
  void Audio(const int16_t* samples, size_t frames);
  uint64_t FrameHash() const;
  uint64_t AudioHash() const;

 private:
  struct State;
  State* s_;
};

// The line a headless run or a recording ends with: show time, wall time,
// speed, frames and both hashes.
std::string SpeedLine(const ShowResult& r);

}  // namespace host
