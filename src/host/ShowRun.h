// What every host of the show shares: running the program on a machine,
// and the line that ends a headless run (the hashes are a sink: Hashes.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/Options.h"
#include "host/Show.h"

namespace pc {
class Machine;
}  // namespace pc

namespace host {

// The machine the options describe, at the time of day they give (or the host's).
pc::MachineSettings MachineSettingsOf(const Options& options);

// Runs the show on `m` to its end and returns the exit status: the
// program's own, a host's stop, or 70 when the machine faulted, each told in
// a line on standard error, or kept in `message` when one is given (so that
// the caller can first clear what it shows there). `atExit` runs once the
// program has ended normally.
int PlayShow(pc::Machine& m, const std::function<void()>& atExit = {}, std::string* message = nullptr);

// The line a headless run or a recording ends with: show time, wall time,
// speed, frames and both hashes.
std::string SpeedLine(const ShowResult& r);

}  // namespace host
