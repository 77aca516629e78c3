#include "host/Show.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "host/Audio.h"
#include "host/Png.h"
#include "host/Recorder.h"
#include "host/ShowRun.h"
#include "pc/Console.h"
#include "pc/Machine.h"
#include "pc/VgaFont.h"

namespace host {

namespace {

volatile std::sig_atomic_t gInterrupted = 0;
extern "C" void OnInterrupt(int) { gInterrupted = 1; }

// DOS colours are blue-green-red from bit 0; terminals count red-green-blue.
int AnsiColour(int dos) { return ((dos & 1) << 2) | (dos & 2) | ((dos & 4) >> 2); }

class ShowOutputs : public pc::MachineOutputs {
 public:
  ShowOutputs(const Options& o, Presenter* presenter)
      : options_(o), presenter_(presenter), resampler_(presenter ? presenter->AudioRate() : 48000) {
    colourTerminal_ = isatty(STDOUT_FILENO) != 0;
    progress_ = isatty(STDERR_FILENO) != 0 && !o.record.empty();
    startTime_ = static_cast<pc::Time>(o.startSeconds * pc::kPicosPerSecond);
    timeLimit_ = static_cast<pc::Time>(o.timeLimitSeconds * pc::kPicosPerSecond);
  }

  bool Open(std::string& error) {
    if (!options_.traceFile.empty()) {
      trace_.open(options_.traceFile);
      if (!trace_) {
        error = "cannot write " + options_.traceFile;
        return false;
      }
    }
    if (!options_.framesDir.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(options_.framesDir, ec);
      if (ec) {
        error = "cannot create " + options_.framesDir;
        return false;
      }
    }
    if (IsWav()) return wav_.Open(options_.record, 48000, error);
    if (!options_.record.empty()) {
      if (!encoder_.Start(options_.record, options_.recordWidth, options_.recordHeight, 48000, error))
        return false;
      recordingVideo_ = true;
    }
    wallStart_ = std::chrono::steady_clock::now();
    return true;
  }

  bool IsWav() const {
    const std::string& r = options_.record;
    return r.size() > 4 && (r.substr(r.size() - 4) == ".wav" || r.substr(r.size() - 4) == ".WAV");
  }

  void OnFrame(pc::Machine& m, const pc::VideoFrame& f) override {
    ++frames_;
    lastTime_ = f.time;
    if (gInterrupted) throw pc::HostStop{130, "interrupted"};
    if (f.time > timeLimit_) {
      char b[96];
      std::snprintf(b, sizeof b, "the show did not end within %.0f s of show time",
                    options_.timeLimitSeconds);
      throw pc::HostStop{70, b};
    }
    bool needPixels = !options_.noVideo;
    const uint8_t* pixels = needPixels ? m.vga.FramePixels() : nullptr;
    if (pixels != nullptr) {
      hashes_.Frame(m, f);
      if (!options_.framesDir.empty()) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06llu.png",
                      static_cast<unsigned long long>(f.number));
        SavePng((std::filesystem::path(options_.framesDir) / name).string(), f, pixels, m.vga.Dac());
      }
      for (size_t i = shotsTaken_.size(); i < options_.shots.size(); ++i) shotsTaken_.push_back(false);
      for (size_t i = 0; i < options_.shots.size(); ++i) {
        if (shotsTaken_[i] || pc::TimeToSeconds(f.time) < options_.shots[i].seconds) continue;
        shotsTaken_[i] = true;
        SavePng(options_.shots[i].file, f, pixels, m.vga.Dac());
      }
    }
    bool live = f.time >= startTime_;
    if (live && presenter_ != nullptr) {
      // The window redraws only what changed on screen.
      uint64_t pv = m.vga.PixelVersion();
      bool changed = pv != shownPixelVersion_ || std::memcmp(shownDac_, m.vga.Dac(), 768) != 0 ||
                     f.width != shownW_ || f.height != shownH_;
      shownPixelVersion_ = pv, shownW_ = f.width, shownH_ = f.height;
      std::memcpy(shownDac_, m.vga.Dac(), 768);
      presenter_->Frame(f, m.vga.FramePixels(), m.vga.Dac(), changed);
    }
    if (live && recordingVideo_) RecordFrame(m, f);
    if (progress_) Progress(f.time);
  }

  void OnAudio(pc::Time start, int rate, const int16_t* samples, size_t frames) override {
    hashes_.Audio(samples, frames);
    if (!wav_.IsOpen() && presenter_ == nullptr && !recordingVideo_) return;
    // Before the start time the machine plays silently.
    if (!TrimBefore(startTime_, start, rate, samples, frames)) return;
    resampled_.clear();
    resampler_.Push(rate, samples, frames, resampled_);
    size_t n = resampled_.size() / 2;
    if (wav_.IsOpen()) wav_.Write(resampled_.data(), n);
    if (presenter_ != nullptr) presenter_->Audio(resampled_.data(), n);
    if (recordingVideo_ && n > 0) {
      encoder_.Audio(static_cast<double>(audioOut_) / 48000.0, resampled_.data(), n);
      audioOut_ += n;
    }
  }

