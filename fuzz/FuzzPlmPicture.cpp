// The unchained picture's load on hostile files: short files are fatal
// errors, longer ones are read plane by plane into video memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/Machine.h"
#include "pictures/Pictures.h"
#include "show/ShowSequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One machine for all inputs: each run is a fresh program on it.
  static auto files = std::make_shared<pc::MemoryFiles>();
  static pc::Machine m(pc::MachineSettings{}, files);
  files->Add("data\\fondrik.plm", std::vector<uint8_t>(data, data + size));
  int status = m.RunProgram([&] {
    InitShowModules();
    EnterUnchainedMode();
    ReadPlm("data\\fondrik.plm");
  });
  if (status != 0 && status != 100) __builtin_trap();  // short files: runtime error 100
  return 0;
}
