/*
 * Turns each line of the settings file into the option of the same name and lets ParseOptions
 * check and store it, so file and command line share one set of rules. ApplyConfig finds the file,
 * has ReadConfig fill fresh options from it and then parses the command line over them. A bad line
 * is an error that ends the reading; a file that cannot be read only gives a warning.
 */
#include "host/Config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>
#include <vector>

#include "media/HostReason.h"
#include "media/Printable.h"

namespace host {

namespace {

// A setting added here also needs its name in kSettingNames, a place in kFlags if it takes no
// value, and an option of that name in ParseOptions.
const std::set<std::string> kSettings = {"fullscreen",   "scale", "window",      "scaling",    "volume",
                                         "audio-device", "speed", "shot-aspect", "quit-at-end"};
const char kSettingNames[] =
    "fullscreen, scale, window, scaling, volume, audio-device, speed, shot-aspect, quit-at-end";
// The settings that take no value (or yes or no).
const std::set<std::string> kFlags = {"fullscreen", "quit-at-end"};

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// A file of settings is a few lines: anything much longer is no such file.
constexpr size_t kLongestFile = 64 * 1024;

// The file's text without a byte-order mark: empty for a missing file;
// false with the reason when it cannot be read or is not text.
bool ReadText(const std::string& path, std::string& text, std::string& why) {
  // Not held up by a pipe in its place.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    why = "cannot read " + media::Printable(path) + ": " + media::HostReason(errno);
    return false;
  }
  struct stat st {};
  // Opening a folder for reading succeeds, so it is turned into an error here.
  int error = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (error == 0 && !S_ISREG(st.st_mode)) {
    why = "cannot read " + media::Printable(path) + ": it is not a plain file";
    ::close(fd);
    return false;
  }
  char buffer[4096];
  // Reading stops at the first block past the limit, so a huge file is refused after little more
  // than 64 KB.
  while (error == 0 && text.size() <= kLongestFile) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (error != 0) {
    why = "cannot read " + media::Printable(path) + ": " + media::HostReason(error);
    return false;
  }
  if (text.size() > kLongestFile) {
    why = media::Printable(path) + " is not a settings file: it is longer than 64 KB";
    return false;
  }
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  if (!media::IsText(text)) {
    why = media::Printable(path) + " is not a settings file: it is not text";
    return false;
  }
  return true;
}

}  // namespace

std::string ConfigPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative path is passed over, as the XDG base directory rules ask.
  if (xdg != nullptr && *xdg == '/') return std::string(xdg) + "/tanzhaus/tanzhaus.conf";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.config/tanzhaus/tanzhaus.conf";
  return {};
}

bool ReadConfig(const std::string& path, Options& o, std::string& error, std::string* warning) {
  if (path.empty()) return true;
  std::string text, unread;
  if (!ReadText(path, text, unread)) {
    if (warning != nullptr) *warning = unread + "; its settings are left out";
    return true;
  }
  std::istringstream file(text);
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    auto fail = [&](const std::string& why) {
      error = path + ":" + std::to_string(number) + ": " + why;
      return false;
    };
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    // Example: "volume = -6" splits at the first blank into "volume" and "= -6", and a later step
    // drops the equals sign; "volume=-6" and "volume -6" give the same pair.
    size_t split = line.find_first_of("= \t");
    std::string name = Trim(line.substr(0, split));
    std::string value = split == std::string::npos ? "" : Trim(line.substr(split));
    if (!value.empty() && value[0] == '=') value = Trim(value.substr(1));
    if (kSettings.count(name) == 0)
      return fail("'" + name + "' is not a setting of this file (" + kSettingNames + ")");
    std::vector<std::string> args = {"tanzhaus", "--" + name};
    if (kFlags.count(name) != 0) {
      if (value == "no" || value == "false") continue;
      if (!value.empty() && value != "yes" && value != "true")
        return fail(name + " takes no value, or yes or no");
    } else {
      if (value.empty()) return fail(name + " needs a value");
      args.push_back(value);
    }
    // The pointers lead into the strings of args, which must not change from here on. ParseOptions
    // runs once a line on the same options, so it must leave the fields it is not asked about
    // alone.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    std::string why;
    if (!ParseOptions(static_cast<int>(argv.size()), argv.data(), o, why)) return fail(why);
  }
  return true;
}

bool ApplyConfig(int argc, char** argv, Options& options, std::string& error, std::string* warning) {
  const Options& o = options;
  if (o.headless || !o.record.empty() || o.listScenes || o.listAudioDevices || o.help || o.version)
    return true;
  Options merged;
  // The command line is parsed a second time so that it overrides the file; options, from the
  // first parse, still tells what it asked for itself.
  if (!ReadConfig(ConfigPath(), merged, error, warning) || !ParseOptions(argc, argv, merged, error)) return false;
  // A window size asked for on the command line is a window of that size,
  // not full screen.
  if ((o.windowWidth != 0 || o.scale != 0) && !o.fullscreen) merged.fullscreen = false;
  if (o.scale != 0 && o.windowWidth == 0) merged.windowWidth = merged.windowHeight = 0;
  // Comes last, since o refers to options; a failure above leaves them as they were.
  options = merged;
  return true;
}

}  // namespace host
