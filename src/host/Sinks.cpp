#include "host/Sinks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "media/Png.h"
#include "host/Presenter.h"
#include "host/Scenes.h"
#include "host/Recorder.h"
#include "host/Resampler.h"
#include "host/SharpScaler.h"
#include "media/Cp437.h"
#include "media/Wav.h"

namespace host {

namespace {

constexpr int kFileRate = 48000;  // the sound of WAV and video files
// How long a recording shows the closing screen, as the window holds it.
constexpr double kEndHold = 2.0;

class StopSink : public Sink {
 public:
  StopSink(const volatile std::sig_atomic_t& interrupted, double limitSeconds)
      : interrupted_(interrupted), limitSeconds_(limitSeconds),
        limit_(static_cast<pc::Time>(limitSeconds * pc::kPicosPerSecond)) {}
  void Frame(const Picture& p) override {
    // The flag holds the signal's number: the status a shell gives it.
    if (interrupted_ != 0)
      throw pc::HostStop{128 + interrupted_, interrupted_ == SIGTERM ? "terminated" : "interrupted"};
    if (p.frame.time > limit_) {
      char b[96];
      std::snprintf(b, sizeof b, "the show did not end within %.0f s of show time", limitSeconds_);
      throw pc::HostStop{70, b};
    }
  }

 private:
  const volatile std::sig_atomic_t& interrupted_;
  double limitSeconds_;
  pc::Time limit_;
};

// DOS colours are blue-green-red from bit 0; terminals count red-green-blue.
int AnsiColour(int dos) { return ((dos & 1) << 2) | (dos & 2) | ((dos & 4) >> 2); }

class TerminalSink : public Sink {
 public:
  explicit TerminalSink(bool colours) : colours_(colours) {}
  void ConsoleLine(pc::Time, const std::string& text, uint8_t attr) override {
    std::string utf8 = media::Cp437ToUtf8(text);
    if (colours_) {
      int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
      std::printf("\x1b[%d;%dm%s\x1b[0m\n", (fg & 8 ? 90 : 30) + AnsiColour(fg & 7),
                  40 + AnsiColour(bg), utf8.c_str());
    } else {
      std::printf("%s\n", utf8.c_str());
    }
    std::fflush(stdout);
  }

 private:
  bool colours_;
};

// One line at the foot of the terminal, redrawn in place: it is taken away
// before a console line is printed (standard output may be the same
// terminal) and at the end, so that it never mixes with other text.
class ProgressSink : public Sink {
 public:
  ProgressSink(std::FILE* out, double startSeconds, double lengthSeconds)
      : out_(out), startSeconds_(startSeconds), lengthSeconds_(lengthSeconds),
        wallStart_(std::chrono::steady_clock::now()) {}
  bool Tracing() const override { return true; }
  void Trace(pc::Time, const std::string& line) override {
    if (std::string name = SceneMarked(line); !name.empty()) scene_ = name;
  }
  void ConsoleLine(pc::Time, const std::string&, uint8_t) override { Clear(); }
  void Frame(const Picture& p) override {
    auto now = std::chrono::steady_clock::now();
    if (shown_ && now - lastShown_ < std::chrono::milliseconds(250)) return;
    lastShown_ = now;
    double wall = std::chrono::duration<double>(now - wallStart_).count();
    double show = pc::TimeToSeconds(p.frame.time);
    double speed = wall > 0 ? std::max(0.0, show - startSeconds_) / wall : 0.0;
    char line[160];
    int n = std::snprintf(line, sizeof line, "  %7.2f s", show);
    if (lengthSeconds_ > 0)
      n += std::snprintf(line + n, sizeof line - size_t(n), " of %.2f s", lengthSeconds_);
    n += std::snprintf(line + n, sizeof line - size_t(n), "  %-14s %6.1fx real time", scene_.c_str(), speed);
    // The time left once the speed has settled for a second.
    if (lengthSeconds_ > 0 && speed > 0 && wall >= 1)
      std::snprintf(line + n, sizeof line - size_t(n), ", %.0f s left",
                    std::ceil(std::max(0.0, lengthSeconds_ - show) / speed));
    std::fprintf(out_, "\r%s\x1b[K", line);
    std::fflush(out_);
    shown_ = true;
  }
  bool Finish(std::string&) override {
    Clear();
    return true;
  }

