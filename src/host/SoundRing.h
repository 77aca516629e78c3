// The window's sound on its way to the device: a ring that the show fills
// ahead of the listener and the device's thread empties, with the fades of
// a pause, a resume, a seek and a change of volume. The position heard is
// what the device has taken, less one buffer, moved on by the wall clock
// since its last take. It holds no lock: its owner calls it under the
// device's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/WallClock.h"

namespace host {

class SoundRing {
 public:
  // A ring of a second at `rate` for a device that takes `bufferFrames` a time.
  void Configure(int rate, int bufferFrames);
  int Rate() const { return rate_; }

  // Appends to the stream now playing (what does not fit is dropped: the
  // machine never runs that far ahead).
  void Push(const int16_t* samples, size_t frames);
  // A new stream follows (a seek): the next few milliseconds of the old one
  // fade out, the rest of it is dropped.
  void NewStream();
  void SetPaused(bool paused) { paused_ = paused; }
  void SetGain(double gain) { target_ = static_cast<float>(gain); }
  // Everything queued has been played.
  bool Drained() const { return count_ == 0; }
  // Frames of the stream heard at `now`; negative before it sounds.
  double Heard(WallClock::TimePoint now) const;

  // The device's side: the next `frames` stereo frames into `out`, taken at `now`.
  void Fill(int16_t* out, int frames, WallClock::TimePoint now);

 private:
  int rate_ = 48000, bufferFrames_ = 1024;
  size_t capacity_ = 0, startFrames_ = 0;
  float step_ = 0;
  std::vector<int16_t> ring_;
  size_t read_ = 0, count_ = 0;
  size_t fadeOut_ = 0;  // frames at the ring's head that end the stream before
  bool started_ = false, paused_ = false;
  float gain_ = 0, target_ = 1;
  int64_t consumed_ = 0;  // frames of this stream played
  int lastTaken_ = 0;
  WallClock::TimePoint lastFill_{};
};

}  // namespace host
