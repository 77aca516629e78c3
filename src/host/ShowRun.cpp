#include "host/ShowRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "host/Hashes.h"
#include "host/Player.h"
#include "host/Scenes.h"
#include "pc/Machine.h"
#include "pc/VgaFont.h"
#include "show/ShowSequence.h"

namespace host {

namespace {

int32_t HostTimeOfDay() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// The trace, the frames and the shots that the options ask for, then the
// host's own outputs; false with a reason when one cannot be opened.
bool AddAskedSinks(const Options& o, const RunHooks& hooks, Fanout& outputs, Player& player,
                   std::string& error) {
  auto add = [&](std::unique_ptr<Sink> sink) {
    if (!sink) return false;
    outputs.Add(std::move(sink));
    return true;
  };
  if (!o.traceFile.empty() && !add(hooks.openTrace(o.traceFile, error))) return false;
  if (!o.framesDir.empty()) {
    if (hooks.makeFolder && !hooks.makeFolder(o.framesDir, error)) return false;
    add(MakeFrameFiles(o.framesDir, hooks.frameFiles ? hooks.frameFiles() : FilesWrittenAtOnce(hooks.writePicture)));
  }
  if (!o.shots.empty())
    add(MakeShots(o.shots, hooks.writePicture,
                  o.shotAspect == ShotAspect::kFourThree ? hooks.writeScaledPicture : RgbWriter{}));
  return !hooks.addOutputs || hooks.addOutputs(outputs, player, error);
}

pc::Time ToTime(double seconds) { return static_cast<pc::Time>(seconds * pc::kPicosPerSecond); }

}  // namespace

pc::MachineSettings MachineSettingsOf(const Options& options) {
  pc::MachineSettings settings = options.machine;
  // A given time of 0, midnight, still counts: the test is for presence, not value.
  settings.timeOfDaySeconds = options.timeOfDay ? *options.timeOfDay : HostTimeOfDay();
  // sizeof counts bytes, so the end pointer is right only while kVgaFont is an array of one-byte
  // elements.
  settings.textFont.assign(pc::kVgaFont, pc::kVgaFont + sizeof pc::kVgaFont);
  return settings;
}

int PlayShow(pc::Machine& m, const std::function<void()>& atExit, std::string* message) {
  auto tell = [message](const std::string& text) {
    if (message != nullptr) *message = text;
    else if (!text.empty()) std::fprintf(stderr, "tanzhaus: %s\n", text.c_str());
  };
  try {
    int status = m.RunProgram(TanzhausMain);
    // Still inside the try, so a HostStop or MachineFault thrown here also becomes a status and a
    // message.
    if (atExit) atExit();
    return status;
  } catch (const pc::HostStop& stop) {
    tell(stop.reason);
    return stop.status;
  } catch (const pc::MachineFault& fault) {
    tell(std::string("the machine stopped: ") + fault.what());
    return 70;
  }
}


ShowResult RunShowWith(const Options& options, std::shared_ptr<pc::DataSource> files, const RunHooks& hooks) {
  ShowResult result;
  pc::MachineSettings settings = MachineSettingsOf(options);
  // The outputs, each a sink; the first stops the show when it must end,
  // the progress line comes before the terminal, which it makes way for.
  pc::Time start = ToTime(options.startSeconds);
  Fanout outputs(start, !options.noVideo || IsVideo(options.Recording()));
  if (options.endSeconds) outputs.SetEnd(ToTime(*options.endSeconds));
  outputs.Add(MakeStopSink(hooks.stop, options.timeLimitSeconds));
  if (hooks.progress) outputs.Add(MakeProgressSink(stderr, options.startSeconds, hooks.progressEndSeconds));
  HashSink& hashes = outputs.Add(std::make_unique<HashSink>(!options.noVideo, start));
  outputs.Add(MakeTerminalSink(hooks.colours));
  // In the window and the page the show plays from its start time as after a
  // seek; so does a run into files from a later start (unless a shot lies on
  // the way), whose outputs open once the machine has got there: a start the
  // show never reaches opens none.
  bool shotBefore = std::any_of(options.shots.begin(), options.shots.end(),
                                [&](const Shot& s) { return s.seconds < options.startSeconds; });
  bool quiet = hooks.watched || (start > 0 && !shotBefore);
  Player player(outputs);
  // A signal ends the run with its own status and reason, also when what it
  // broke off (the opening of a pipe nobody reads, a write into one) failed
  // for it.
  auto signalled = [&]() -> std::optional<pc::HostStop> {
    std::optional<pc::HostStop> stop = hooks.stop ? hooks.stop() : std::nullopt;
    if (stop && stop->status != 0) return stop;
    return std::nullopt;
  };
  std::string error;
  if (quiet && !hooks.watched) {
    outputs.OpenWhenWatched([&] {
      std::string reason;
      if (!AddAskedSinks(options, hooks, outputs, player, reason)) throw pc::HostStop{70, reason};
    }, !options.traceFile.empty());
  } else if (!AddAskedSinks(options, hooks, outputs, player, error)) {
    std::optional<pc::HostStop> stop = signalled();
    std::fprintf(stderr, "tanzhaus: %s\n", stop ? stop->reason.c_str() : error.c_str());
    result.status = stop ? stop->status : 70;
    return result;
  }
  auto wallStart = std::chrono::steady_clock::now();
  pc::Time ended = 0;
  std::string stopped;
  result.status = player.Play(settings, files, start, quiet, ended, &stopped);
  if (std::optional<pc::HostStop> stop = signalled(); stop && stop->status != result.status) {
    result.status = stop->status;
    stopped = stop->reason;
  }
  if (result.status == 0 && !outputs.Watched()) {
    // The show ended before the start: nothing was played.
    outputs.Finish();
    std::fprintf(stderr, "tanzhaus: %s\n", PastTheEnd(options.startSeconds, ended).c_str());
    result.status = 64;
    return result;
  }
  result.ran = true;
  result.startSeconds = options.startSeconds;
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

std::string SpeedLine(const ShowResult& r) {
  double played = std::max(0.0, r.showSeconds - r.startSeconds);
  double ratio = r.wallSeconds > 0 ? played / r.wallSeconds : 0;
  char part[64] = "";
  if (r.startSeconds > 0) std::snprintf(part, sizeof part, " (%.2f s to %.2f s)", r.startSeconds, r.showSeconds);
  char line[320];
  std::snprintf(line, sizeof line,
                "played %.2f s of show%s in %.2f s (%.0fx real time), %llu frames, "
                "frame hash %016llx, audio hash %016llx",
                played, part, r.wallSeconds, ratio, static_cast<unsigned long long>(r.frames),
                static_cast<unsigned long long>(r.frameHash),
                static_cast<unsigned long long>(r.audioHash));
  return line;
}

}  // namespace host