 private:
  void Clear() {
    if (!shown_) return;
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
    shown_ = false;
  }

  std::FILE* out_;
  double startSeconds_, lengthSeconds_;
  std::string scene_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point wallStart_, lastShown_;
};

class TraceFile : public Sink {
 public:
  TraceFile(const std::string& path) : path_(path), file_(path) {}
  bool Ok() const { return file_.good(); }
  bool Tracing() const override { return true; }
  void Trace(pc::Time t, const std::string& line) override { file_ << TraceLine(t, line) << '\n'; }
  bool Finish(std::string& error) override {
    file_.flush();
    if (file_) return true;
    error = "cannot write " + path_;
    return false;
  }

 private:
  std::string path_;
  std::ofstream file_;
};

// The PNG sinks keep going after a failed file and report the first at the end.
class PngSink : public Sink {
 public:
  bool Finish(std::string& error) override {
    error = error_;
    return error_.empty();
  }

 protected:
  // The mode's own pixels, or with `fourThree` the picture as the screen showed it.
  void Save(const std::string& path, const Picture& p, bool fourThree = false) {
    int w = p.frame.width, h = p.frame.height;
    if (fourThree) {
      ShotSize size = FourThreeShotSize(w);
      ScaledRgb(scaler_, p.pixels, w, h, p.dac, size.w, size.h, rgb_);
      w = size.w, h = size.h;
    } else {
      media::IndexedToRgb(p.pixels, w, h, p.dac, rgb_);
    }
    std::string error;
    if (!media::WritePng(path, w, h, rgb_.data(), error) && error_.empty()) error_ = error;
  }

 private:
  std::vector<uint8_t> rgb_;
  SharpScaler scaler_;
  std::string error_;
};

class FrameFiles : public PngSink {
 public:
  explicit FrameFiles(const std::string& dir) : dir_(dir) {}
  void Frame(const Picture& p) override {
    if (p.pixels == nullptr || !p.live) return;
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(p.frame.number));
    Save((dir_ / name).string(), p);
  }
  // The closing screen is the last file.
  void End(const Picture& p) override { Frame(p); }

 private:
  std::filesystem::path dir_;
};

class Shots : public PngSink {
 public:
  Shots(const std::vector<Shot>& shots, bool fourThree)
      : shots_(shots), taken_(shots.size(), false), fourThree_(fourThree) {}
  void Frame(const Picture& p) override {
    if (p.pixels == nullptr) return;
    for (size_t i = 0; i < shots_.size(); ++i) {
      if (taken_[i] || pc::TimeToSeconds(p.frame.time) < shots_[i].seconds) continue;
      taken_[i] = true;
      Save(shots_[i].file, p, fourThree_);
    }
  }
  // A shot at or after the end shows the screen the program left: nothing
  // changes it any more.
  void End(const Picture& p) override {
    if (p.pixels == nullptr) return;
    for (size_t i = 0; i < shots_.size(); ++i) {
      if (taken_[i]) continue;
      taken_[i] = true;
      Save(shots_[i].file, p, fourThree_);
    }
  }

 private:
  std::vector<Shot> shots_;
  std::vector<bool> taken_;
  bool fourThree_;
};

class WavFile : public Sink {
 public:
  bool Open(const std::string& path, std::string& error) {
    path_ = path;
    return wav_.Open(path, kFileRate, error);
  }
  int SoundRate() const override { return kFileRate; }
  void Sound(const int16_t* samples, size_t frames) override { Write(samples, frames); }
  bool Finish(std::string& error) override {
    // After a failed write the show has already ended saying so.
    if (wav_.Close() || stopped_) return true;
    error = "cannot write " + path_;
    return false;
  }

 protected:
  void Write(const int16_t* samples, size_t frames) {
    if (!wav_.Write(samples, frames)) Failed();
  }
  [[noreturn]] void Failed() {
    stopped_ = true;
    throw pc::HostStop{70, "cannot write " + path_};
  }
  media::WavWriter wav_;

