// tanzhaus in a browser tab, or under node as a command-line program: the
// same machine and show as the native build, with a host of its own. The
// page's script (or, under node, the loader's prologue) provides
// `Module.tanzhausHost`, the JavaScript side of the calls below.
#include <emscripten.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "BuiltinDataSet.h"
#include "host/Hashes.h"
#include "host/Options.h"
#include "host/Outputs.h"
#include "host/Resampler.h"
#include "host/ShowRun.h"
#include "media/Cp437.h"
#include "media/Png.h"
#include "pc/Machine.h"
#include "pc/VgaFont.h"

// clang-format off
EM_JS(int, WebInPage, (), { return Module.tanzhausHost.inPage ? 1 : 0; });
EM_JS(int, WebStopRequested, (), { return Module.tanzhausHost.stopRequested ? 1 : 0; });
EM_JS(int, WebAudioRate, (), { return Module.tanzhausHost.audioRate(); });
// A picture to show from show time `t` on, as RGBA.
EM_JS(void, WebPicture, (double t, int w, int h, const uint8_t* rgba), {
  Module.tanzhausHost.picture(t, w, h, HEAPU8.subarray(rgba, rgba + w * h * 4));
});
// Sound at WebAudioRate(), interleaved stereo, starting at show time `t`.
EM_JS(void, WebSound, (double t, const int16_t* samples, int frames), {
  Module.tanzhausHost.sound(t, HEAP16.subarray(samples >> 1, (samples >> 1) + 2 * frames));
});
// How many seconds the machine may run on past show time `t` before it must
// wait for the listener to catch up.
EM_JS(double, WebLead, (double t), { return Module.tanzhausHost.lead(t); });
EM_ASYNC_JS(void, WebWait, (double t), { await Module.tanzhausHost.wait(t); });
EM_JS(void, WebShot, (const char* name, int w, int h, const uint8_t* rgba), {
  Module.tanzhausHost.shot(UTF8ToString(name), w, h, HEAPU8.subarray(rgba, rgba + w * h * 4));
});
EM_JS(int, WebTrace, (const char* file, const char* line), {
  return Module.tanzhausHost.trace(UTF8ToString(file), UTF8ToString(line)) ? 1 : 0;
});
EM_JS(void, WebFinished, (int status), { Module.tanzhausHost.finished(status); });
// clang-format on

namespace {

using Clock = std::chrono::steady_clock;

void ToRgba(const uint8_t* pixels, int w, int h, const uint8_t* dac, std::vector<uint8_t>& out) {
  uint32_t lut[256];
  for (int i = 0; i < 256; ++i)
    lut[i] = 0xFF000000u | (uint32_t{media::DacLevelTo8(dac[3 * i + 2])} << 16) |
             (uint32_t{media::DacLevelTo8(dac[3 * i + 1])} << 8) | media::DacLevelTo8(dac[3 * i]);
  size_t n = size_t(w) * h;
  out.resize(n * 4);
  for (size_t i = 0; i < n; ++i) std::memcpy(&out[4 * i], &lut[pixels[i]], 4);
}

class WebOutputs : public pc::MachineOutputs {
 public:
  WebOutputs(const host::Options& o, bool page)
      : options_(o), page_(page), hashes_(!o.noVideo), resampler_(page ? WebAudioRate() : 48000) {
    startTime_ = static_cast<pc::Time>(o.startSeconds * pc::kPicosPerSecond);
    timeLimit_ = static_cast<pc::Time>(o.timeLimitSeconds * pc::kPicosPerSecond);
    shotsTaken_.assign(o.shots.size(), false);
  }

  void OnFrame(pc::Machine& m, const pc::VideoFrame& f) override {
    ++frames_;
    if (WebStopRequested()) throw pc::HostStop{0, ""};
    TakeFrame(m, f, false);
  }

  // After the program has returned: the screen it left is the show's last
  // frame, also for every shot not taken yet.
  void End(pc::Machine& m) {
    ++frames_;
    TakeFrame(m, m.vga.Snapshot(), true);
  }

