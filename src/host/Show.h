// Running the show on a machine of its own, with the outputs the command line
// asks for.
#pragma once

#include <memory>
#include <string>

#include "host/Options.h"
#include "host/Presenter.h"
#include "host/Scenes.h"
#include "host/ShowRun.h"
#include "pc/DataSource.h"

namespace host {

// Makes the data set compiled into a program (only `tanzhaus` has one).
using DataSetFactory = std::shared_ptr<pc::MemoryFiles> (*)();

// Builds the machine and plays the show. `presenter` may be null (headless,
// recording); with one, the show plays as it asks: a seek runs the machine
// on or replays it, unwatched, and `timeline` holds the scenes it jumps to
// (and the show's length, when known, for the progress line).
// Errors of the host itself are reported with status 70.
// With `scenes`, the presenter takes the timeline from there once it is found.
ShowResult RunShow(const Options& options, std::shared_ptr<pc::DataSource> files,
                   Presenter* presenter, const Timeline& timeline = {},
                   TimelineSource* scenes = nullptr);

// Checks every file that the options would write before the show starts:
// 0, or a status with a one-line reason: 64 for a file that exists (unless
// --force) or is named twice, 70 for one that cannot be written.
int CheckOutputPaths(const Options& options, std::string& error);

// The whole command: runs what `options` say (with `builtin` when no data
// directory is given), prints what a user should see, and returns the exit status.
int RunCommand(const Options& options, DataSetFactory builtin);

}  // namespace host
