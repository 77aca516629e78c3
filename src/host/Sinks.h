// The sinks of a show on this computer: files, the window and the recording
// (those every host has are in CommonSinks.h). Each opening one returns null
// with a reason when it cannot.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/CommonSinks.h"
#include "host/Options.h"
#include "host/Outputs.h"

namespace host {

class Presenter;

// Writes the picture as an 8-bit RGB PNG file through libpng: how shots are
// written here.
bool WritePngFile(const std::string& path, const Picture& p, std::string& error);
// Frame files on threads of their own: indexed PNG of the colours each
// picture uses, a repeated picture's bytes written again, each file complete
// or not there.
std::unique_ptr<PictureFiles> MakePngFrames();
// The event trace, a line an event with its time in seconds.
std::unique_ptr<Sink> OpenTraceFile(const std::string& path, std::string& error);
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
