// The settings a viewer keeps: $XDG_CONFIG_HOME/tanzhaus/tanzhaus.conf (or
// ~/.config/tanzhaus/tanzhaus.conf), a setting a line under its option's
// name, '#' to the end of a line a comment:
//
//   scaling = integer
//   volume = -6
//   fullscreen
//
// Only the window's settings belong there; the command line wins.
#pragma once

#include <string>

#include "host/Options.h"

namespace host {

// Where the file is; empty when neither XDG_CONFIG_HOME nor HOME says.
std::string ConfigPath();

// Reads the settings of the file at `path` into `o`; a missing file is
// none. False with a one-line reason naming the file and the line. A file
// that cannot be read or is not text (a UTF-8 byte-order mark is fine) is
// left out, with a one-line `warning` that says why.
bool ReadConfig(const std::string& path, Options& o, std::string& error, std::string* warning = nullptr);

// When the command line `argv` (parsed into `options`) plays the show in the
// window: the file's settings, with the command line's over them.
bool ApplyConfig(int argc, char** argv, Options& options, std::string& error, std::string* warning = nullptr);

}  // namespace host
