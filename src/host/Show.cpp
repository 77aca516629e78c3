#include "host/Show.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "host/ControlSocket.h"
#include "host/Hashes.h"
#include "host/Interrupts.h"
#include "host/Outputs.h"
#include "host/Player.h"
#include "host/Sinks.h"
#include "host/ShowRun.h"
#include "pc/Machine.h"

namespace host {

namespace {

namespace fs = std::filesystem;

bool IsVideo(RecordKind kind) { return kind == RecordKind::kMatroska || kind == RecordKind::kMp4; }

// The progress line is for a person at a terminal waiting for files.
bool ShowsProgress(const Options& o) {
  return (o.Recording() != RecordKind::kNone || !o.framesDir.empty()) && isatty(STDERR_FILENO) != 0;
}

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
  if (!o.shots.empty()) add(MakeShots(o.shots, o.shotAspect == ShotAspect::kFourThree));
  if (presenter != nullptr) add(MakeWindowSink(*presenter));
  RecordKind kind = o.Recording();
  if (kind == RecordKind::kWav &&
      !add(o.cardRate ? OpenCardRateWavFile(o.record, start, error) : OpenWavFile(o.record, error)))
    return false;
  if (IsVideo(kind) &&
      !add(OpenVideoFile(o.record, kind, o.recordWidth, o.recordHeight, start, error)))
    return false;
  return true;
}

pc::Time ToTime(double seconds) { return static_cast<pc::Time>(seconds * pc::kPicosPerSecond); }

// Why a file cannot be made in the folder `dir`, from errno.
std::string CannotWrite(const std::string& file, const fs::path& dir, int error) {
  if (error == ENOENT || error == ENOTDIR) return "cannot write " + file + ": there is no folder " + dir.string();
  std::string reason = std::strerror(error);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return "cannot write " + file + ": " + reason;
}

}  // namespace

int CheckOutputPaths(const Options& o, std::string& error) {
  std::vector<std::string> files;
  if (!o.record.empty()) files.push_back(o.record);
  if (!o.traceFile.empty()) files.push_back(o.traceFile);
  for (const Shot& s : o.shots) files.push_back(s.file);
  std::set<fs::path> named;
  for (const std::string& file : files) {
    std::error_code ec;
    fs::path path(file);
    if (!named.insert(fs::weakly_canonical(fs::absolute(path, ec), ec)).second) {
      error = file + " is named for two outputs";
      return 64;
    }
    fs::file_status st = fs::status(path, ec);
    fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    if (fs::is_directory(st)) {
      error = "cannot write " + file + ": it is a folder";
      return 70;
    }
    // A device or a pipe (/dev/null, /dev/stdout) is written to, not replaced.
    if (fs::is_regular_file(st) && !o.force) {
      error = file + " exists; --force (or -y) replaces it";
      return 64;
    }
    bool exists = fs::exists(st);
    if (::access(exists ? file.c_str() : dir.c_str(), exists ? W_OK : W_OK | X_OK) != 0) {
      error = CannotWrite(file, dir, errno);
      return 70;
    }
  }
  if (!o.framesDir.empty()) {
    std::error_code ec;
    fs::file_status st = fs::status(o.framesDir, ec);
    if (fs::exists(st) && !fs::is_directory(st)) {
      error = "cannot write frames into " + o.framesDir + ": it is not a folder";
      return 70;
    }
    if (fs::is_directory(st) && !o.force) {
      for (const auto& entry : fs::directory_iterator(o.framesDir, ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("frame-", 0) == 0 && entry.path().extension() == ".png") {
          error = o.framesDir + " already holds frames; --force (or -y) replaces them";
          return 64;
        }
      }
    }
  }
  return 0;
}

