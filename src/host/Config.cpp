#include "host/Config.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <vector>

namespace host {

namespace {

const std::set<std::string> kSettings = {"fullscreen", "scale",        "window",      "scaling",
                                         "volume",     "audio-device", "shot-aspect", "quit-at-end"};
const char kSettingNames[] =
    "fullscreen, scale, window, scaling, volume, audio-device, shot-aspect, quit-at-end";
// The settings that take no value (or yes or no).
const std::set<std::string> kFlags = {"fullscreen", "quit-at-end"};

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

}  // namespace

std::string ConfigPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg == '/') return std::string(xdg) + "/tanzhaus/tanzhaus.conf";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.config/tanzhaus/tanzhaus.conf";
  return {};
}

bool ReadConfig(const std::string& path, Options& o, std::string& error) {
  if (path.empty()) return true;
  std::ifstream file(path);
  if (!file) return true;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    auto fail = [&](const std::string& why) {
      error = path + ":" + std::to_string(number) + ": " + why;
      return false;
    };
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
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
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    std::string why;
    if (!ParseOptions(static_cast<int>(argv.size()), argv.data(), o, why)) return fail(why);
  }
  return true;
}

bool ApplyConfig(int argc, char** argv, Options& options, std::string& error) {
  const Options& o = options;
  if (o.headless || !o.record.empty() || o.listScenes || o.listAudioDevices || o.help || o.version)
    return true;
  Options merged;
  if (!ReadConfig(ConfigPath(), merged, error) || !ParseOptions(argc, argv, merged, error)) return false;
  // A window size asked for on the command line is a window of that size,
  // not full screen.
  if ((o.windowWidth != 0 || o.scale != 0) && !o.fullscreen) merged.fullscreen = false;
  if (o.scale != 0 && o.windowWidth == 0) merged.windowWidth = merged.windowHeight = 0;
  options = merged;
  return true;
}

}  // namespace host
