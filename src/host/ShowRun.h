// What every host of the show shares: running the program on a machine,
// the run with the outputs every host has, and the line that ends a headless
// run (the hashes are a sink: Hashes.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/CommonSinks.h"
#include "host/Options.h"
#include "host/Outputs.h"
#include "pc/DataSource.h"

namespace pc {
class Machine;
}  // namespace pc

namespace host {

class Player;

struct ShowResult {
  int status = 0;
  bool ran = false;  // the machine was started (no output failed to open)
  double startSeconds = 0;  // where the part played began
  double showSeconds = 0;   // and where it ended
  double wallSeconds = 0;
  uint64_t frames = 0;
  uint64_t frameHash = 0;
  uint64_t audioHash = 0;
};

// What a host brings to a run of the show (RunShowWith).
struct RunHooks {
  // The stop the host is asked for (Ctrl-C, the page's Escape); may be empty.
  StopRequest stop;
  // How shots and frame files are written (needed when the options ask for
  // them, as `openTrace` is for a trace).
  PictureWriter writePicture;
  // How a shot as the screen showed it is written (`--shot-aspect 4:3`).
  RgbWriter writeScaledPicture;
  // The host's own way with frame files (threads); when empty each is
  // written at once by `writePicture`.
  std::function<std::unique_ptr<PictureFiles>()> frameFiles;
  // Makes the folder of the frame files; false with a reason. Empty where
  // the writer makes what it needs.
  std::function<bool(const std::string& dir, std::string& error)> makeFolder;
  // The trace file as a sink, or null with a reason.
  std::function<std::unique_ptr<Sink>(const std::string& path, std::string& error)> openTrace;
  // The host's own outputs (the window, a recording, the page), added after
  // those every host has, with the player they may seek through; false with
  // a reason when one cannot be opened. May be empty.
  std::function<bool(Fanout& outputs, Player& player, std::string& error)> addOutputs;
  bool colours = false;  // the console mirror in colour
  // The progress line on standard error, with the show's end it counts to
  // (0 when unknown).
  bool progress = false;
  double progressEndSeconds = 0;
  // Someone watches: the show plays from its start time as after a seek.
  bool watched = false;
};


// Builds the machine of `options` on `files` and plays the show into the
// outputs every host has (the stop, the progress line, the hashes, the
// console mirror, the trace, frames and shots) and the host's own. A reason
// for an early end and every output that failed are told on standard error;
// an output that failed to open, or to finish, gives status 70.
ShowResult RunShowWith(const Options& options, std::shared_ptr<pc::DataSource> files, const RunHooks& hooks);

// The machine the options describe, at the time of day they give (or the host's).
pc::MachineSettings MachineSettingsOf(const Options& options);

// Runs the show on `m` to its end and returns the exit status: the
// program's own, a host's stop, or 70 when the machine faulted, each told in
// a line on standard error, or kept in `message` when one is given (so that
// the caller can first clear what it shows there). `atExit` runs once the
// program has ended normally.
int PlayShow(pc::Machine& m, const std::function<void()>& atExit = {}, std::string* message = nullptr);

// The line a headless run or a recording ends with: the show time of the
// part played, wall time, speed, frames and both hashes.
std::string SpeedLine(const ShowResult& r);

}  // namespace host
