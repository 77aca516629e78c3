#include "ModBuild.h"

#include <fstream>

#include "Tool.h"
#include "recipe/TuneText.h"

namespace tool {
int ModBuildCommand(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("mod build takes SRC OUT.mod");
  std::vector<uint8_t> bytes;
  std::string error;
  if (!recipe::BuildModFromFile(args[0], bytes, error)) return Fail(error);
  std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return Fail("cannot write " + args[1]);
  return 0;
}
}  // namespace tool
