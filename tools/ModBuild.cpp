/*
 * Builds a tune from text wholly in memory and writes it only once that succeeded, so a source
 * that does not parse leaves the output file untouched.
 */
#include "ModBuild.h"

#include "Tool.h"
#include "recipe/HostFile.h"
#include "recipe/TuneText.h"

namespace tool {
int ModBuildCommand(Args& args) {
  std::vector<std::string> files;
  if (!args.Files(files, 2)) return Usage(args);
  if (int status = MayWrite(files[1])) return status;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!recipe::BuildModFromFile(files[0], bytes, error)) return Fail(error);
  if (!recipe::WriteHostFile(files[1], bytes, error)) return Fail(error);
  return Wrote(files[1], "a tune of " + std::to_string(bytes.size()) + " bytes");
}
}  // namespace tool
