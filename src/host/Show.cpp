#include "host/Show.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "host/ControlSocket.h"
#include "host/Interrupts.h"
#include "host/MachineState.h"
#include "host/Outputs.h"
#include "host/Player.h"
#include "host/ShowRun.h"
#include "host/Sinks.h"
#include "media/HostReason.h"
#include "media/Png.h"
#include "pc/Machine.h"
#include "recipe/DataSetRecipe.h"
#include "recipe/HostFile.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// A terminal that cannot take escape codes (TERM=dumb: an editor's shell
// buffer) shows them as text.
bool DumbTerminal() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strcmp(term, "dumb") == 0;
}

// The console's colours, on a terminal, unless NO_COLOR (set and not
// empty) or the terminal says otherwise.
bool ShowsColours() {
  const char* noColour = std::getenv("NO_COLOR");
  return isatty(STDOUT_FILENO) != 0 && (noColour == nullptr || *noColour == '\0') && !DumbTerminal();
}

// The progress line is for a person at a terminal waiting for files; it
// redraws itself in place.
bool ShowsProgress(const Options& o) {
  return (o.Recording() != RecordKind::kNone || !o.framesDir.empty()) && isatty(STDERR_FILENO) != 0 &&
         !DumbTerminal();
}

pc::Time ToTime(double seconds) { return static_cast<pc::Time>(seconds * pc::kPicosPerSecond); }

// This host's own outputs: the window, and a recording; false with a reason
// when the recording cannot be opened.
bool AddOwnSinks(const Options& o, Presenter* presenter, const Timeline& timeline,
                 TimelineSource* scenes, Fanout& outputs, Player& player, std::string& error) {
  if (presenter != nullptr) {
    outputs.Add(MakeWindowSink(*presenter));
    presenter->LookInside(player, outputs.Add(std::make_unique<StateWatch>()));
    // With a search under way the window takes the scenes once they are found.
    if (scenes != nullptr) presenter->AttachLater(player, *scenes);
    else presenter->Attach(player, timeline);
  }
  RecordKind kind = o.Recording();
  pc::Time start = ToTime(o.startSeconds);
  std::unique_ptr<Sink> recording;
  if (kind == RecordKind::kWav)
    recording = o.cardRate ? OpenCardRateWavFile(o.record, start, error) : OpenWavFile(o.record, error);
  else if (IsVideo(kind))
    recording = OpenVideoFile(o.record, kind, o.recordWidth, o.recordHeight, start, error);
  else
    return true;
  if (!recording) return false;
  outputs.Add(std::move(recording));
  return true;
}

// Ctrl-C or a polite kill, once caught.
std::optional<pc::HostStop> Interrupted() {
  if (int status = InterruptStatus(); status != 0) return pc::HostStop{status, InterruptReason(status)};
  return std::nullopt;
}

bool MakeFolder(const std::string& dir, std::string& error) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!ec) return true;
  error = "cannot create " + dir + ": " + media::HostReason(ec.value());
  return false;
}

// --state-at: the state as one line on standard output, the show not played.
int PrintStateAt(const Options& o, std::shared_ptr<pc::DataSource> files) {
  std::string json, error;
  int status = StateAt(MachineSettingsOf(o), std::move(files), ToTime(*o.stateAtSeconds), json, error);
  if (status != 0) {
    std::fprintf(stderr, "tanzhaus: %s\n", error.c_str());
    return status;
  }
  std::printf("%s\n", json.c_str());
  return 0;
}

// Why a file cannot be made in the folder `dir`, from errno.
std::string CannotWrite(const std::string& file, const fs::path& dir, int error) {
  if (error == ENOENT || error == ENOTDIR) return "cannot write " + file + ": there is no folder " + dir.string();
  return "cannot write " + file + ": " + media::HostReason(error);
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
  CatchInterrupts();
  RunHooks hooks;
  hooks.stop = Interrupted;
  hooks.writePicture = WritePngFile;
  hooks.writeScaledPicture = [](const std::string& path, int w, int h, const uint8_t* rgb, std::string& error) {
    return media::WritePng(path, w, h, rgb, error);
  };
  hooks.frameFiles = MakePngFrames;
  hooks.makeFolder = MakeFolder;
  hooks.openTrace = OpenTraceFile;
  hooks.addOutputs = [&](Fanout& outputs, Player& player, std::string& error) {
    return AddOwnSinks(options, presenter, timeline, scenes, outputs, player, error);
  };
  hooks.colours = ShowsColours();
  hooks.progress = ShowsProgress(options);
  hooks.progressEndSeconds = pc::TimeToSeconds(timeline.length);
  if (options.endSeconds && (hooks.progressEndSeconds == 0 || *options.endSeconds < hooks.progressEndSeconds))
    hooks.progressEndSeconds = *options.endSeconds;
  hooks.watched = presenter != nullptr;
  return RunShowWith(options, std::move(files), hooks);
}

int RunCommand(const Options& asked, DataSetFactory builtin) {
  // Ctrl-C and a polite kill end the show through the stop sink (and the
  // window), so that every output is completed: caught before any output is
  // opened, and kept until the process ends.
  ClearInterrupts();
  CatchInterrupts();
  Options options = asked;
  std::shared_ptr<pc::DataSource> files;
  if (!options.assetsDir.empty()) {
    std::error_code ec;
    if (!fs::is_directory(options.assetsDir, ec)) {
      std::fprintf(stderr, "tanzhaus: %s is not a folder\n", options.assetsDir.c_str());
      return 64;
    }
    recipe::SourceFolder sources(options.assetsDir);
    recipe::DataSetBuilder builder;
    const recipe::BuildReport report = builder.Update(sources);
    // Each fault as FILE:LINE: what, the form an editor takes the place from.
    for (const std::string& fault : report.errors) std::fprintf(stderr, "%s\n", recipe::Shown(fault).c_str());
    if (!report.Ok()) return 1;
    files = builder.Files();
  } else if (options.dataDir.empty()) {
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
  bool watching = !options.headless && options.record.empty() && !options.StateAt();
  // The scenes and the show's end come from a run of the show itself, when
  // something needs them: the window, a scene's name, the window's start
  // time (which must come before the end; a run into files finds that out on
  // its way there), the progress line.
  // The window alone can do without them for its first moments: it finds
  // them meanwhile, and its first picture comes sooner.
  Timeline timeline;
  std::unique_ptr<SceneSearch> search;
  const pc::Time limit = ToTime(options.timeLimitSeconds);
  if (options.listScenes || !options.startScene.empty() || !options.endScene.empty() ||
      !options.stateAtScene.empty() || (options.startSeconds > 0 && watching) || ShowsProgress(options))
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
  if (options.StateAt()) return PrintStateAt(options, std::move(files));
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
