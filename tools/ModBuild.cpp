#include "ModBuild.h"

#include "Tool.h"

namespace tool {
int ModBuildCommand(const std::vector<std::string>&) {
  return Fail("mod build is not available in this build");
}
}  // namespace tool
