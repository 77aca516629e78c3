/*
 * Holds pictures made ahead of the sound and releases them in time with it. Enqueue copies each
 * picture into a queue; Due moves those whose time has come into one pending slot, a newer
 * replacing an older, and hands that out once the display interval has passed. Used buffers return
 * through Recycle for Enqueue to fill again. Nothing here locks, so calls must not overlap.
 */
#include "host/Pacing.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace host {

namespace {

constexpr double kLeadSeconds = 0.08;  // the machine's sound made ahead of what is heard

pc::Time Picos(double seconds) { return static_cast<pc::Time>(seconds * pc::kPicosPerSecond); }

class Steady : public WallClock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  void Sleep(Duration d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

WallClock& SystemClock() {
  static Steady clock;
  return clock;
}

Picture QueuedPicture::View() const {
  Picture p;
  p.frame = frame;
  p.pixels = pixels.data();
  p.dac = dac;
  p.version = version;
  p.live = true;
  return p;
}

void Pacer::SetDisplayRate(double hz) {
  // A little under the display's period, so that a frame due at it is drawn.
  interval_ = DurationOf(0.97 / (hz > 0 ? hz : 60));
}

// Leaves handed_ alone, so the picture Due gave last stays valid across a seek.
void Pacer::NewStream() {
  while (!queue_.empty()) {
    Recycle(std::move(queue_.front()));
    queue_.pop_front();
  }
  if (pending_) Recycle(std::move(*pending_));
  pending_.reset();
  streamShown_ = false;
}

void Pacer::Enqueue(const Picture& p) {
  QueuedPicture q;
  if (!spare_.empty()) {
    q = std::move(spare_.back());
    spare_.pop_back();
  }
  q.frame = p.frame;
  q.pixels.assign(p.pixels, p.pixels + size_t(p.frame.width) * p.frame.height);
  std::memcpy(q.dac, p.dac, sizeof q.dac);
  q.version = p.version;
  queue_.push_back(std::move(q));
}

void Pacer::Recycle(QueuedPicture&& q) {
  if (spare_.size() < 8) spare_.push_back(std::move(q));
}

const QueuedPicture* Pacer::Due(pc::Time heard) {
  if (handed_) Recycle(std::move(*handed_));
  handed_.reset();
  firstOfStream_ = false;
  bool first = false;
  while (!queue_.empty()) {
    first = !streamShown_;
    if (!first && queue_.front().frame.time > heard) break;
    if (pending_) {
      ++skipped_;
      Recycle(std::move(*pending_));
    }
    pending_ = std::move(queue_.front());
    queue_.pop_front();
    streamShown_ = true;
    if (first) break;
  }
  if (!pending_) return nullptr;
  // On a 60 Hz display a 70 Hz mode loses one frame in seven, evenly.
  WallClock::TimePoint now = clock_.Now();
  if (!first && drawn_ && now - lastDraw_ < interval_) return nullptr;
  // Steps by whole intervals so a late draw does not delay the next: with 16 ms, a draw at 17
  // counts as 16. After a long gap the max keeps the credit to one interval, preventing a burst.
  lastDraw_ = drawn_ && !first ? std::max(lastDraw_ + interval_, now - interval_) : now;
  drawn_ = true;
  firstOfStream_ = first;
  handed_ = std::move(pending_);
  pending_.reset();
  return &*handed_;
}

std::optional<pc::Time> Pacer::Wait(pc::Time produced, pc::Time heard, bool lively) const {
  // The lead shrinks with speed: at 1/8 it is 10 ms of show time.
  pc::Time wait = produced - heard - Picos(kLeadSeconds * speed_);
  if (wait < 0) return std::nullopt;
  if (!queue_.empty()) wait = std::min(wait, queue_.front().frame.time - heard);
  if (lively) wait = std::min(wait, Picos(0.05));
  // An overdue front picture makes the wait negative; the lower bound lifts it to 0.5 ms.
  return std::clamp<pc::Time>(wait, Picos(0.0005), Picos(0.01));
}

}  // namespace host
