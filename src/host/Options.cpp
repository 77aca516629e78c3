#include "host/Options.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

namespace host {

namespace {

bool ParseUnsigned(const std::string& s, uint32_t& out, int base = 10) {
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = b + s.size();
  if (base == 16 && s.size() > 2 && (s[0] == '0') && (s[1] == 'x' || s[1] == 'X')) b += 2;
  if (base == 16 && (e[-1] == 'h' || e[-1] == 'H')) --e;
  auto [p, ec] = std::from_chars(b, e, out, base);
  return ec == std::errc() && p == e;
}

bool ParseSeconds(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && out >= 0;
}

bool ParseSize(const std::string& v, unsigned& w, unsigned& h) {
  char extra;
  return std::sscanf(v.c_str(), "%ux%u%c", &w, &h, &extra) == 2;
}

bool ParseTimeOfDay(const std::string& s, int32_t& out) {
  unsigned h = 0, m = 0, sec = 0;
  char extra;
  if (std::sscanf(s.c_str(), "%u:%u:%u%c", &h, &m, &sec, &extra) != 3) return false;
  if (h > 23 || m > 59 || sec > 59) return false;
  out = static_cast<int32_t>(h * 3600 + m * 60 + sec);
  return true;
}

}  // namespace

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

std::string HelpText() {
  return R"(Usage: tanzhaus [OPTION]...
Plays Tanzhaus, a demo by Molvik, on a small emulated DOS PC with a VGA and a
Gravis UltraSound: in a window with sound, headless, or into a file.

Watching and recording:
      --headless             no window and no sound device; as fast as possible
      --record FILE          render the show offline into FILE (.wav sound only,
                             48 kHz; .mkv or .mp4 video with sound)
      --card-rate            with --record FILE.wav: the card's own stream at its
                             own rate (41,160 Hz), sample for sample, not resampled
      --size WxH             picture size of a video recording (default 1280x960)
      --start T              play or record from T on: seconds of show time, or
                             a scene's name (--start drum)
      --end T                stop at T: seconds, or the start of a scene
      --duration SECONDS     stop that long after the start
      --list-scenes          print the show's scenes with their start times
      --no-video             with --headless: skip the scan-out of frames
      --frames DIR           also write every frame shown as PNG into DIR, the
                             closing screen last
      --shot T=FILE          also write the frame shown at T seconds as PNG
                             (repeatable; at or after the end: the closing
                             screen)
      --trace FILE           write the show's events with their times to FILE
      --time-limit SECONDS   stop a show that runs longer (default 1200)

The window:
      --scale N              window size N times 320x240 at start
      --window WxH           window size in pixels at start
      --fullscreen           start in full screen
      --scaling MODE         sharp (the default), integer (whole multiples of
                             the pixels, black bars) or smooth
      --volume DB            the sound's volume, -60 to 0 dB (default 0)
      --audio-device NAME    play the sound on NAME (see --list-audio-devices)
      --list-audio-devices   print the names of the sound devices
  Keys: Space pause, Left/Right 5 s back/on (with Shift 30 s), Page Up/Down
  the scenes, Home the start, + and - the volume, M mute, Tab the overlay,
  F11 or Alt+Enter full screen, F12 save the picture, Escape or Q quit.
  The window's settings can be kept in $XDG_CONFIG_HOME/tanzhaus/tanzhaus.conf
  (~/.config/tanzhaus/tanzhaus.conf), one a line: scaling = integer.

Data:
      --data DIR             DIR is the DOS current directory: the show's files
                             and its data\ subdirectory, names in any case
                             (default: the built-in data set)

The machine:
      --time-of-day HH:MM:SS the DOS clock at power-on (default: the host's clock)
      --heap-kb N            DOS heap for the show's buffers (default 512, at most 528)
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

      --help                 show this help and exit
      --version              show the version and exit

Exit status: the show's own (0 at its end or at --end, 1 after a start-up
failure screen, the runtime error number after a fatal error), 64 for a bad
command line or configuration file, 70 when the host cannot do what was asked.
)";
}

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  using Handler = std::function<bool(const std::string&)>;
  struct OptionRule {
    bool takesValue;
    Handler handle;
  };
  auto flag = [](bool& b) { return OptionRule{false, [&b](const std::string&) { return b = true; }}; };
  // A whole number min..max.
  auto within = [](uint32_t& target, uint32_t min, uint32_t max) {
    return OptionRule{true, [&target, min, max](const std::string& v) {
                  uint32_t n;
                  if (!ParseUnsigned(v, n) || n < min || n > max) return false;
                  target = n;
                  return true;
                }};
  };
  bool noGus = false, noXms = false;
  std::map<std::string, OptionRule> rules = {
      {"--help", flag(o.help)},
      {"--version", flag(o.version)},
      {"--headless", flag(o.headless)},
      {"--no-video", flag(o.noVideo)},
      {"--fullscreen", flag(o.fullscreen)},
      {"--card-rate", flag(o.cardRate)},
      {"--no-gus", flag(noGus)},
      {"--no-xms", flag(noXms)},
      {"--data", {true, [&](const std::string& v) { return !(o.dataDir = v).empty(); }}},
      {"--frames", {true, [&](const std::string& v) { return !(o.framesDir = v).empty(); }}},
      {"--trace", {true, [&](const std::string& v) { return !(o.traceFile = v).empty(); }}},
      {"--record", {true, [&](const std::string& v) { return !(o.record = v).empty(); }}},
      {"--shot",
       {true,
        [&](const std::string& v) {
          auto eq = v.find('=');
          Shot s;
          if (eq == std::string::npos || !ParseSeconds(v.substr(0, eq), s.seconds)) return false;
          s.file = v.substr(eq + 1);
          if (s.file.empty()) return false;
          o.shots.push_back(s);
          return true;
        }}},
      {"--time-of-day",
       {true,
        [&](const std::string& v) {
          int32_t t;
          if (!ParseTimeOfDay(v, t)) return false;
          o.timeOfDay = t;
          return true;
        }}},
      {"--size",
       {true,
        [&](const std::string& v) {
          unsigned w, h;
          if (!ParseSize(v, w, h)) return false;
          if (w < 16 || h < 16 || w > 7680 || h > 4320 || (w % 2) || (h % 2)) return false;
          o.recordWidth = static_cast<int>(w);
          o.recordHeight = static_cast<int>(h);
          return true;
        }}},
      {"--scale",
       {true,
        [&](const std::string& v) {
          uint32_t n;
          if (!ParseUnsigned(v, n) || n < 1 || n > 16) return false;
          o.scale = static_cast<int>(n);
          return true;
        }}},
      {"--start",
       {true,
        [&](const std::string& v) {
          // Not a number: a scene's name, found once the show's scenes are known.
          if (ParseSeconds(v, o.startSeconds)) return true;
          o.startSeconds = 0;
          return !(o.startScene = v).empty();
        }}},
      {"--end",
       {true,
        [&](const std::string& v) {
          double s;
          if (!ParseSeconds(v, s)) return !(o.endScene = v).empty();
          o.endSeconds = s;
          return true;
        }}},
      {"--duration",
       {true,
        [&](const std::string& v) {
          double s;
          if (!ParseSeconds(v, s) || s <= 0) return false;
          o.durationSeconds = s;
          return true;
        }}},
      {"--list-scenes", flag(o.listScenes)},
      {"--window",
       {true,
        [&](const std::string& v) {
          unsigned w, h;
          if (!ParseSize(v, w, h) || w < 64 || h < 48 || w > 16384 || h > 16384) return false;
          o.windowWidth = static_cast<int>(w);
          o.windowHeight = static_cast<int>(h);
          return true;
        }}},
      {"--scaling",
       {true,
        [&](const std::string& v) {
          static const std::map<std::string, Scaling> kinds = {
              {"sharp", Scaling::kSharp}, {"integer", Scaling::kInteger}, {"smooth", Scaling::kSmooth}};
          auto it = kinds.find(v);
          if (it == kinds.end()) return false;
          o.scaling = it->second;
          return true;
        }}},
      {"--volume",
       {true,
        [&](const std::string& v) {
          char* end = nullptr;
          double db = std::strtod(v.c_str(), &end);
          if (v.empty() || end != v.c_str() + v.size() || !(db >= kMinVolumeDb && db <= kMaxVolumeDb))
            return false;
          o.volumeDb = db;
          return true;
        }}},
      {"--audio-device", {true, [&](const std::string& v) { return !(o.audioDevice = v).empty(); }}},
      {"--list-audio-devices", flag(o.listAudioDevices)},
      {"--time-limit",
       {true,
        [&](const std::string& v) {
          return ParseSeconds(v, o.timeLimitSeconds) && o.timeLimitSeconds > 0;
        }}},
      {"--heap-kb", within(o.machine.heapKb, 0, pc::DosKernel::MaxHeapKb())},
      {"--disk-kbps", within(o.machine.diskKbps, 1, 1000000)},
      {"--video-kbps", within(o.machine.videoKbps, pc::kSlowestVideoKbps, 1000000)},
      {"--port-ns", within(o.machine.portNs, 0, pc::kSlowestPortNs)},
      {"--instant-bus", flag(o.machine.instantBus)},
      {"--gus-port",
       {true,
        [&](const std::string& v) {
          uint32_t n;
          if (!ParseUnsigned(v, n, 16) || n > 0xFEF0) return false;
          o.machine.gus.basePort = static_cast<uint16_t>(n);
          return true;
        }}},
      {"--xms-kb", within(o.machine.xms.totalKb, 0, 65535)},
      {"--xms-largest-kb", within(o.machine.xms.largestKb, 0, 65535)},
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    auto eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    auto it = rules.find(arg);
    if (it == rules.end()) {
      error = "unknown option '" + std::string(argv[i]) + "' (see --help)";
      return false;
    }
    if (it->second.takesValue && !hasValue) {
      if (i + 1 >= argc) {
        error = "option '" + arg + "' needs a value";
        return false;
      }
      value = argv[++i];
    } else if (!it->second.takesValue && hasValue) {
      error = "option '" + arg + "' takes no value";
      return false;
    }
    if (!it->second.handle(value)) {
      error = "bad value '" + value + "' for option '" + arg + "'";
      return false;
    }
  }
  o.machine.gusPresent = !noGus;
  o.machine.xmsPresent = !noXms;
  if (o.machine.xms.largestKb > o.machine.xms.totalKb) {
    error = "--xms-largest-kb cannot exceed --xms-kb";
    return false;
  }
  if (o.noVideo && !o.headless) {
    error = "--no-video needs --headless";
    return false;
  }
  if (o.durationSeconds && (o.endSeconds || !o.endScene.empty())) {
    error = "--end and --duration cannot be given together";
    return false;
  }
  if (o.endSeconds && o.startScene.empty() && *o.endSeconds <= o.startSeconds) {
    error = "--end must come after --start";
    return false;
  }
  if (o.Recording() == RecordKind::kUnknown) {
    error = "--record needs a file ending in .wav, .mkv or .mp4";
    return false;
  }
  if (o.cardRate && o.Recording() != RecordKind::kWav) {
    error = "--card-rate needs --record FILE.wav";
    return false;
  }
  return true;
}

}  // namespace host
