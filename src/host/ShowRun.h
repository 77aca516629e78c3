// What every host of the show shares: running the program on a machine,
// the two hashes that identify a run, and the line that ends a headless run.
// A native and a web build of the same tree give the same values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/Show.h"

namespace pc {
class Machine;
struct VideoFrame;
}  // namespace pc

namespace host {

// Runs the show on `m` to its end and returns the exit status: the
// program's own, a host's stop, or 70 when the machine faulted (each told
// on standard error). `atExit` runs once the program has ended normally.
int PlayShow(pc::Machine& m, const std::function<void()>& atExit = {});

// Of every frame shown (its size, its picture and its colours) and of every
// sample the card mixed.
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
