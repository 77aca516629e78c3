// Running the show on a machine of its own, with the outputs the command line
// asks for.
#pragma once

#include <memory>
#include <string>

#include "host/Options.h"
#include "pc/DataSource.h"
#include "pc/Vga.h"

namespace host {

// Where the picture and the sound go when someone watches: the window.
class Presenter {
 public:
  virtual ~Presenter() = default;
  // A frame is due; shows it at its time (may throw pc::HostStop).
  // `changed` is false when it shows exactly what the frame before showed.
  virtual void Frame(const pc::VideoFrame& frame, const uint8_t* pixels, const uint8_t* dac,
                     bool changed) = 0;
  // Sound at AudioRate(), interleaved stereo.
  virtual void Audio(const int16_t* samples, size_t frames) = 0;
  virtual int AudioRate() const = 0;
  // The program has ended: keep the picture it left up for a moment.
  virtual void Finished(const pc::VideoFrame& frame, const uint8_t* pixels, const uint8_t* dac) = 0;
};

// A window with sound, or null with a one-line reason when there is no display.
std::unique_ptr<Presenter> CreateWindowPresenter(const Options& options, std::string& error);

// Makes the data set compiled into a program (only `tanzhaus` has one).
using DataSetFactory = std::shared_ptr<pc::MemoryFiles> (*)();

struct ShowResult {
  int status = 0;
  double showSeconds = 0;
  double wallSeconds = 0;
  uint64_t frames = 0;
  uint64_t frameHash = 0;
  uint64_t audioHash = 0;
};

// Builds the machine and plays the show. `presenter` may be null (headless,
// recording). Errors of the host itself are reported with status 70.
ShowResult RunShow(const Options& options, std::shared_ptr<pc::DataSource> files,
                   Presenter* presenter);

// The whole command: runs what `options` say (with `builtin` when no data
// directory is given), prints what a user should see, and returns the exit status.
int RunCommand(const Options& options, DataSetFactory builtin);

}  // namespace host
