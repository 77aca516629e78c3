// `tanzhaus-tool mod build SRC OUT.mod`: a tune from the project's text
// pattern format. Part of the `mod` command group.
#pragma once

#include "Tool.h"

namespace tool {
int ModBuildCommand(Args& args);
}  // namespace tool
