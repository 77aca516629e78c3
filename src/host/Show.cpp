#include "host/Show.h"

#include <unistd.h>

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

}  // namespace

ShowResult RunShow(const Options& options, std::shared_ptr<pc::DataSource> files,
                   Presenter* presenter) {
  ShowResult result;
  pc::MachineSettings settings = options.machine;
  settings.timeOfDaySeconds = options.timeOfDay ? *options.timeOfDay : HostTimeOfDay();
  settings.textFont.assign(pc::kVgaFont, pc::kVgaFont + sizeof pc::kVgaFont);
  // The outputs, each a sink; the first stops the show when it must end.
  auto start = static_cast<pc::Time>(options.startSeconds * pc::kPicosPerSecond);
  Fanout outputs(start, !options.noVideo || IsVideo(options.Recording()));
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
  pc::Machine machine(settings, std::move(files));
  machine.SetOutputs(&outputs);
  result.status = PlayShow(machine, [&] { outputs.End(machine); });
  for (const std::string& e : outputs.Finish()) {
    std::fprintf(stderr, "tanzhaus: %s\n", e.c_str());
    if (result.status == 0) result.status = 70;
  }
  result.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  result.showSeconds = pc::TimeToSeconds(machine.Now());
  result.frames = outputs.Frames();
  result.frameHash = hashes.FrameHash();
  result.audioHash = hashes.AudioHash();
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