  void OnConsoleLine(pc::Time, const std::string& text, uint8_t attr) override {
    std::string utf8 = pc::Cp437ToUtf8(text);
    if (colourTerminal_) {
      int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
      std::printf("\x1b[%d;%dm%s\x1b[0m\n", (fg & 8 ? 90 : 30) + AnsiColour(fg & 7),
                  40 + AnsiColour(bg), utf8.c_str());
    } else {
      std::printf("%s\n", utf8.c_str());
    }
    std::fflush(stdout);
  }

  bool Tracing() const override { return trace_.is_open() || progress_; }
  void OnTrace(pc::Time t, const std::string& line) override {
    if (line.rfind("scene ", 0) == 0) scene_ = line.substr(6);
    if (!trace_.is_open()) return;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.6f ", pc::TimeToSeconds(t));
    trace_ << stamp << line << '\n';
  }

  // Ends every output so that the files are complete, also after an early stop.
  bool Finish(pc::Machine& m, std::string& error) {
    wav_.Close();
    trace_.flush();
    if (progress_) std::fprintf(stderr, "\r%60s\r", "");
    if (!recordingVideo_) return true;
    // The picture left on screen lasts to the end of the sound: one more
    // picture, a millisecond long, closes the show at its end.
    if (videoSent_) {
      double end = std::max(static_cast<double>(audioOut_) / 48000.0, lastVideoSeconds_ + 0.002);
      encoder_.RepeatVideo(end - 0.001, 0.001);
    }
    (void)m;
    if (!encoder_.Finish()) {
      error = "ffmpeg could not write " + options_.record;
      return false;
    }
    return true;
  }

  uint64_t Frames() const { return frames_; }

  // The screen as the program left it, between two retraces.
  void FinalFrame(pc::Machine& m) {
    if (!recordingVideo_ || m.Now() < startTime_) return;
    pc::VideoFrame f = m.vga.Snapshot();
    RecordFrame(m, f);
  }
  uint64_t FrameHash() { return options_.noVideo ? 0 : hashes_.FrameHash(); }
  uint64_t AudioHash() { return hashes_.AudioHash(); }
  std::string pngError;

 private:
  void SavePng(const std::string& path, const pc::VideoFrame& f, const uint8_t* pixels,
               const uint8_t* dac) {
    IndexedToRgb(pixels, f.width, f.height, dac, rgb_);
    std::string error;
    if (!WritePng(path, f.width, f.height, rgb_.data(), error) && pngError.empty()) pngError = error;
  }

  void RecordFrame(pc::Machine& m, const pc::VideoFrame& f) {
    // Only changed pictures are encoded; a frame's picture lasts until the next.
    // (A DAC write of the same colour, as the figure's timer makes every
    // tick, changes nothing on screen.)
    uint64_t pv = m.vga.PixelVersion();
    bool sameDac = std::memcmp(videoDac_, m.vga.Dac(), 768) == 0;
    bool sameSize = f.width == videoW_ && f.height == videoH_;
    if (videoSent_ && pv == videoPixelVersion_ && sameDac && sameSize) return;
    // Memory written with what it held, or colours changed that no pixel
    // shows, give the same picture as well; the encoder is the slow part.
    const uint8_t* pixels = m.vga.FramePixels();
    size_t n = size_t(f.width) * f.height;
    if (videoSent_ && sameSize && std::memcmp(videoPixels_.data(), pixels, n) == 0 &&
        (sameDac || SameShownColours(pixels, n, m.vga.Dac()))) {
      videoPixelVersion_ = pv;
      std::memcpy(videoDac_, m.vga.Dac(), 768);
      return;
    }
    videoPixels_.assign(pixels, pixels + n);
    videoPixelVersion_ = pv, videoW_ = f.width, videoH_ = f.height;
    std::memcpy(videoDac_, m.vga.Dac(), 768);
    lastVideoSeconds_ = pc::TimeToSeconds(f.time - startTime_);
    videoSent_ = true;
    if (!encoder_.Video(lastVideoSeconds_, pixels, f.width, f.height, m.vga.Dac()))
      throw pc::HostStop{70, "ffmpeg stopped taking the recording"};
  }

  bool SameShownColours(const uint8_t* pixels, size_t n, const uint8_t* dac) const {
    bool used[256] = {};
    for (size_t i = 0; i < n; ++i) used[pixels[i]] = true;
    for (int c = 0; c < 256; ++c)
      if (used[c] && std::memcmp(videoDac_ + 3 * c, dac + 3 * c, 3) != 0) return false;
    return true;
  }