 private:
  std::string path_;
  bool stopped_ = false;
};

// The card's stream from the start time on as it was made: at the card's
// own rate, sample for sample. The header takes the rate of the first sound;
// silence before it at a rate the card then leaves (its power-on rate, for
// the moments before the show sets its voices) is left out.
class CardRateWavFile : public WavFile {
 public:
  explicit CardRateWavFile(pc::Time start) : start_(start) {}
  int SoundRate() const override { return 0; }
  void CardSound(pc::Time start, int rate, const int16_t* samples, size_t frames) override {
    if (!TrimBefore(start_, start, rate, samples, frames)) return;
    if (wav_.Frames() == 0) {
      if (rate != silenceRate_) silenceRate_ = rate, silence_ = 0;
      if (std::all_of(samples, samples + 2 * frames, [](int16_t s) { return s == 0; })) {
        silence_ += frames;
        return;
      }
      wav_.SetRate(rate);
      if (!WriteSilence()) Failed();
    }
    if (rate != wav_.Rate()) {
      // The show never does this; a WAV holds one rate.
      char b[160];
      std::snprintf(b, sizeof b, "the card changed its mixing rate from %d to %d Hz at %.3f s; "
                    "a WAV at the card's rate holds one", wav_.Rate(), rate, pc::TimeToSeconds(start));
      throw pc::HostStop{70, b};
    }
    Write(samples, frames);
  }
  bool Finish(std::string& error) override {
    // Silence alone: the file holds it at its rate.
    if (wav_.Frames() == 0 && silenceRate_ != 0) {
      wav_.SetRate(silenceRate_);
      WriteSilence();  // a failure is the close's to report
    }
    return WavFile::Finish(error);
  }

 private:
  // The silence held back; false when the file could not take it.
  bool WriteSilence() {
    for (uint64_t n; silence_ > 0; silence_ -= n) {
      n = std::min<uint64_t>(silence_, kZeros.size() / 2);
      if (!wav_.Write(kZeros.data(), n)) return false;
    }
    return true;
  }

  static inline const std::vector<int16_t> kZeros = std::vector<int16_t>(2 * 4096, 0);
  pc::Time start_;
  int silenceRate_ = 0;   // the rate of the silence held back
  uint64_t silence_ = 0;  // frames of it
};

class VideoFile : public Sink {
 public:
  explicit VideoFile(pc::Time start) : start_(start) {}
  bool Open(const std::string& path, RecordKind kind, int width, int height, std::string& error) {
    path_ = path;
    return recorder_.Start(path, kind, width, height, kFileRate, error);
  }
  void Frame(const Picture& p) override {
    if (p.live) Record(p);
  }
  void End(const Picture& p) override {
    if (!p.live) return;
    Record(p);
    endSeconds_ = pc::TimeToSeconds(p.frame.time - start_);
  }
  int SoundRate() const override { return kFileRate; }
  void Sound(const int16_t* samples, size_t frames) override {
    if (frames == 0) return;
    if (!recorder_.Audio(samples, frames)) Stopped();
    soundFrames_ += frames;
  }
  bool Finish(std::string& error) override {
    // The picture left on screen lasts to the end of the sound, and the
    // closing screen at least kEndHold, with silence under it: one more
    // picture, a millisecond long, closes the show at its end.
    if (sent_) {
      double end = std::max(static_cast<double>(soundFrames_) / kFileRate, lastSeconds_ + 0.002);
      if (endSeconds_ >= 0) end = std::max(end, endSeconds_ + kEndHold);
      auto total = static_cast<uint64_t>(std::ceil(end * kFileRate));
      std::vector<int16_t> silence(2 * 4800, 0);
      while (soundFrames_ < total) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(4800, total - soundFrames_));
        if (!recorder_.Audio(silence.data(), n)) break;
        soundFrames_ += n;
      }
      recorder_.RepeatVideo(end - 0.001, 0.001);
    }
    if (recorder_.Finish()) return true;
    error = "cannot write " + path_ + ": " + recorder_.Error();
    return false;
  }

 private:
  [[noreturn]] void Stopped() { throw pc::HostStop{70, "the recording stopped: " + recorder_.Error()}; }

  // Only changed pictures are encoded; a frame's picture lasts until the next.
  // (A DAC write of the same colour, as the figure's timer makes every
  // tick, changes nothing on screen.)
  void Record(const Picture& p) {
    PictureChange::Diff d = seen_.Compare(p);
    if (!d.Any()) return;
    // Memory written with what it held, or colours changed that no pixel
    // shows, give the same picture as well; the encoder is the slow part.
    size_t n = size_t(p.frame.width) * p.frame.height;
    bool same = sent_ && !d.size && std::memcmp(sentPixels_.data(), p.pixels, n) == 0 &&
                (!d.colours || SameShownColours(p.pixels, n, seen_.Dac(), p.dac));
    seen_.Seen(p);
    if (same) return;
    sentPixels_.assign(p.pixels, p.pixels + n);
    lastSeconds_ = pc::TimeToSeconds(p.frame.time - start_);
    sent_ = true;
    if (!recorder_.Video(lastSeconds_, p.pixels, p.frame.width, p.frame.height, p.dac)) Stopped();
  }

  static bool SameShownColours(const uint8_t* pixels, size_t n, const uint8_t* was, const uint8_t* dac) {
    bool used[256] = {};
    for (size_t i = 0; i < n; ++i) used[pixels[i]] = true;
    for (int c = 0; c < 256; ++c)
      if (used[c] && std::memcmp(was + 3 * c, dac + 3 * c, 3) != 0) return false;
    return true;
  }

  pc::Time start_;
  std::string path_;
  VideoRecorder recorder_;
  PictureChange seen_;
  std::vector<uint8_t> sentPixels_;  // the picture last sent, as DAC indices
  bool sent_ = false;
  double lastSeconds_ = 0;
  double endSeconds_ = -1;  // the closing screen's time, once the program has returned
  uint64_t soundFrames_ = 0;
};

