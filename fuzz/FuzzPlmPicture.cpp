// The unchained picture's load on hostile files: short files are fatal
// errors, longer ones are read plane by plane into video memory.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "pc/Machine.h"
#include "pictures/Pictures.h"
#include "show/ShowSequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One machine for all inputs: each run is a fresh program on it.
  static auto files = std::make_shared<fuzz::Files>();
  static fuzz::Machine m(files);
  // The unchained mode, set once: clearing the planes takes far longer than
  // the read, and nothing the read does changes the mode.
  static bool unchained = false;
  files->Set("data\\fondrik.plm", data, size);
  int status = m.RunProgram([&] {
    InitShowModules();
    if (!unchained) EnterUnchainedMode();
    unchained = true;
    ReadPlm("data\\fondrik.plm");
  });
  if (status != 0 && status != 100) __builtin_trap();  // short files: runtime error 100
  return 0;
}
