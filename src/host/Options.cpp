/*
 * Turns the program's command line into the fields of an Options object and supplies its help text
 * and a warning about options that have no effect. ParseOptions holds a table from option name to
 * handler; it walks the arguments once, each handler checking and storing its own value with the
 * small parsers at the top, and then tests the options against one another. The first mistake ends
 * the parse with one message in `error`. IdleOptionsWarning reads the filled object afterwards and
 * names options that the chosen way of running leaves without effect.
 */
#include "host/Options.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

namespace host {

namespace {

// Reads a whole string as an unsigned number, with nothing before or after it. In base 16 it also
// takes one 0x prefix and one h suffix, so "220", "240h" and "0x260" all pass. `out` may be
// written even when the result is false: "12kb" stores 12 and fails, so callers must go by the
// result.
bool ParseUnsigned(const std::string& s, uint32_t& out, int base = 10) {
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = b + s.size();
  // from_chars takes no 0x prefix itself. The size test leaves a bare "0x" unstripped, and it then
  // fails at the x.
  if (base == 16 && s.size() > 2 && (s[0] == '0') && (s[1] == 'x' || s[1] == 'X')) b += 2;
  // The early return for an empty string is what makes e[-1] readable here. A lone "h" becomes an
  // empty range, which from_chars refuses.
  if (base == 16 && (e[-1] == 'h' || e[-1] == 'H')) --e;
  auto [p, ec] = std::from_chars(b, e, out, base);
  // A number too big for 32 bits gives an error code; trailing characters leave p short of e. Both
  // count as failure.
  return ec == std::errc() && p == e;
}

// Seconds of show time as people write them: decimal digits with an optional
// fraction, at most a day (no sign, exponent, hexadecimal, inf or nan).
constexpr double kMaxSeconds = 86400;

// Checks the characters first and converts after, since strtod alone would also accept signs,
// exponents, hexadecimal, inf and nan. "12.5", "5." and ".5" pass; "", "." and "1.2.3" do not.
// Above the limit `out` is already written when false comes back.
bool ParseSeconds(const std::string& s, double& out) {
  size_t digits = 0, points = 0;
  for (char c : s) {
    if (c == '.') ++points;
    else if (std::isdigit(static_cast<unsigned char>(c))) ++digits;
    else return false;
  }
  if (digits == 0 || points > 1) return false;
  out = std::strtod(s.c_str(), nullptr);
  // A string of digits too long for a double converts to infinity, which this comparison refuses
  // as well.
  return out <= kMaxSeconds;
}

// WIDTHxHEIGHT in whole numbers.
bool ParseSize(const std::string& v, uint32_t& w, uint32_t& h) {
  // Splits at the first lower-case x: "1280x960" gives 1280 and 960, while "1x2x3" fails because
  // "2x3" is no number. Zero passes here, so the callers set the ranges.
  auto x = v.find('x');
  return x != std::string::npos && ParseUnsigned(v.substr(0, x), w) && ParseUnsigned(v.substr(x + 1), h);
}

// Whether a value is meant as a number (and must then be one): it begins
// with a digit, a point or a sign. Anything else may be a scene's name.
bool LooksNumeric(const std::string& s) {
  // A sign counts as numeric so that "-5" goes on to ParseSeconds and is refused there, instead of
  // being taken for a scene called "-5".
  return !s.empty() && (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.' || s[0] == '-' || s[0] == '+');
}

// HH:MM:SS, two digits each, within one day.
bool ParseTimeOfDay(const std::string& s, int32_t& out) {
  // The exact length and the two colons fix where the digits must stand, so the loop below can
  // index without further checks.
  if (s.size() != 8 || s[2] != ':' || s[5] != ':') return false;
  int part[3];
  for (int i = 0; i < 3; ++i) {
    // The parts begin at offsets 0, 3 and 6, each two digits followed by a colon or the end.
    char hi = s[3 * i], lo = s[3 * i + 1];
    if (!std::isdigit(static_cast<unsigned char>(hi)) || !std::isdigit(static_cast<unsigned char>(lo)))
      return false;
    part[i] = (hi - '0') * 10 + (lo - '0');
  }
  if (part[0] > 23 || part[1] > 59 || part[2] > 59) return false;
  // Seconds since midnight: 12:34:56 gives 43200 + 2040 + 56 = 45296, and the largest result is
  // 86399.
  out = part[0] * 3600 + part[1] * 60 + part[2];
  return true;
}

}  // namespace

// Two decimals and the unit, so 1200 reads "1200.00 s".
std::string FormatSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

// Accepts just the spellings in the table; "0.50" or "1/3" is refused and leaves `speed` as it
// was. The values are exact binary fractions, so comparing a parsed speed with 1 by == or != is
// reliable.
bool ParseSpeed(const std::string& text, double& speed) {
  static const std::map<std::string, double> speeds = {{"1", 1},       {"1/1", 1},      {"1.0", 1},
                                                       {"1/2", 0.5},   {"0.5", 0.5},    {"1/4", 0.25},
                                                       {"0.25", 0.25}, {"1/8", 0.125}, {"0.125", 0.125}};
  auto it = speeds.find(text);
  if (it == speeds.end()) return false;
  speed = it->second;
  return true;
}

// Leaves `aspect` unchanged when the text is neither of the two words.
bool ParseShotAspect(const std::string& text, ShotAspect& aspect) {
  if (text == "4:3") aspect = ShotAspect::kFourThree;
  else if (text == "pixels") aspect = ShotAspect::kPixels;
  else return false;
  return true;
}

// Chooses by the text from the last dot on, in lower case, so "take.2.MKV" is Matroska. No file
// name at all is kNone, which means no recording; a name without a dot or with another ending is
// kUnknown, which ParseOptions turns into an error.
RecordKind RecordKindOf(std::string_view file) {
  if (file.empty()) return RecordKind::kNone;
  auto dot = file.rfind('.');
  std::string ext(dot == std::string_view::npos ? "" : file.substr(dot));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".wav") return RecordKind::kWav;
  if (ext == ".mkv") return RecordKind::kMatroska;
  if (ext == ".mp4") return RecordKind::kMp4;
  return RecordKind::kUnknown;
}

// Returns one sentence naming the options without effect, or an empty string. An option counts as
// given when its field differs from the default, so one given with its default value, such as
// --speed 1, is not mentioned. Runs that only print something return early.
std::string IdleOptionsWarning(const Options& o) {
  if (o.listScenes || o.StateAt() || o.listAudioDevices || o.help || o.version) return {};
  // A recording rules out the window even without --headless.
  const bool window = !o.headless && o.record.empty();
  const RecordKind kind = o.Recording();
  const bool video = IsVideo(kind);
  std::vector<const char*> idle;
  if (!window) {
    if (o.scale != 0) idle.push_back("--scale");
    if (o.windowWidth != 0) idle.push_back("--window");
    if (o.fullscreen) idle.push_back("--fullscreen");
    if (o.scaling != Scaling::kSharp) idle.push_back("--scaling");
    if (o.volumeDb != 0) idle.push_back("--volume");
    if (!o.audioDevice.empty()) idle.push_back("--audio-device");
    if (o.speed != 1) idle.push_back("--speed");
  }
  // The default size is taken from a fresh Options object, so this test follows when the defaults
  // change.
  if (!video && (o.recordWidth != Options().recordWidth || o.recordHeight != Options().recordHeight))
    idle.push_back("--size");
  if (video && o.noVideo) idle.push_back("--no-video");  // a video is scanned out anyway
  if (idle.empty()) return {};
  // Joins the names with commas and a final "and": three of them read "--scale, --window and
  // --volume do nothing with --headless".
  std::string names;
  for (size_t i = 0; i < idle.size(); ++i)
    names += (i == 0 ? "" : i + 1 == idle.size() ? " and " : ", ") + std::string(idle[i]);
  // With both --record and --headless the recording is named.
  std::string mode = window ? "in the window" : !o.record.empty() ? "with --record " + o.record : "with --headless";
  return names + (idle.size() == 1 ? " does" : " do") + " nothing " + mode;
}

// The text is a fixed literal. Limits that the rules in ParseOptions take from constants, such as
// the heap's 528 KB, are written out here by hand, so a change to one needs the same change in
// this text.
std::string HelpText() {
  return R"(Usage: tanzhaus [OPTION]...
Plays Tanzhaus, a demo by Molvik, on a small emulated DOS PC with a VGA and a
Gravis UltraSound: in a window with sound, headless, or into a file.

Watching and recording:
      --headless             no window and no sound device; as fast as possible
      --record FILE          render the show offline into FILE: .wav sound only
                             (48 kHz), .mkv or .mp4 video with sound (endings
                             in any case)
      --card-rate            with --record FILE.wav: the card's own stream at
                             its own rate (41,160 Hz), sample for sample
      --size WxH             picture size of a video recording: even numbers in
                             2..8192 (default 1280x960)
      --start T              play or record from T on: seconds of show time
                             before its end, or a scene's name (--start drum)
      --end T                stop at T: seconds, or the start of a scene
      --duration SECONDS     stop that long after the start
      --list-scenes          print the show's scenes with their start times
      --state-at T           print the machine's state at T (seconds, or a
                             scene's start) as one line of JSON, after a run
                             that plays nothing; at or after the end, the
                             state the program left
      --no-video             with --headless: skip the scan-out of frames (no
                             --frames or --shot then)
      --frames DIR           also write every frame shown from the start on as
                             PNG into DIR, the closing screen last
      --shot T=FILE          also write the frame shown at T seconds as PNG
                             (repeatable; at or after the end: the closing
                             screen, or the frame shown at --end)
      --trace FILE           write the show's events with their times to FILE
      --time-limit SECONDS   stop a show that runs longer (default 1200)
  -y, --force                replace output files that exist (refused otherwise)
  Seconds are decimal numbers such as 90 or 12.5, at most 86400. "--" ends
  the options; the program takes no other arguments.

The window:
      --scale N              window size N times 320x240 at start, N in 1..16
      --window WxH           window size in pixels at start, 64x48 and more
      --fullscreen           start in full screen
      --scaling MODE         sharp (the default), integer (whole multiples of
                             the pixels, black bars) or smooth
      --volume DB            the sound's volume, -60 to 0 dB (default 0)
      --audio-device NAME    play the sound on NAME (see --list-audio-devices)
      --list-audio-devices   print the names of the sound devices
      --quit-at-end          end with the show, a few seconds after its end (the
                             window and the page hold it until Escape, Q or
                             the window is closed)
      --shot-aspect ASPECT   shots as the screen showed them (4:3: 640x480, text
                             720x540) or the mode's own pixels (pixels); by
                             default --shot writes the pixels, F12 what the
                             window shows
      --speed FACTOR         play at 1 (the default), 1/2, 1/4 or 1/8 of the
                             show's speed; the sound slows as a tape does
      --input-ipc-server PATH
                             listen for commands on a Unix socket at PATH, a
                             JSON object a line (see the manual page)
  Keys: Space pause, Left/Right 5 s back/on (with Shift 30 s), Page Up/Down
  the scenes, Home the start, + and - the volume, M mute, Tab the overlay,
  F11 or Alt+Enter full screen, F12 save the picture, F1 or ? the keys,
  Escape or Q quit; I the inspector (the pattern, the voices, the colours,
  the machine, the events), . and , a frame on and back (paused), [ and ]
  slower and faster, L a loop (A, then B, then off). Mouse: the bar at the
  picture's foot seeks (click or drag), a click on the picture pauses, a
  double click full screen, the wheel the volume.
  The window's settings can be kept in $XDG_CONFIG_HOME/tanzhaus/tanzhaus.conf
  (~/.config/tanzhaus/tanzhaus.conf), one a line: scaling = integer.

Data:
      --data DIR             DIR is the DOS current directory: the show's files
                             and its data\ subdirectory, names in any case
                             (default: the built-in data set)
      --assets DIR           build the data set from the sources in DIR, laid
                             out as the project's assets/ (in memory, nothing
                             is written); a fault in a source ends the program
                             with status 1 and a line FILE:LINE: what is wrong
      --watch                with --assets, in the window: when a source
                             changes, build again what depends on it and play
                             on from the time seen; a fault is shown (and
                             printed) while the last good data plays on

The machine:
      --time-of-day HH:MM:SS the DOS clock at power-on, 00:00:00 to 23:59:59
                             (default: the host's clock)
      --heap-kb N            DOS heap for the show's buffers in KB (default 512,
                             at most 528)
      --disk-kbps N          modelled disk transfer rate (default 1024)
      --video-kbps N         video memory's transfer rate in KB/s (default 8192,
                             a local-bus VGA; at least 256)
      --port-ns N            time of one I/O port access in ns (default 1000, an
                             ISA cycle; at most 5000)
      --instant-bus          video memory and ports take no time at all
      --gus-port HEX         base port of the sound card (default 220)
      --no-gus               no sound card
      --xms-kb N             free extended memory in KB (default 15360)
      --xms-largest-kb N     largest free block in KB (default: all of it)
      --no-xms               no XMS driver

  -h, --help                 show this help and exit
      --version              show the version and exit

