// The sinks that every host's run of the show has (ShowRun.h): the stop, the
// console mirror, the progress line, the shots and the frame files. Where a
// host differs (how it is asked to stop, how a picture file is written) it
// says so by a function.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/Options.h"
#include "host/Outputs.h"

namespace host {

// Asked at every frame whether the show must end now (Ctrl-C, the page's
// Escape), and how: the stop that ends it, or none.
using StopRequest = std::function<std::optional<pc::HostStop>()>;
// Writes the picture as the PNG file `path` (through libpng on this computer,
// through node's or the page's hooks in the web build); false with a reason.
using PictureWriter = std::function<bool(const std::string& path, const Picture& p, std::string& error)>;
// Writes `width` x `height` 8-bit RGB pixels as the PNG file `path`: a
// picture as the screen showed it; false with a reason.
using RgbWriter = std::function<bool(const std::string& path, int width, int height, const uint8_t* rgb,
                                     std::string& error)>;

// Ends the show when `requested` (which may be empty) asks for it, and past
// the time limit (70).
std::unique_ptr<Sink> MakeStopSink(StopRequest requested, double timeLimitSeconds);
// The console lines on standard output, in their colours on a terminal.
std::unique_ptr<Sink> MakeTerminalSink(bool colours);
// A line on the terminal `out` (standard error), four times a second: the
// show time, the show's length (when known, above 0), the scene, the speed
// and the time left.
std::unique_ptr<Sink> MakeProgressSink(std::FILE* out, double startSeconds, double lengthSeconds);
// Where the frame files go, a picture at a time in the frames' order: each
// written at once, or on threads of the host's own.
class PictureFiles {
 public:
  virtual ~PictureFiles() = default;
  // Takes the picture to be written as the file `path` (copying what it
  // needs); false with the reason once a file has failed, and then no more.
  virtual bool Put(const std::string& path, const Picture& p, std::string& error) = 0;
  // The next picture follows none before it (a new machine).
  virtual void Restart() {}
  // Every file taken is written: false with the reason of the first that failed.
  virtual bool Finish(std::string& error) = 0;
};
// Each file written by `write` before Put returns.
std::unique_ptr<PictureFiles> FilesWrittenAtOnce(PictureWriter write);
// Every frame from the start time on as frame-NNNNNN.png (the adapter's
// frame number) in the folder `dir`, the closing screen the last. The first
// file that cannot be written stops the show (70) with its reason.
std::unique_ptr<Sink> MakeFrameFiles(const std::string& dir, std::unique_ptr<PictureFiles> files);
// The frame shown at each shot's time as PNG: the mode's own pixels, or with
// `writeScaled` the picture as the screen showed it (4:3, sharp).
std::unique_ptr<Sink> MakeShots(const std::vector<Shot>& shots, PictureWriter write, RgbWriter writeScaled = {});

}  // namespace host
