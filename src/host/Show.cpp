#include "host/Show.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "host/Hashes.h"
#include "host/Outputs.h"
#include "host/Player.h"
#include "host/Sinks.h"
#include "host/ShowRun.h"
#include "pc/Machine.h"

namespace host {

namespace {

volatile std::sig_atomic_t gInterrupted = 0;
extern "C" void OnInterrupt(int) { gInterrupted = 1; }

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

pc::Time ToTime(double seconds) { return static_cast<pc::Time>(seconds * pc::kPicosPerSecond); }

}  // namespace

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
  // In the window the show plays from its start time as after a seek.
  Player player(outputs);
  if (presenter != nullptr) presenter->Attach(player, timeline);
  pc::Time ended = 0;
  result.status = player.Play(settings, files, start, presenter != nullptr, ended);
  result.showSeconds = pc::TimeToSeconds(ended);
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