  void Progress(pc::Time t) {
    auto now = std::chrono::steady_clock::now();
    if (now - lastProgress_ < std::chrono::milliseconds(250)) return;
    lastProgress_ = now;
    double wall = std::chrono::duration<double>(now - wallStart_).count();
    double show = pc::TimeToSeconds(t);
    std::fprintf(stderr, "\r  %7.2f s  %-14s %6.1fx real time ", show, scene_.c_str(),
                 wall > 0 ? (show - options_.startSeconds) / wall : 0.0);
    std::fflush(stderr);
  }

  const Options& options_;
  Presenter* presenter_;
  bool progress_ = false;
  bool recordingVideo_ = false;
  pc::Time startTime_ = 0;
  std::string scene_;
  FfmpegEncoder encoder_;
  bool videoSent_ = false;
  std::vector<uint8_t> videoPixels_;  // the picture last sent, as DAC indices
  uint64_t videoPixelVersion_ = 0;
  uint64_t shownPixelVersion_ = 0;
  uint8_t shownDac_[768] = {};
  int shownW_ = 0, shownH_ = 0;
  uint8_t videoDac_[768] = {};
  int videoW_ = 0, videoH_ = 0;
  double lastVideoSeconds_ = 0;
  uint64_t audioOut_ = 0;
  std::chrono::steady_clock::time_point wallStart_, lastProgress_;
  bool colourTerminal_ = false;
  pc::Time timeLimit_;
  pc::Time lastTime_ = 0;
  std::ofstream trace_;
  WavWriter wav_;
  Resampler resampler_;
  std::vector<int16_t> resampled_;
  std::vector<uint8_t> rgb_;
  std::vector<bool> shotsTaken_;
  ShowHashes hashes_;
  uint64_t frames_ = 0;
};

int32_t HostTimeOfDay() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

}  // namespace

ShowResult RunShow(const Options& options, std::shared_ptr<pc::DataSource> files,
                   Presenter* presenter) {
  ShowResult result;
  pc::MachineSettings settings = options.machine;
  settings.timeOfDaySeconds = options.timeOfDay ? *options.timeOfDay : HostTimeOfDay();
  settings.textFont.assign(pc::kVgaFont, pc::kVgaFont + sizeof pc::kVgaFont);
  ShowOutputs outputs(options, presenter);
  std::string error;
  if (!outputs.Open(error)) {
    std::fprintf(stderr, "tanzhaus: %s\n", error.c_str());
    result.status = 70;
    return result;
  }
  auto wallStart = std::chrono::steady_clock::now();
  gInterrupted = 0;
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  std::signal(SIGPIPE, SIG_IGN);
  pc::Machine machine(settings, std::move(files));
  machine.SetOutputs(&outputs);
  result.status = PlayShow(machine, [&] {
    outputs.FinalFrame(machine);
    if (presenter != nullptr) {
      pc::VideoFrame last = machine.vga.Snapshot();
      presenter->Finished(last, machine.vga.FramePixels(), machine.vga.Dac());
    }
  });
  if (!outputs.Finish(machine, error)) {
    std::fprintf(stderr, "tanzhaus: %s\n", error.c_str());
    if (result.status == 0) result.status = 70;
  }
  if (!outputs.pngError.empty()) std::fprintf(stderr, "tanzhaus: %s\n", outputs.pngError.c_str());
  result.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  result.showSeconds = pc::TimeToSeconds(machine.Now());
  result.frames = outputs.Frames();
  result.frameHash = outputs.FrameHash();
  result.audioHash = outputs.AudioHash();
  return result;
}

int RunCommand(const Options& options, DataSetFactory builtin) {
  std::shared_ptr<pc::DataSource> files;
  if (options.dataDir.empty()) {
    files = builtin();
  } else {
    std::error_code ec;
    if (!std::filesystem::is_directory(options.dataDir, ec)) {
      std::fprintf(stderr, "tanzhaus: %s is not a directory\n", options.dataDir.c_str());
      return 64;
    }
    files = std::make_shared<pc::HostDirectory>(options.dataDir);
  }
  std::unique_ptr<Presenter> window;
  if (!options.headless && options.record.empty()) {
    std::string error;
    window = CreateWindowPresenter(options, error);
    if (!window) {
      std::fprintf(stderr,
                   "tanzhaus: %s; to render the show into a file instead, run: "
                   "tanzhaus --record tanzhaus.mkv\n",
                   error.c_str());
      return 70;
    }
  }
  ShowResult r = RunShow(options, std::move(files), window.get());
  if (options.headless || !options.record.empty()) {
    std::fprintf(stderr, "tanzhaus: %s\n", SpeedLine(r).c_str());
  }
  return r.status;
}

}  // namespace host

#ifndef TANZHAUS_WINDOW
namespace host {
std::unique_ptr<Presenter> CreateWindowPresenter(const Options&, std::string& error) {
  error = "this build has no window";
  return nullptr;
}
}  // namespace host
#endif
