// The window's settings file, as a viewer may have written it: every line
// goes through the command line's own rules. The reader takes a path, so the
// input is written to a file of this process's own first.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/Config.h"
#include "host/Options.h"

namespace {

std::string configPath;

void RemoveConfigFile() { unlink(configPath.c_str()); }

const std::string& ConfigFile() {
  if (configPath.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz-config-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) std::abort();
    close(fd);
    configPath = name;
    std::atexit(RemoveConfigFile);
  }
  return configPath;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ConfigFile();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
  host::Options options;
  std::string error;
  // A refusal names the file and the line.
  if (!host::ReadConfig(path, options, error) && error.rfind(path + ":", 0) != 0) __builtin_trap();
  return 0;
}