class WindowSink : public Sink {
 public:
  explicit WindowSink(Presenter& presenter) : presenter_(presenter) {}
  void Frame(const Picture& p) override {
    if (!p.live) return;
    // The window redraws only what changed on screen.
    bool changed = shown_.Compare(p).Any();
    shown_.Seen(p);
    presenter_.Frame(p, changed);
  }
  int SoundRate() const override { return presenter_.AudioRate(); }
  void Sound(const int16_t* samples, size_t frames) override { presenter_.Audio(samples, frames); }
  void End(const Picture& p) override { presenter_.Finished(p); }
  void Restart(pc::Time) override { shown_ = PictureChange(); }

 private:
  Presenter& presenter_;
  PictureChange shown_;
};

}  // namespace

std::unique_ptr<Sink> MakeStopSink(const volatile std::sig_atomic_t& interrupted,
                                   double timeLimitSeconds) {
  return std::make_unique<StopSink>(interrupted, timeLimitSeconds);
}

std::unique_ptr<Sink> MakeTerminalSink(bool colours) { return std::make_unique<TerminalSink>(colours); }

std::unique_ptr<Sink> MakeProgressSink(std::FILE* out, double startSeconds, double lengthSeconds) {
  return std::make_unique<ProgressSink>(out, startSeconds, lengthSeconds);
}

std::unique_ptr<Sink> OpenTraceFile(const std::string& path, std::string& error) {
  auto sink = std::make_unique<TraceFile>(path);
  if (sink->Ok()) return sink;
  error = "cannot write " + path;
  return nullptr;
}

std::unique_ptr<Sink> OpenFrameFiles(const std::string& dir, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!ec) return std::make_unique<FrameFiles>(dir);
  error = "cannot create " + dir;
  return nullptr;
}

std::unique_ptr<Sink> MakeShots(const std::vector<Shot>& shots, bool fourThree) {
  return std::make_unique<Shots>(shots, fourThree);
}

std::unique_ptr<Sink> OpenWavFile(const std::string& path, std::string& error) {
  auto sink = std::make_unique<WavFile>();
  if (!sink->Open(path, error)) return nullptr;
  return sink;
}

std::unique_ptr<Sink> OpenCardRateWavFile(const std::string& path, pc::Time start, std::string& error) {
  auto sink = std::make_unique<CardRateWavFile>(start);
  if (!sink->Open(path, error)) return nullptr;
  return sink;
}

std::unique_ptr<Sink> OpenVideoFile(const std::string& path, RecordKind kind, int width,
                                    int height, pc::Time start, std::string& error) {
  auto sink = std::make_unique<VideoFile>(start);
  if (!sink->Open(path, kind, width, height, error)) return nullptr;
  return sink;
}

std::unique_ptr<Sink> MakeWindowSink(Presenter& presenter) {
  return std::make_unique<WindowSink>(presenter);
}

}  // namespace host
