// tanzhaus: plays the show.
#include <cstdio>
#include <new>

#include "BuiltinDataSet.h"
#include "host/Config.h"
#include "host/Options.h"
#include "host/Show.h"

// The data set compiled into this program (generated at build time).
static int Main(int argc, char** argv) {
  host::Options options;
  std::string error;
  if (!host::ParseOptions(argc, argv, options, error) ||
      !host::ApplyConfig(argc, argv, options, error)) {
    std::fprintf(stderr, "tanzhaus: %s\n", error.c_str());
    return 64;
  }
  if (options.help) {
    std::fputs(host::HelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("tanzhaus %s\n", TANZHAUS_VERSION);
    return 0;
  }
  return host::RunCommand(options, BuiltinDataSet);
}

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("tanzhaus: out of memory\n", stderr);
    return 70;
  }
}