 private:
  void TakeFrame(pc::Machine& m, const pc::VideoFrame& f, bool end) {
    if (f.time > timeLimit_) {
      char b[96];
      std::snprintf(b, sizeof b, "the show did not end within %.0f s of show time",
                    options_.timeLimitSeconds);
      throw pc::HostStop{70, b};
    }
    host::Picture p = host::PictureOf(m, f, !options_.noVideo, startTime_);
    hashes_.Frame(p);
    if (!options_.noVideo) {
      for (size_t i = 0; i < options_.shots.size(); ++i) {
        if (shotsTaken_[i] || (!end && pc::TimeToSeconds(f.time) < options_.shots[i].seconds)) continue;
        shotsTaken_[i] = true;
        ToRgba(m.vga.FramePixels(), f.width, f.height, m.vga.Dac(), rgba_);
        WebShot(options_.shots[i].file.c_str(), f.width, f.height, rgba_.data());
      }
      if (!options_.framesDir.empty()) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(f.number));
        ToRgba(m.vga.FramePixels(), f.width, f.height, m.vga.Dac(), rgba_);
        WebShot((options_.framesDir + name).c_str(), f.width, f.height, rgba_.data());
      }
    }
    if (!page_ || !p.live) return;
    // Only a changed picture is handed over: a copy of 64,000 pixels or more
    // each retrace is most of the page's work otherwise.
    if (shown_.Compare(p).Any()) {
      shown_.Seen(p);
      ToRgba(m.vga.FramePixels(), f.width, f.height, m.vga.Dac(), rgba_);
      WebPicture(pc::TimeToSeconds(f.time), f.width, f.height, rgba_.data());
    }
    if (end) return;
    // Without a sound card the page still keeps time by a stream: silence.
    if (m.gus == nullptr) {
      pc::Time from = std::max(soundEnd_, startTime_);
      if (f.time > from) {
        auto n = static_cast<size_t>(static_cast<pc::Int128>(f.time - from) * resampler_.OutRate() /
                                     pc::kPicosPerSecond);
        resampled_.assign(2 * n, 0);
        SendSound(from, n);
      }
    }
    // Ahead of what is heard: the browser gets its thread back until the
    // listener has caught up.
    double t = pc::TimeToSeconds(f.time);
    if (WebLead(t) <= 0) WebWait(t);
  }

 public:
  void OnAudio(pc::Time start, int rate, const int16_t* samples, size_t frames) override {
    hashes_.CardSound(start, rate, samples, frames);
    if (!page_) return;
    if (!host::TrimBefore(startTime_, start, rate, samples, frames)) return;
    // At the card's own rate the browser resamples; another rate (the
    // moments before the show sets its voices) is brought to it here.
    resampled_.clear();
    if (rate == resampler_.OutRate()) resampled_.assign(samples, samples + 2 * frames);
    else resampler_.Push(rate, samples, frames, resampled_);
    SendSound(start, resampled_.size() / 2);
  }

  void OnConsoleLine(pc::Time, const std::string& text, uint8_t) override {
    std::printf("%s\n", media::Cp437ToUtf8(text).c_str());
    std::fflush(stdout);
  }

  bool Tracing() const override { return !options_.traceFile.empty(); }
  void OnTrace(pc::Time t, const std::string& line) override {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.6f ", pc::TimeToSeconds(t));
    if (!WebTrace(options_.traceFile.c_str(), (stamp + line).c_str())) traceFailed_ = true;
  }

  uint64_t Frames() const { return frames_; }
  uint64_t FrameHash() const { return hashes_.FrameHash(); }
  uint64_t AudioHash() const { return hashes_.AudioHash(); }
  bool TraceFailed() const { return traceFailed_; }

 private:
  void SendSound(pc::Time start, size_t n) {
    if (n == 0) return;
    WebSound(pc::TimeToSeconds(start), resampled_.data(), static_cast<int>(n));
    soundEnd_ = start + pc::CountToTime(static_cast<int64_t>(n), resampler_.OutRate());
  }

  const host::Options& options_;
  bool page_;
  host::HashSink hashes_;
  host::Resampler resampler_;
  std::vector<int16_t> resampled_;
  std::vector<uint8_t> rgba_;
  std::vector<bool> shotsTaken_;
  pc::Time startTime_ = 0, timeLimit_ = 0, soundEnd_ = 0;
  uint64_t frames_ = 0;
  host::PictureChange shown_;
  bool traceFailed_ = false;
};

int32_t HostTimeOfDay() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

int Run(const host::Options& options, bool page) {
  pc::MachineSettings settings = options.machine;
  settings.timeOfDaySeconds = options.timeOfDay ? *options.timeOfDay : HostTimeOfDay();
  settings.textFont.assign(pc::kVgaFont, pc::kVgaFont + sizeof pc::kVgaFont);
  WebOutputs outputs(options, page);
  host::ShowResult result;
  auto wallStart = Clock::now();
  pc::Machine machine(settings, BuiltinDataSet());
  machine.SetOutputs(&outputs);
  result.status = host::PlayShow(machine, [&] { outputs.End(machine); });
  if (outputs.TraceFailed()) {
    std::fprintf(stderr, "tanzhaus: cannot write %s\n", options.traceFile.c_str());
    if (result.status == 0) result.status = 70;
  }
  result.wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
  result.showSeconds = pc::TimeToSeconds(machine.Now());
  result.frames = outputs.Frames();
  result.frameHash = outputs.FrameHash();
  result.audioHash = outputs.AudioHash();
  if (options.headless) std::fprintf(stderr, "tanzhaus: %s\n", host::SpeedLine(result).c_str());
  return result.status;
}

// What the web build cannot do, as the native program would say it.
const char* Unavailable(const host::Options& o, bool page) {
  if (!o.dataDir.empty()) return "--data is not available in the web build";
  if (!o.record.empty()) return "--record is not available in the web build";
  if (page && !o.framesDir.empty()) return "--frames is not available in the page";
  if (page && !o.traceFile.empty()) return "--trace is not available in the page";
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  bool page = WebInPage() != 0;
  host::Options options;
  std::string error;
  int status = 0;
  if (!host::ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "tanzhaus: %s\n", error.c_str());
    status = 64;
  } else if (options.help) {
    std::fputs(host::HelpText().c_str(), stdout);
  } else if (options.version) {
    std::printf("tanzhaus %s\n", TANZHAUS_VERSION);
  } else if (const char* why = Unavailable(options, page)) {
    std::fprintf(stderr, "tanzhaus: %s\n", why);
    status = 64;
  } else if (!page && !options.headless) {
    std::fprintf(stderr,
                 "tanzhaus: no display available under node; to play the show without one, "
                 "run: node tanzhaus.js --headless\n");
    status = 70;
  } else {
    status = Run(options, page && !options.headless);
  }
  std::fflush(stdout);
  WebFinished(status);
  return status;
}
