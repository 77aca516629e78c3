// tanzhaus: plays the show.
#include <cstdio>
#include <new>

#include "BuiltinDataSet.h"
#include "host/Config.h"
#include "host/Options.h"
#include "host/Show.h"
#include "media/Printable.h"

namespace {

// A message may hold what came from outside (a value, a line of the
// settings file): shown escaped, and cut when it is very long.
void Say(const char* what, const std::string& text) {
  std::fprintf(stderr, "tanzhaus: %s%s\n", what, media::Printable(text, 1024).c_str());
}

// The data set compiled into this program (generated at build time).
int Main(int argc, char** argv) {
  host::Options options;
  std::string error, warning;
  if (!host::ParseOptions(argc, argv, options, error) ||
      !host::ApplyConfig(argc, argv, options, error, &warning)) {
    Say("", error);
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
  if (!warning.empty()) Say("warning: ", warning);
  if (std::string idle = host::IdleOptionsWarning(options); !idle.empty()) Say("warning: ", idle);
  return host::RunCommand(options, BuiltinDataSet);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("tanzhaus: out of memory\n", stderr);
    return 70;
  }
}
