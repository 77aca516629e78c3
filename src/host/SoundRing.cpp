/*
 * Stereo frames wait in a circular buffer between Push, which writes behind the queued frames, and
 * Fill, which takes them from the head and scales them by a gain that moves in small steps. After
 * NewStream the head may still hold the old stream's last frames, counted by fadeOut_, and the new
 * stream queues behind them. Configure comes first: until then the capacity is zero and Push drops
 * everything.
 */
#include "host/SoundRing.h"

#include <algorithm>
#include <cmath>

namespace host {

namespace {

constexpr double kStartSeconds = 0.05;  // queued before a stream starts to sound
constexpr double kFadeSeconds = 0.005;  // pause, resume, seek and volume fade this long

int16_t Scaled(int32_t sample, float gain) {
  return static_cast<int16_t>(std::clamp<long>(std::lround(static_cast<float>(sample) * gain), -32768, 32767));
}

}  // namespace

void SoundRing::Configure(int rate, int bufferFrames) {
  rate_ = rate;
  bufferFrames_ = bufferFrames;
  capacity_ = static_cast<size_t>(rate_);  // a second
  ring_.assign(2 * capacity_, 0);
  read_ = count_ = fadeOut_ = 0;
  started_ = false;
  consumed_ = 0;
  lastTaken_ = 0;
  startFrames_ = static_cast<size_t>(kStartSeconds * rate_);
  step_ = static_cast<float>(1.0 / (kFadeSeconds * rate_));
}

void SoundRing::Push(const int16_t* samples, size_t frames) {
  if (capacity_ == 0) return;
  frames = std::min(frames, capacity_ - count_);
  size_t at = (read_ + count_) % capacity_;
  for (size_t i = 0; i < frames; ++i) {
    ring_[2 * at] = samples[2 * i];
    ring_[2 * at + 1] = samples[2 * i + 1];
    at = at + 1 == capacity_ ? 0 : at + 1;
  }
  count_ += frames;
}

void SoundRing::NewStream() {
  // At 48000 Hz at most 240 old frames stay to fade; a stream that has not started yet is dropped
  // whole.
  fadeOut_ = started_ ? std::min(count_, static_cast<size_t>(kFadeSeconds * rate_)) : 0;
  count_ = fadeOut_;
  started_ = false;
  consumed_ = 0;
  lastTaken_ = 0;
}

double SoundRing::Heard(WallClock::TimePoint now) const {
  if (!started_) return -1;
  double since = SecondsOf(now - lastFill_) * rate_;
  // With 4096 frames consumed, a buffer of 1024 and a last take of 1024, 10 ms later at 48000 Hz
  // this gives 3072 + 480 = 3552. Capping at lastTaken_ stops the position running on when the
  // device is late.
  return std::max(0.0, static_cast<double>(consumed_) - bufferFrames_ + std::min<double>(lastTaken_, since));
}

void SoundRing::Fill(int16_t* out, int frames, WallClock::TimePoint now) {
  int taken = 0;
  for (int i = 0; i < frames; ++i) {
    int16_t* o = out + 2 * i;
    o[0] = o[1] = 0;
    bool old = fadeOut_ > 0;
    if (old && gain_ <= 0) {  // the old stream has faded: drop the rest of it
      read_ = (read_ + fadeOut_) % capacity_;
      count_ -= fadeOut_;
      fadeOut_ = 0;
      continue;
    }
    if (!old && !started_) {
      // At 48000 Hz the stream waits for 2400 queued frames, then rises from silence.
      if (paused_ || count_ < startFrames_) continue;
      started_ = true;
      gain_ = 0;
    }
    float target = old || paused_ ? 0.0f : target_;
    if (!old && paused_ && gain_ <= 0) continue;  // held
    if (count_ == 0) continue;                    // the show is late: the clock waits
    int32_t l = ring_[2 * read_], r = ring_[2 * read_ + 1];
    read_ = read_ + 1 == capacity_ ? 0 : read_ + 1;
    --count_;
    if (old) {
      --fadeOut_;
    } else {
      ++consumed_;
      ++taken;
    }
    gain_ = gain_ < target ? std::min(target, gain_ + step_) : std::max(target, gain_ - step_);
    o[0] = Scaled(l, gain_);
    o[1] = Scaled(r, gain_);
  }
  lastTaken_ = taken;
  lastFill_ = now;
}

}  // namespace host
