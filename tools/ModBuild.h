// `tanzhaus-tool mod build SRC OUT.mod`: a tune from the project's text
// pattern format. Part of the `mod` command group.
#pragma once

#include <string>
#include <vector>

namespace tool {
int ModBuildCommand(const std::vector<std::string>& args);
}  // namespace tool
