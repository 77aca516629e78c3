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
// Whether a recording of this kind has pictures.
inline bool IsVideo(RecordKind kind) { return kind == RecordKind::kMatroska || kind == RecordKind::kMp4; }

// How the window fills itself with the 4:3 picture.
enum class Scaling {
  kSharp,    // an integer pre-scale, then a smooth scale to the largest 4:3 rectangle
  kInteger,  // each pixel a block of whole multiples across and down, black bars
  kSmooth,   // bilinear from the adapter's pixels
};

// How a shot is written: the mode's own pixels, or the picture as the
// screen showed it, 4:3 (unset: --shot the pixels, F12 what the window shows).
enum class ShotAspect { kUnset, kPixels, kFourThree };

struct Options {
  std::string dataDir;            // empty: the built-in data set
  std::string assetsDir;          // the sources to build the data set from, in memory
  bool watch = false;             // with assetsDir, in the window: rebuilt and played on when a source changes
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
  int windowWidth = 0, windowHeight = 0;  // --window WxH, before --scale
  bool fullscreen = false;
  Scaling scaling = Scaling::kSharp;
  double volumeDb = 0;            // the window's sound, 0 dB the card's own level
  std::string audioDevice;        // empty: the system's default
  bool listAudioDevices = false;
  // The player's.
  bool quitAtEnd = false;         // the window and the page end with the show, not hold its last screen
  ShotAspect shotAspect = ShotAspect::kUnset;
  std::string ipcServer;          // the control socket's path, empty for none
  double speed = 1;               // the window's speed at start: 1, 1/2, 1/4 or 1/8
  // The part of the show played or recorded: from the start (seconds, or the
  // start of a scene by name), to the end (likewise) or for a duration.
  double startSeconds = 0;
  std::string startScene;
  std::optional<double> endSeconds;
  std::string endScene;
  std::optional<double> durationSeconds;
  bool listScenes = false;
  // --state-at: the machine's state at a time (seconds, or a scene's start) as JSON.
  std::optional<double> stateAtSeconds;
  std::string stateAtScene;
  bool StateAt() const { return stateAtSeconds || !stateAtScene.empty(); }
  double timeLimitSeconds = 1200;
  pc::MachineSettings machine;
  bool force = false;              // replace output files that exist
  bool help = false;
  bool version = false;
  std::string program = "tanzhaus";  // as it was started (argv[0])
};

// Parses argv. On a bad command line returns false with a one-line reason.
bool ParseOptions(int argc, char** argv, Options& out, std::string& error);
// The options given that do nothing in the mode chosen (--scale with
// --headless, --size without a video), as a warning to show: empty when
// there are none.
std::string IdleOptionsWarning(const Options& options);
// The volume's range in dB: below the card's full level only, which the show's
// loudest moments come near.
constexpr double kMinVolumeDb = -60, kMaxVolumeDb = 0;
std::string HelpText();
// Show time for messages: "182.66 s".
std::string FormatSeconds(double seconds);
// A speed as the window takes it: 1, 1/2, 1/4 or 1/8, written so or as a
// decimal (0.5); false for any other.
bool ParseSpeed(const std::string& text, double& speed);
// A shot's aspect as written: "4:3" or "pixels"; false for any other.
bool ParseShotAspect(const std::string& text, ShotAspect& aspect);

}  // namespace host
