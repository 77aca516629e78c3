#include "host/Sinks.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/Presenter.h"
#include "host/Recorder.h"
#include "host/Resampler.h"
#include "media/HostReason.h"
#include "media/Png.h"
#include "media/Wav.h"

namespace host {

namespace {

constexpr int kFileRate = 48000;  // the sound of WAV and video files
// How long a recording shows the closing screen, as the window holds it.
constexpr double kEndHold = 2.0;

class TraceFile : public Sink {
 public:
  explicit TraceFile(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "w")) {
    if (file_ == nullptr) reason_ = media::HostReason(errno);
  }
  ~TraceFile() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  const std::string& Error() const { return reason_; }
  bool Tracing() const override { return true; }
  void Trace(pc::Time t, const std::string& line) override {
    if (file_ == nullptr || !reason_.empty()) return;
    std::string text = TraceLine(t, line) + '\n';
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) reason_ = media::HostReason(errno);
  }
  bool Finish(std::string& error) override {
    if (file_ != nullptr) {
      if (std::fflush(file_) != 0 && reason_.empty()) reason_ = media::HostReason(errno);
      if (std::fclose(file_) != 0 && reason_.empty()) reason_ = media::HostReason(errno);
      file_ = nullptr;
    }
    if (reason_.empty()) return true;
    error = "cannot write " + path_ + ": " + reason_;
    return false;
  }

 private:
  std::string path_;
  std::FILE* file_;
  std::string reason_;  // why the file failed, once it has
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
    // The file keeps what was written before a failure, and the show has
    // already ended saying why.
    if (wav_.Close() || stopped_) return true;
    error = "cannot write " + path_ + ": " + wav_.Error();
    return false;
  }

 protected:
  void Write(const int16_t* samples, size_t frames) {
    if (!stopped_ && !wav_.Write(samples, frames)) Failed();
  }
  [[noreturn]] void Failed() {
    stopped_ = true;
    throw pc::HostStop{70, "cannot write " + path_ + ": " + wav_.Error()};
  }
  bool Stopped() const { return stopped_; }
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
    if (Stopped() || !TrimBefore(start_, start, rate, samples, frames)) return;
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
    errno = 0;
    if (recorder_.Start(path, kind, width, height, kFileRate, error)) return true;
    // The encoders say only that their library failed; the host knows why.
    if (errno == ENOMEM) error = "cannot record " + path + ": " + media::HostReason(ENOMEM);
    return false;
  }
  void Frame(const Picture& p) override {
    if (p.live && !stopped_) Record(p);
  }
  void End(const Picture& p) override {
    if (!p.live || stopped_) return;
    Record(p);
    endSeconds_ = pc::TimeToSeconds(p.frame.time - start_);
  }
  int SoundRate() const override { return kFileRate; }
  void Sound(const int16_t* samples, size_t frames) override {
    if (frames == 0 || stopped_) return;
    if (!recorder_.Audio(samples, frames)) Stopped();
    soundFrames_ += frames;
  }
  bool Finish(std::string& error) override {
    // The picture left on screen lasts to the end of the sound, and the
    // closing screen at least kEndHold, with silence under it: one more
    // picture, a millisecond long, closes the show at its end.
    if (sent_ && !stopped_) {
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
    // After a failure the file is closed with what it holds; the show has
    // already ended saying why.
    if (recorder_.Finish() || stopped_) return true;
    error = Failure();
    return false;
  }

 private:
  std::string Failure() const {
    std::string reason = recorder_.Error();
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return "cannot write " + path_ + ": " + reason;
  }
  [[noreturn]] void Stopped() {
    stopped_ = true;
    throw pc::HostStop{70, Failure()};
  }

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
  bool stopped_ = false;  // by a failed write, which the show ended with
};

class WindowSink : public Sink {
 public:
  explicit WindowSink(Presenter& presenter) : presenter_(presenter) {}
  void Frame(const Picture& p) override {
    if (!p.live) return presenter_.Passed(p.frame);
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

bool WritePngFile(const std::string& path, const Picture& p, std::string& error) {
  std::vector<uint8_t> rgb;
  media::IndexedToRgb(p.pixels, p.frame.width, p.frame.height, p.dac, rgb);
  return media::WritePng(path, p.frame.width, p.frame.height, rgb.data(), error);
}

std::unique_ptr<Sink> OpenTraceFile(const std::string& path, std::string& error) {
  auto sink = std::make_unique<TraceFile>(path);
  if (sink->Error().empty()) return sink;
  error = "cannot write " + path + ": " + sink->Error();
  return nullptr;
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