ShowResult RunShow(const Options& options, std::shared_ptr<pc::DataSource> files,
                   Presenter* presenter, const Timeline& timeline, TimelineSource* scenes) {
  ShowResult result;
  pc::MachineSettings settings = MachineSettingsOf(options);
  // The outputs, each a sink; the first stops the show when it must end,
  // the progress line comes before the terminal, which it makes way for.
  pc::Time start = ToTime(options.startSeconds);
  Fanout outputs(start, !options.noVideo || IsVideo(options.Recording()));
  if (options.endSeconds) outputs.SetEnd(ToTime(*options.endSeconds));
  outputs.Add(MakeStopSink(InterruptFlag(), options.timeLimitSeconds));
  if (ShowsProgress(options)) {
    double end = pc::TimeToSeconds(timeline.length);
    if (options.endSeconds && (end == 0 || *options.endSeconds < end)) end = *options.endSeconds;
    outputs.Add(MakeProgressSink(stderr, options.startSeconds, end));
  }
  HashSink& hashes = outputs.Add(std::make_unique<HashSink>(!options.noVideo));
  outputs.Add(MakeTerminalSink(isatty(STDOUT_FILENO) != 0));
  std::string error;
  if (!AddAskedSinks(options, presenter, start, outputs, error)) {
    std::fprintf(stderr, "tanzhaus: %s\n", error.c_str());
    result.status = 70;
    return result;
  }
  auto wallStart = std::chrono::steady_clock::now();
  CatchInterrupts();
  // In the window the show plays from its start time as after a seek.
  Player player(outputs);
  if (presenter != nullptr && scenes != nullptr) presenter->AttachLater(player, *scenes);
  else if (presenter != nullptr) presenter->Attach(player, timeline);
  pc::Time ended = 0;
  std::string stopped;
  result.status = player.Play(settings, files, start, presenter != nullptr, ended, &stopped);
  result.ran = true;
  result.showSeconds = pc::TimeToSeconds(ended);
  std::vector<std::string> errors = outputs.Finish();
  if (!stopped.empty()) std::fprintf(stderr, "tanzhaus: %s\n", stopped.c_str());
  for (const std::string& e : errors) {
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
  // Ctrl-C and a polite kill end the show through the stop sink (and the
  // window), so that every output is completed: caught before any output is
  // opened, and kept until the process ends.
  ClearInterrupts();
  CatchInterrupts();
  Options options = asked;
  std::shared_ptr<pc::DataSource> files;
  if (options.dataDir.empty()) {
    files = builtin();
  } else {
    std::error_code ec;
    if (!fs::is_directory(options.dataDir, ec)) {
      std::fprintf(stderr, "tanzhaus: %s is not a folder\n", options.dataDir.c_str());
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
  std::string error;
  if (int status = CheckOutputPaths(options, error); status != 0) {
    std::fprintf(stderr, "tanzhaus: %s\n", error.c_str());
    return status;
  }
  bool watching = !options.headless && options.record.empty();
  // The scenes and the show's end come from a run of the show itself, when
  // something needs them: the window, a scene's name, a start time (which
  // must come before the end), the progress line.
  // The window alone can do without them for its first moments: it finds
  // them meanwhile, and its first picture comes sooner.
  Timeline timeline;
  std::unique_ptr<SceneSearch> search;
  const pc::Time limit = ToTime(options.timeLimitSeconds);
  if (options.listScenes || !options.startScene.empty() || !options.endScene.empty() ||
      options.startSeconds > 0 || ShowsProgress(options))
    timeline = FindScenes(MachineSettingsOf(options), files, limit);
  else if (watching)
    search = std::make_unique<SceneSearch>(MachineSettingsOf(options), files, limit);
  if (options.listScenes) {
    std::fputs(SceneList(timeline).c_str(), stdout);
    return 0;
  }
  if (!ResolveRange(options, timeline, error)) {
    std::fprintf(stderr, "tanzhaus: %s\n", error.c_str());
    return 64;
  }
  if (!StartsBeforeTheEnd(options, timeline, error)) {
    std::fprintf(stderr, "tanzhaus: %s\n", error.c_str());
    return 64;
  }
  if (!watching && !options.ipcServer.empty()) {
    std::fprintf(stderr, "tanzhaus: --input-ipc-server is the window's: it takes no --headless or --record\n");
    return 64;
  }
  CommandInbox inbox;  // outlives the window and the socket
  std::unique_ptr<Presenter> window;
  if (watching) {
    window = CreateWindowPresenter(options, error);
    if (!window) {
      std::fprintf(stderr, "tanzhaus: %s; to render the show into a file instead, run: %s --record tanzhaus.mkv\n",
                   error.c_str(), options.program.c_str());
      return 70;
    }
  }
  ControlSocket socket;  // closed before the window
  if (!options.ipcServer.empty()) {
    if (!socket.Open(options.ipcServer, inbox, error)) {
      std::fprintf(stderr, "tanzhaus: %s\n", error.c_str());
      return 70;
    }
    window->Listen(inbox);
  }
  ShowResult r = RunShow(options, std::move(files), window.get(), timeline, search.get());
  // The speed line sums up a run; after a failure of the host the reason stands alone.
  if (r.ran && r.status != 70 && !watching) std::fprintf(stderr, "tanzhaus: %s\n", SpeedLine(r).c_str());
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
