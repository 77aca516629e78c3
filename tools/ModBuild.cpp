#include "ModBuild.h"

#include "Tool.h"
#include "recipe/HostFile.h"
#include "recipe/TuneText.h"

namespace tool {
int ModBuildCommand(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("mod build takes SRC OUT.mod");
  std::vector<uint8_t> bytes;
  std::string error;
  if (!recipe::BuildModFromFile(args[0], bytes, error)) return Fail(error);
  if (!recipe::WriteHostFile(args[1], bytes, error)) return Fail(error);
  return 0;
}
}  // namespace tool
