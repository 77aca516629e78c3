// When the window shows what the machine made ahead of the listener: each
// changed picture waits in a queue until the sound heard reaches its time;
// the first of a stream (the start, a seek) is drawn at once; no more
// pictures are drawn than the display shows. And how long the machine may
// wait before it runs on.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "host/Outputs.h"
#include "host/WallClock.h"

namespace host {

// A picture waiting for its time.
struct QueuedPicture {
  pc::VideoFrame frame;
  std::vector<uint8_t> pixels;
  uint8_t dac[768] = {};
  uint64_t version = 0;
  Picture View() const;
};

class Pacer {
 public:
  explicit Pacer(WallClock& clock) : clock_(clock) {}
  // The display's refresh rate: pictures are drawn at most that often.
  void SetDisplayRate(double hz);
  // The show's speed, 1 to 1/8: the machine runs as far ahead of the
  // listener in the listener's time at every speed.
  void SetSpeed(double speed) { speed_ = speed; }
  // What is queued goes; the next picture is the first of a new stream.
  void NewStream();
  void Enqueue(const Picture& p);
  bool Empty() const { return queue_.empty() && !pending_; }

  // The picture to draw now with the sound at `heard` (null for none): the
  // newest whose time has come, or the first of a stream at once. It stays
  // valid until the next call.
  const QueuedPicture* Due(pc::Time heard);
  // Whether the picture Due gave last was the first of its stream.
  bool FirstOfStream() const { return firstOfStream_; }

  // How long the machine waits before it runs on, having made pictures and
  // sound up to `produced` with `heard` being heard (in show time); none
  // when it is to run on now. `lively` (an overlay that moves) wakes it at least 20 times a second.
  std::optional<pc::Time> Wait(pc::Time produced, pc::Time heard, bool lively) const;

  // For the statistics: pictures overtaken by a later one before the display came round.
  uint64_t Skipped() const { return skipped_; }

 private:
  void Recycle(QueuedPicture&& q);
  WallClock& clock_;
  WallClock::Duration interval_;
  double speed_ = 1;
  std::deque<QueuedPicture> queue_;
  std::optional<QueuedPicture> pending_;  // due, waiting for the display
  std::optional<QueuedPicture> handed_;   // the one Due gave last
  std::vector<QueuedPicture> spare_;
  bool streamShown_ = false, firstOfStream_ = false;
  bool drawn_ = false;
  WallClock::TimePoint lastDraw_{};
  uint64_t skipped_ = 0;
};

}  // namespace host
