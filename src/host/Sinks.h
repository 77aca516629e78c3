// The sinks of a show on this computer: the terminal, files, the window and
// the recording. Each opening one returns null with a reason when it cannot.
#pragma once

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/Options.h"
#include "host/Outputs.h"

namespace host {

class Presenter;

// Ends the show when `interrupted` holds a signal's number (status 128 and
// that number: 130 after Ctrl-C) or past the time limit (70).
std::unique_ptr<Sink> MakeStopSink(const volatile std::sig_atomic_t& interrupted,
                                   double timeLimitSeconds);
// The console lines on standard output, in their colours on a terminal.
std::unique_ptr<Sink> MakeTerminalSink(bool colours);
// A line on the terminal `out` (standard error), four times a second: the
// show time, the show's length (when known, above 0), the scene, the speed
// and the time left.
std::unique_ptr<Sink> MakeProgressSink(std::FILE* out, double startSeconds, double lengthSeconds);
// The event trace, a line an event with its time in seconds.
std::unique_ptr<Sink> OpenTraceFile(const std::string& path, std::string& error);
// Every frame from the start time on as frame-NNNNNN.png (the adapter's
// frame number) into `dir` (made if missing).
std::unique_ptr<Sink> OpenFrameFiles(const std::string& dir, std::string& error);
// The frame shown at each shot's time as PNG: the mode's own pixels, or
// with `fourThree` as the screen showed it.
std::unique_ptr<Sink> MakeShots(const std::vector<Shot>& shots, bool fourThree = false);
// The sound from the start time on, at 48 kHz.
std::unique_ptr<Sink> OpenWavFile(const std::string& path, std::string& error);
// The card's own stream from `start` on, at its own rate, untouched.
std::unique_ptr<Sink> OpenCardRateWavFile(const std::string& path, pc::Time start, std::string& error);
// The changed pictures and the sound from the start time on (`start`) as a
// video of width x height.
std::unique_ptr<Sink> OpenVideoFile(const std::string& path, RecordKind kind, int width,
                                    int height, pc::Time start, std::string& error);
// The live frames and the sound to the window.
std::unique_ptr<Sink> MakeWindowSink(Presenter& presenter);

}  // namespace host
