#include "host/Outputs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace host {

// The picture points at the adapter's pixels and colours rather than owning them, so a sink that
// needs them later must copy them.
Picture PictureOf(pc::Machine& m, const pc::VideoFrame& f, bool scanOut, pc::Time start) {
  Picture p;
  p.frame = f;
  p.pixels = scanOut ? m.vga.FramePixels() : nullptr;
  p.dac = m.vga.Dac();
  p.version = m.vga.PixelVersion();
  p.live = f.time >= start;
  return p;
}

PictureChange::Diff PictureChange::Compare(const Picture& p) const {
  // Before the first Seen a default Diff has its three flags set, so the first picture counts as
  // wholly new.
  if (!seen_) return Diff{};
  return Diff{p.version != version_, p.frame.width != width_ || p.frame.height != height_,
              std::memcmp(dac_, p.dac, sizeof dac_) != 0};
}

void PictureChange::Seen(const Picture& p) {
  seen_ = true;
  version_ = p.version;
  width_ = p.frame.width, height_ = p.frame.height;
  std::memcpy(dac_, p.dac, sizeof dac_);
}

void Fanout::AddSink(std::unique_ptr<Sink> sink) {
  tracing_ = tracing_ || sink->Tracing();
  if (int rate = sink->SoundRate(); rate > 0) {
    auto it = std::find_if(listeners_.begin(), listeners_.end(),
                           [&](const Listeners& l) { return l.resampler.OutRate() == rate; });
    if (it == listeners_.end()) it = listeners_.insert(listeners_.end(), Listeners{Resampler(rate), {}, {}});
    // A plain pointer, taken before the move below; sinks_ keeps the object alive.
    it->sinks.push_back(sink.get());
  }
  sinks_.push_back(std::move(sink));
}

std::string TraceLine(pc::Time t, const std::string& event) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.6f ", pc::TimeToSeconds(t));
  return stamp + event;
}

void Fanout::Restart(pc::Machine& m, pc::Time start, bool quiet) {
  start_ = start;
  quiet_ = quiet;
  // A millisecond's margin: the first sample kept of the chunk that holds
  // the start may lie a fraction of a sample before it.
  if (quiet && m.gus) m.gus->SkipMixingBefore(start - pc::kPicosPerSecond / 1000);
  for (Listeners& l : listeners_) l.resampler = Resampler(l.resampler.OutRate());
  for (auto& s : sinks_) s->Restart(start);
}

void Fanout::OnFrame(pc::Machine& m, const pc::VideoFrame& f) {
  // Opened first, also when the frame is past the end: a part shorter than a
  // frame still has its (empty) outputs.
  if (!Unwatched(f.time)) Watching();
  if (f.time >= end_) {
    Picture p = PictureOf(m, f, scanOut_, start_);
    for (auto& s : sinks_) s->EndOfPart(p);
    throw pc::HostStop{0, ""};
  }
  ++frames_;
  Picture p = PictureOf(m, f, scanOut_ && !Unwatched(f.time), start_);
  for (auto& s : sinks_) s->Frame(p);
}

void Fanout::End(pc::Machine& m) {
  pc::VideoFrame f = m.vga.Snapshot();
  if (!Unwatched(f.time)) Watching();
  EndSound();
  ++frames_;
  Picture p = PictureOf(m, f, scanOut_, start_);
  for (auto& s : sinks_) s->End(p);
}

void Fanout::OnAudio(pc::Time start, int rate, const int16_t* samples, size_t frames) {
  // Nothing from the end on.
  if (start >= end_) return;
  if (pc::Time end = start + pc::CountToTime(static_cast<int64_t>(frames), rate); end > end_)
    frames = static_cast<size_t>(static_cast<pc::Int128>(end_ - start) * rate / pc::kPicosPerSecond);
  if (Unwatched(start + pc::CountToTime(static_cast<int64_t>(frames), rate))) return;
  Watching();
  for (auto& s : sinks_) s->CardSound(start, rate, samples, frames);
  // Before the start time the machine plays silently.
  if (listeners_.empty() || !TrimBefore(start_, start, rate, samples, frames)) return;
  for (Listeners& l : listeners_) {
    l.out.clear();
    l.resampler.Push(rate, samples, frames, l.out);
    for (Sink* s : l.sinks) s->Sound(l.out.data(), l.out.size() / 2);
  }
}

void Fanout::EndSound() {
  for (Listeners& l : listeners_) {
    l.out.clear();
    l.resampler.Finish(l.out);
    if (l.out.empty()) continue;
    for (Sink* s : l.sinks) s->Sound(l.out.data(), l.out.size() / 2);
  }
}

void Fanout::OnConsoleLine(pc::Time t, const std::string& text, uint8_t attr) {
  if (Unwatched(t)) return;
  Watching();
  for (auto& s : sinks_) s->ConsoleLine(t, text, attr);
}

void Fanout::OnTrace(pc::Time t, const std::string& line) {
  // A replay's events reach only the sinks that follow replays too.
  const bool unwatched = Unwatched(t);
  if (!unwatched) Watching();
  for (auto& s : sinks_)
    if (s->Tracing() && (!unwatched || s->TracingReplays())) s->Trace(t, line);
}

std::vector<std::string> Fanout::Finish() {
  std::vector<std::string> errors;
  // After an early stop the sound still held comes out here, where a sink
  // that fails to take it can only say so.
  try {
    EndSound();
  } catch (const pc::HostStop& stop) {
    // An empty reason is an ordinary stop, not an error.
    if (!stop.reason.empty()) errors.push_back(stop.reason);
  }
  for (auto& s : sinks_) {
    std::string e;
    if (!s->Finish(e)) errors.push_back(e);
  }
  return errors;
}

}  // namespace host
