#include "host/Show.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "host/Hashes.h"
#include "host/Outputs.h"
#include "host/Sinks.h"
#include "host/ShowRun.h"
#include "pc/Machine.h"
#include "pc/VgaFont.h"

namespace host {

namespace {

volatile std::sig_atomic_t gInterrupted = 0;
extern "C" void OnInterrupt(int) { gInterrupted = 1; }

int32_t HostTimeOfDay() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

bool IsVideo(RecordKind kind) { return kind == RecordKind::kMatroska || kind == RecordKind::kMp4; }

// The outputs that the options ask for besides the hashes and the terminal;
// false with a reason when one cannot be opened.
bool AddAskedSinks(const Options& o, Presenter* presenter, pc::Time start, Fanout& outputs,
                   std::string& error) {
  auto add = [&](std::unique_ptr<Sink> sink) {
    if (!sink) return false;
    outputs.Add(std::move(sink));
    return true;
  };
  if (!o.traceFile.empty() && !add(OpenTraceFile(o.traceFile, error))) return false;
  if (!o.framesDir.empty() && !add(OpenFrameFiles(o.framesDir, error))) return false;
  if (!o.shots.empty()) add(MakeShots(o.shots));
  if (presenter != nullptr) add(MakeWindowSink(*presenter));
  RecordKind kind = o.Recording();
  if (kind == RecordKind::kWav &&
      !add(o.cardRate ? OpenCardRateWavFile(o.record, start, error) : OpenWavFile(o.record, error)))
    return false;
  if (IsVideo(kind) &&
      !add(OpenVideoFile(o.record, kind, o.recordWidth, o.recordHeight, start, error)))
    return false;
  if (kind != RecordKind::kNone && isatty(STDERR_FILENO) != 0) add(MakeProgressSink(o.startSeconds));
  return true;
}

// A seek to an earlier time: thrown up through the show by the transport,
// caught by the player's loop, which replays the machine from power-on.
struct SeekRequest {
  pc::Time to;
};

class ShowTransport : public Transport {
 public:
  explicit ShowTransport(Fanout& outputs) : outputs_(outputs) {}
  void Use(pc::Machine* m) { machine_ = m; }
  void Seek(pc::Time t) override {
    t = std::max<pc::Time>(t, 0);
    // The machine runs ahead of what is seen: later than it, it runs on.
    if (machine_ != nullptr && t >= machine_->Now()) return outputs_.Restart(*machine_, t, true);
    throw SeekRequest{t};
  }