Exit status: the show's own (0 at its end or at --end, 1 after a start-up
failure screen, the runtime error number after a fatal error), 1 for a fault
in a source of --assets, 64 for a bad
command line or configuration file (also an output file that exists without
--force), 70 when the host cannot do what was asked (no display, a file that
cannot be written or a shot the show stopped before), 129 after a hang-up,
130 after Ctrl-C, 143 after SIGTERM.
)";
}

// Returns false at the first mistake with `error` set; `o` may then be partly filled and should
// not be used. The handlers hold references to `o` and to locals of this function, so the table
// must not outlive the call. --help and --version merely set a flag: parsing goes on, and a
// mistake elsewhere on the line is still reported.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  using Handler = std::function<bool(const std::string&)>;
  // An option's handler, and for one with a value what the value may be.
  struct OptionRule {
    bool takesValue;
    Handler handle;
    // Null for flags. That holds because the messages that print it are reached just for options
    // with a value.
    const char* allowed = nullptr;
  };
  // The handler ignores its argument and returns the assigned true, so a flag cannot fail.
  auto flag = [](bool& b) { return OptionRule{false, [&b](const std::string&) { return b = true; }}; };
  auto path = [](std::string& target) {
    // The assignment comes before the test, so an empty value as in --data= clears the target and
    // is then reported as bad.
    return OptionRule{true, [&target](const std::string& v) { return !(target = v).empty(); }, "a path"};
  };
  auto number = [](uint32_t& target, uint32_t min, uint32_t max, const char* allowed) {
    return OptionRule{true,
                      [&target, min, max](const std::string& v) {
                        uint32_t n;
                        // The target is written only once the number has passed the range, min and
                        // max included.
                        if (!ParseUnsigned(v, n) || n < min || n > max) return false;
                        target = n;
                        return true;
                      },
                      allowed};
  };
  // These strings stand outside the table because the rules keep bare pointers into them; they
  // must live as long as `rules` does.
  const std::string heapAllowed = "a whole number of KB up to " + std::to_string(pc::DosKernel::MaxHeapKb());
  const std::string videoAllowed =
      "a whole number of KB/s in " + std::to_string(pc::kSlowestVideoKbps) + "..1000000";
  const std::string portAllowed = "a whole number of ns up to " + std::to_string(pc::kSlowestPortNs);
  constexpr const char* kTimeAllowed =
      "seconds (a decimal number such as 90 or 12.5, at most 86400) or a scene's name (see --list-scenes)";
  // The options switch things off while the machine's fields say what is present, so the flags are
  // gathered here and inverted after the loop.
  bool noGus = false, noXms = false;
  // number() fills an unsigned target while the field is an int. Zero stands for no --scale, since
  // the rule's least value is 1.
  uint32_t scale = 0;
  std::map<std::string, OptionRule> rules = {
      {"--help", flag(o.help)},
      {"-h", flag(o.help)},
      {"--version", flag(o.version)},
      {"--headless", flag(o.headless)},
      {"--no-video", flag(o.noVideo)},
      {"--fullscreen", flag(o.fullscreen)},
      {"--card-rate", flag(o.cardRate)},
      {"--force", flag(o.force)},
      {"-y", flag(o.force)},
      {"--no-gus", flag(noGus)},
      {"--no-xms", flag(noXms)},
      {"--data", path(o.dataDir)},
      {"--assets", path(o.assetsDir)},
      {"--watch", flag(o.watch)},
      {"--frames", path(o.framesDir)},
      {"--trace", path(o.traceFile)},
      {"--record", path(o.record)},
      {"--shot",
       {true,
        [&](const std::string& v) {
          // The first equals sign splits the value, so the file name may hold others:
          // "12.5=a=b.png" is 12.5 seconds and "a=b.png".
          auto eq = v.find('=');
          Shot s;
          if (eq == std::string::npos || !ParseSeconds(v.substr(0, eq), s.seconds)) return false;
          s.file = v.substr(eq + 1);
          if (s.file.empty()) return false;
          // Each --shot adds to the list; none replaces an earlier one.
          o.shots.push_back(s);
          return true;
        },
        "T=FILE with T in seconds, such as 12.5=shot.png"}},
      {"--time-of-day",
       {true,
        [&](const std::string& v) {
          int32_t t;
          if (!ParseTimeOfDay(v, t)) return false;
          o.timeOfDay = t;
          return true;
        },
        "HH:MM:SS within 24 h, 00:00:00 to 23:59:59"}},
      {"--size",
       {true,
        [&](const std::string& v) {
          uint32_t w, h;
          if (!ParseSize(v, w, h)) return false;
          // Zero is refused by the lower bound, and an odd width or height by the remainder.
          if (w < 2 || h < 2 || w > 8192 || h > 8192 || (w % 2) || (h % 2)) return false;
          o.recordWidth = static_cast<int>(w);
          o.recordHeight = static_cast<int>(h);
          return true;
        },
        "WIDTHxHEIGHT, even numbers in 2..8192, such as 1280x960"}},
      {"--scale", number(scale, 1, 16, "a whole number in 1..16")},
      {"--start",
       {true,
        [&](const std::string& v) {
          // Not a number: a scene's name, found once the show's scenes are known.
          if (LooksNumeric(v)) return ParseSeconds(v, o.startSeconds);
          // The scene's time is not known here. Zero keeps a number from an earlier --start from
          // being held against the time limit below.
          o.startSeconds = 0;
          return !(o.startScene = v).empty();
        },
        kTimeAllowed}},
      {"--end",
       {true,
        [&](const std::string& v) {
          double s;
          // As with --start, a name is stored unresolved, so whether such an end lies after the
          // start is not tested in this function.
          if (!LooksNumeric(v)) return !(o.endScene = v).empty();
          if (!ParseSeconds(v, s)) return false;
          o.endSeconds = s;
          return true;
        },
        kTimeAllowed}},
      {"--duration",
       {true,
        [&](const std::string& v) {
          double s;
          // A duration of 0 is refused, though ParseSeconds accepts it.
          if (!ParseSeconds(v, s) || s <= 0) return false;
          o.durationSeconds = s;
          return true;
        },
        "seconds above 0: a decimal number such as 30 or 12.5, at most 86400"}},
      {"--list-scenes", flag(o.listScenes)},
      {"--state-at",
       {true,
        [&](const std::string& v) {
          double s;
          // Both forms are cleared first so that the last --state-at counts: a scene given after a
          // number leaves no number behind, and the reverse.
          o.stateAtSeconds.reset();
          o.stateAtScene.clear();
          if (!LooksNumeric(v)) return !(o.stateAtScene = v).empty();
          if (!ParseSeconds(v, s)) return false;
          o.stateAtSeconds = s;
          return true;
        },
        kTimeAllowed}},
      {"--window",
       {true,
        [&](const std::string& v) {
          uint32_t w, h;
          if (!ParseSize(v, w, h) || w < 64 || h < 48 || w > 16384 || h > 16384) return false;
          o.windowWidth = static_cast<int>(w);
          o.windowHeight = static_cast<int>(h);
          return true;
        },
        "WIDTHxHEIGHT in pixels, 64x48 to 16384x16384"}},
      {"--scaling",
       {true,
        [&](const std::string& v) {
          static const std::map<std::string, Scaling> kinds = {
              {"sharp", Scaling::kSharp}, {"integer", Scaling::kInteger}, {"smooth", Scaling::kSmooth}};
          auto it = kinds.find(v);
          if (it == kinds.end()) return false;
          o.scaling = it->second;
          return true;
        },
        "sharp, integer or smooth"}},
      {"--volume",
       {true,
        [&](const std::string& v) {
          // A decimal number of dB, with its sign (no exponent, no hexadecimal).
          std::string digits = v.empty() || (v[0] != '-' && v[0] != '+') ? v : v.substr(1);
          double db;
          if (!ParseSeconds(digits, db)) return false;
          // An empty value has already failed in ParseSeconds, so there is a first character to
          // look at.
          db = v[0] == '-' ? -db : db;
          if (!(db >= kMinVolumeDb && db <= kMaxVolumeDb)) return false;
          o.volumeDb = db;
          return true;
        },
        "dB from -60 to 0, such as -6 or -12.5"}},
      {"--audio-device",
       {true, [&](const std::string& v) { return !(o.audioDevice = v).empty(); },
        "a sound device's name (see --list-audio-devices)"}},
      {"--list-audio-devices", flag(o.listAudioDevices)},
      // The player's.
      {"--quit-at-end", flag(o.quitAtEnd)},
      {"--shot-aspect",
       {true, [&](const std::string& v) { return ParseShotAspect(v, o.shotAspect); },
        "4:3 (as the screen showed it) or pixels (the mode's own)"}},
      {"--input-ipc-server", path(o.ipcServer)},
      {"--speed", {true, [&](const std::string& v) { return ParseSpeed(v, o.speed); }, "1, 1/2, 1/4 or 1/8"}},
      {"--time-limit",
       {true,
        [&](const std::string& v) {
          return ParseSeconds(v, o.timeLimitSeconds) && o.timeLimitSeconds > 0;
        },
        "seconds above 0: a decimal number such as 600, at most 86400"}},
      {"--heap-kb", number(o.machine.heapKb, 0, pc::DosKernel::MaxHeapKb(), heapAllowed.c_str())},
      {"--disk-kbps", number(o.machine.diskKbps, 1, 1000000, "a whole number in 1..1000000")},
      {"--video-kbps", number(o.machine.videoKbps, pc::kSlowestVideoKbps, 1000000, videoAllowed.c_str())},
      {"--port-ns", number(o.machine.portNs, 0, pc::kSlowestPortNs, portAllowed.c_str())},
      {"--instant-bus", flag(o.machine.instantBus)},
      {"--gus-port",
       {true,
        [&](const std::string& v) {
          uint32_t n;
          // Read in base 16 without needing a prefix, so "220" is 0x220, or 544. The upper bound
          // also makes the cast to 16 bits lossless.
          if (!ParseUnsigned(v, n, 16) || n > 0xFEF0) return false;
          o.machine.gus.basePort = static_cast<uint16_t>(n);
          return true;
        },
        "a hexadecimal port up to FEF0, such as 220, 240h or 0x260"}},
      {"--xms-kb", number(o.machine.xms.totalKb, 0, 65535, "a whole number of KB up to 65535")},
      {"--xms-largest-kb", number(o.machine.xms.largestKb, 0, 65535, "a whole number of KB up to 65535")},
  };
  // A process can be started with no arguments at all, not even its name; the default in
  // `o.program` then stays.
  if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') o.program = argv[0];
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // The program takes no file or word but its options' values: whatever
    // else there is, also after "--" (which ends the options), is a mistake.
    if (arg == "--") {
      // A "--" in last place is accepted and goes on to the checks after the loop.
      if (i + 1 < argc) {
        error = "unexpected argument '" + std::string(argv[i + 1]) + "' (see --help)";
        return false;
      }
      break;
    }
    // The length test also turns away an empty argument and a lone "-".
    if (arg.size() < 2 || arg[0] != '-') {
      error = "unexpected argument '" + arg + "' (see --help)";
      return false;
    }
    std::string value;
    bool hasValue = false;
    auto eq = arg.find('=');
    // Only long options take the NAME=VALUE form; "-y=1" stays whole and is reported as unknown.
    // The first equals sign divides, so --shot=12.5=a.png passes "12.5=a.png" to its handler.
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    auto it = rules.find(arg);
    if (it == rules.end()) {
      // Quotes argv[i] because `arg` may have lost its value by now.
      error = "unknown option '" + std::string(argv[i]) + "' (see --help)";
      return false;
    }
    const OptionRule& rule = it->second;
    if (rule.takesValue && !hasValue) {
      if (i + 1 >= argc) {
        error = "option '" + arg + "' needs a value: " + rule.allowed;
        return false;
      }
      // The next argument is taken whatever it begins with, which lets "--volume -6" work.
      // Advancing i keeps the loop from reading it as an option.
      value = argv[++i];
    } else if (!rule.takesValue && hasValue) {
      error = "option '" + arg + "' takes no value";
      return false;
    }
    if (!rule.handle(value)) {
      error = "bad value '" + value + "' for " + arg + ": " + rule.allowed;
      return false;
    }
  }
  // The checks from here on wait until the whole line is read, so the order of the options does
  // not matter.
  o.scale = static_cast<int>(scale);
  o.machine.gusPresent = !noGus;
  o.machine.xmsPresent = !noXms;
  if (o.machine.xms.largestKb > o.machine.xms.totalKb) {
    error = "--xms-largest-kb cannot exceed --xms-kb";
    return false;
  }
  if (!o.dataDir.empty() && !o.assetsDir.empty()) {
    error = "--data and --assets cannot be given together";
    return false;
  }
  if (o.watch && o.assetsDir.empty()) {
    error = "--watch needs --assets DIR, the sources it watches";
    return false;
  }
  // --shot is not among the options refused with --watch.
  if (o.watch && (o.headless || !o.record.empty() || !o.framesDir.empty())) {
    error = "--watch is the window's: it takes no --headless, --record or --frames";
    return false;
  }
  if (o.noVideo && !o.headless) {
    error = "--no-video needs --headless";
    return false;
  }
  // Without the scan-out there is no picture to write.
  if (o.noVideo && (!o.shots.empty() || !o.framesDir.empty())) {
    // With both kinds of picture asked for, the message names --shot.
    error = std::string("--no-video leaves no picture for ") + (o.shots.empty() ? "--frames" : "--shot");
    return false;
  }
  if (o.durationSeconds && (o.endSeconds || !o.endScene.empty())) {
    error = "--end and --duration cannot be given together";
    return false;
  }
  // Compares numbers only: a start given as a scene has no time yet and skips the test. Equal
  // times are refused, so --start 10 --end 10 fails.
  if (o.endSeconds && o.startScene.empty() && *o.endSeconds <= o.startSeconds) {
    error = "--end must come after --start";
    return false;
  }
  // Without --record the kind is kNone, which passes.
  if (o.Recording() == RecordKind::kUnknown) {
    error = "--record needs a file ending in .wav, .mkv or .mp4 (in any case)";
    return false;
  }
  // A start equal to the limit is refused too. A start given as a scene counts as 0 here.
  if (o.startSeconds >= o.timeLimitSeconds) {
    error = "--start must come before the time limit (--time-limit, " + FormatSeconds(o.timeLimitSeconds) + ")";
    return false;
  }
  // Refuses --card-rate without any recording as well as with a video file.
  if (o.cardRate && o.Recording() != RecordKind::kWav) {
    error = "--card-rate needs --record FILE.wav";
    return false;
  }
  return true;
}

}  // namespace host
