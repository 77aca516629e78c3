// The command line of `tanzhaus`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/Machine.h"

namespace host {

struct Shot {
  double seconds = 0;
  std::string file;
};

// What --record makes, decided by the file's ending in any case.
enum class RecordKind { kNone, kWav, kMatroska, kMp4, kUnknown };
RecordKind RecordKindOf(std::string_view file);  // kNone for no file

struct Options {
  std::string dataDir;            // empty: the built-in data set
  bool headless = false;
  bool noVideo = false;           // headless without scan-out
  std::string framesDir;
  std::vector<Shot> shots;
  std::string traceFile;
  std::optional<int32_t> timeOfDay;  // seconds after midnight; default the host's clock
  std::string record;             // .wav, .mkv or .mp4
  RecordKind Recording() const { return RecordKindOf(record); }
  bool cardRate = false;          // a WAV at the card's own mixing rate, not resampled
  int recordWidth = 1280, recordHeight = 960;
  int scale = 0;                  // window start size (0: fit the screen)
  bool fullscreen = false;
  double startSeconds = 0;
  double timeLimitSeconds = 1200;
  pc::MachineSettings machine;
  bool help = false;
  bool version = false;
};

// Parses argv. On a bad command line returns false with a one-line reason.
bool ParseOptions(int argc, char** argv, Options& out, std::string& error);
std::string HelpText();

}  // namespace host