 private:
  Fanout& outputs_;
  pc::Machine* machine_ = nullptr;
};

pc::Time ToTime(double seconds) { return static_cast<pc::Time>(seconds * pc::kPicosPerSecond); }

}  // namespace

pc::MachineSettings MachineSettingsOf(const Options& options) {
  pc::MachineSettings settings = options.machine;
  settings.timeOfDaySeconds = options.timeOfDay ? *options.timeOfDay : HostTimeOfDay();
  settings.textFont.assign(pc::kVgaFont, pc::kVgaFont + sizeof pc::kVgaFont);
  return settings;
}

ShowResult RunShow(const Options& options, std::shared_ptr<pc::DataSource> files,
                   Presenter* presenter, const Timeline& timeline) {
  ShowResult result;
  pc::MachineSettings settings = MachineSettingsOf(options);
  // The outputs, each a sink; the first stops the show when it must end.
  pc::Time start = ToTime(options.startSeconds);
  Fanout outputs(start, !options.noVideo || IsVideo(options.Recording()));
  if (options.endSeconds) outputs.SetEnd(ToTime(*options.endSeconds));
  outputs.Add(MakeStopSink(gInterrupted, options.timeLimitSeconds));
  HashSink& hashes = outputs.Add(std::make_unique<HashSink>(!options.noVideo));
  outputs.Add(MakeTerminalSink(isatty(STDOUT_FILENO) != 0));
  std::string error;
  if (!AddAskedSinks(options, presenter, start, outputs, error)) {
    std::fprintf(stderr, "tanzhaus: %s\n", error.c_str());
    result.status = 70;
    return result;
  }
  auto wallStart = std::chrono::steady_clock::now();
  gInterrupted = 0;
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  std::signal(SIGPIPE, SIG_IGN);
  ShowTransport transport(outputs);
  if (presenter != nullptr) presenter->Attach(transport, timeline);
  // In the window the show plays from its start time as after a seek; each
  // seek to an earlier time plays it again on a new machine.
  for (pc::Time from = start;;) {
    pc::Machine machine(settings, files);
    machine.SetOutputs(&outputs);
    if (presenter != nullptr) outputs.Restart(machine, from, true);
    transport.Use(&machine);
    try {
      result.status = PlayShow(machine, [&] { outputs.End(machine); });
    } catch (const SeekRequest& seek) {
      from = seek.to;
      continue;
    }
    transport.Use(nullptr);
    result.showSeconds = pc::TimeToSeconds(machine.Now());
    break;
  }
  for (const std::string& e : outputs.Finish()) {
    std::fprintf(stderr, "tanzhaus: %s\n", e.c_str());
    if (result.status == 0) result.status = 70;
  }
  result.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  result.frames = outputs.Frames();
  result.frameHash = hashes.FrameHash();
  result.audioHash = hashes.AudioHash();
  return result;
}

bool ResolveRange(Options& o, const Timeline& timeline, std::string& error) {
  pc::Time t;
  if (!o.startScene.empty()) {
    if (!FindScene(o.startScene, timeline, t, error)) return false;
    o.startSeconds = pc::TimeToSeconds(t);
  }
  if (!o.endScene.empty()) {
    if (!FindScene(o.endScene, timeline, t, error)) return false;
    o.endSeconds = pc::TimeToSeconds(t);
  }
  if (o.durationSeconds) o.endSeconds = o.startSeconds + *o.durationSeconds;
  if (o.endSeconds && *o.endSeconds <= o.startSeconds) {
    error = "the end (--end or --duration) must come after the start";
    return false;
  }
  return true;
}

int RunCommand(const Options& asked, DataSetFactory builtin) {
  Options options = asked;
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
  if (options.listAudioDevices) {
    std::vector<std::string> names;
    std::string error;
    if (!ListAudioDevices(names, error)) {
      std::fprintf(stderr, "tanzhaus: %s\n", error.c_str());
      return 70;
    }
    for (const std::string& n : names) std::printf("%s\n", n.c_str());
    if (names.empty()) std::fprintf(stderr, "tanzhaus: no sound devices found\n");
    return 0;
  }
  bool watching = !options.headless && options.record.empty();
  // The scenes come from a run of the show itself, when something needs them.
  Timeline timeline;
  if (watching || options.listScenes || !options.startScene.empty() || !options.endScene.empty())
    timeline = FindScenes(MachineSettingsOf(options), files, ToTime(options.timeLimitSeconds));
  if (options.listScenes) {
    std::fputs(SceneList(timeline).c_str(), stdout);
    return 0;
  }
  if (std::string error; !ResolveRange(options, timeline, error)) {
    std::fprintf(stderr, "tanzhaus: %s\n", error.c_str());
    return 64;
  }
  std::unique_ptr<Presenter> window;
  if (watching) {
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
  ShowResult r = RunShow(options, std::move(files), window.get(), timeline);
  if (!watching) std::fprintf(stderr, "tanzhaus: %s\n", SpeedLine(r).c_str());
  return r.status;
}

}  // namespace host

#ifndef TANZHAUS_WINDOW
namespace host {
std::unique_ptr<Presenter> CreateWindowPresenter(const Options&, std::string& error) {
  error = "this build has no window";
  return nullptr;
}
bool ListAudioDevices(std::vector<std::string>&, std::string& error) {
  error = "this build has no sound";
  return false;
}
}  // namespace host
#endif
