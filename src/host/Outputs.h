// The show's outputs: each a sink of its own (the hashes, the terminal, a
// file, the window...), fed by one fan-out that the machine talks to. Nothing
// here needs threads, processes or a window, so that every host can use it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/Resampler.h"
#include "pc/Machine.h"

namespace host {

// One picture of the adapter as the sinks see it.
struct Picture {
  pc::VideoFrame frame;
  const uint8_t* pixels = nullptr;  // width x height DAC indices; null without scan-out
  const uint8_t* dac = nullptr;     // 256 colours of three 6-bit levels
  uint64_t version = 0;             // the adapter's pixel version: equal versions, equal pixels
  bool live = false;                // from the start time on: what is watched and recorded
};

// The frame `f` of `m`'s adapter, scanned out only with `scanOut`, live from `start` on.
Picture PictureOf(pc::Machine& m, const pc::VideoFrame& f, bool scanOut, pc::Time start);

// Whether a picture differs from the one seen last, from what the adapter
// tells without comparing pixels: its pixel version, its size, its colours.
class PictureChange {
 public:
  struct Diff {
    bool pixels = true, size = true, colours = true;
    bool Any() const { return pixels || size || colours; }
  };
  // What differs from the picture last passed to Seen (everything before the first).
  Diff Compare(const Picture& p) const;
  void Seen(const Picture& p);
  // The colours seen last.
  const uint8_t* Dac() const { return dac_; }

 private:
  bool seen_ = false;
  uint64_t version_ = 0;
  int width_ = 0, height_ = 0;
  uint8_t dac_[768] = {};
};

// A line of the event trace as --trace writes it: the show time in seconds
// to the microsecond, a blank, the event.
std::string TraceLine(pc::Time t, const std::string& event);

// One output. Each call may throw pc::HostStop to end the show.
class Sink {
 public:
  virtual ~Sink() = default;
  // Every frame the adapter ends.
  virtual void Frame(const Picture&) {}
  // The card's sound as it was made, at its own rate.
  virtual void CardSound(pc::Time /*start*/, int /*rate*/, const int16_t* /*samples*/,
                         size_t /*frames*/) {}
  // The rate at which the sink takes the sound from the start time on
  // (Sound); 0 for none.
  virtual int SoundRate() const { return 0; }
  // Interleaved stereo at SoundRate().
  virtual void Sound(const int16_t* /*samples*/, size_t /*frames*/) {}
  // A console line in code page 437, with its text attribute.
  virtual void ConsoleLine(pc::Time, const std::string& /*text*/, uint8_t /*attr*/) {}
  // Whether the sink takes the event trace (Trace), and whether also the
  // trace of a quiet replay before the start (what looks inside the machine
  // must know what happened there).
  virtual bool Tracing() const { return false; }
  virtual bool TracingReplays() const { return false; }
  virtual void Trace(pc::Time, const std::string& /*line*/) {}
  // The program has returned: the screen it left (the closing line), the
  // show's last frame, after the last retrace.
  virtual void End(const Picture&) {}
  // The show stops at its end time (Fanout::SetEnd): the frame shown then,
  // the first at or after it, for what was asked of that moment (a shot).
  // It is no frame of the run.
  virtual void EndOfPart(const Picture&) {}
  // Completes the output, also after an early stop; false with a reason.
  virtual bool Finish(std::string& /*error*/) { return true; }
  // The show plays on from `start` (a seek): what comes next follows
  // nothing seen before.
  virtual void Restart(pc::Time /*start*/) {}
};

// The machine's outputs handed to every sink, in the order they were added.
class Fanout final : public pc::MachineOutputs {
 public:
  // Frames are scanned out only with `scanOut`; before `start` the sound is
  // taken by CardSound alone.
  Fanout(pc::Time start, bool scanOut) : start_(start), scanOut_(scanOut) {}
  template <class S>
  S& Add(std::unique_ptr<S> sink) {
    S& s = *sink;
    AddSink(std::move(sink));
    return s;
  }

  void OnFrame(pc::Machine& m, const pc::VideoFrame& f) override;
  void OnAudio(pc::Time start, int rate, const int16_t* samples, size_t frames) override;
  void OnConsoleLine(pc::Time t, const std::string& text, uint8_t attr) override;
  bool Tracing() const override { return tracing_ || (open_ && openTraces_); }
  void OnTrace(pc::Time t, const std::string& line) override;

  // From `start` on the show is watched (a seek, or the start time). In a
  // replay (`quiet`) nothing before it reaches the sinks but the frames'
  // times, without pixels, and the trace for those that ask for it; the card
  // does not even mix it. The sound's
  // resamplers begin afresh, so that what follows is what a run that
  // started there gives.
  void Restart(pc::Machine& m, pc::Time start, bool quiet);
  // The show stops (status 0) at `end`: no frame from then on, no sound,
  // but the one shown at the end to EndOfPart.
  void SetEnd(pc::Time end) { end_ = end; }
  // Opens the outputs that only the watched part reaches (files, a
  // recording) once the machine gets there, before the first thing watched
  // is handed on; `traces` when one of them takes the trace. In a quiet
  // replay that comes to an end before the start time none are opened.
  void OpenWhenWatched(std::function<void()> open, bool traces) {
    open_ = std::move(open);
    openTraces_ = traces;
  }
  // Whether anything watched has been handed on (or nothing waited for it).
  bool Watched() const { return !open_; }
  pc::Time Start() const { return start_; }
  // After the program has returned: the sound the resamplers still hold and
  // its last screen to every sink, as the show's last frame.
  void End(pc::Machine& m);
  // Finishes every sink (after the sound still held, when End did not come):
  // the reasons of those that failed.
  std::vector<std::string> Finish();
  uint64_t Frames() const { return frames_; }

 private:
  void AddSink(std::unique_ptr<Sink> sink);
  // The resamplers' tails to their sinks: the sound lasts as long as the show's.
  void EndSound();
  // The sound at one output rate, for the sinks that take it at that rate.
  struct Listeners {
    Resampler resampler;
    std::vector<Sink*> sinks;
    std::vector<int16_t> out;
  };
  bool Unwatched(pc::Time t) const { return quiet_ && t < start_; }
  void Watching() {
    if (!open_) return;
    std::function<void()> open = std::move(open_);
    open_ = nullptr;
    open();
  }
  pc::Time start_;
  pc::Time end_ = INT64_MAX;
  bool quiet_ = false;
  bool scanOut_;
  bool tracing_ = false;
  uint64_t frames_ = 0;
  std::vector<std::unique_ptr<Sink>> sinks_;
  std::vector<Listeners> listeners_;
  std::function<void()> open_;
  bool openTraces_ = false;
};

}  // namespace host
