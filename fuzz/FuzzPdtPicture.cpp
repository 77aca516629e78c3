// The 16-colour picture reader on hostile files: it decodes straight into
// video memory, so every byte of a run must stay inside the planes.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "machine/DisplayServices.h"
#include "pc/Machine.h"
#include "pc/Program.h"
#include "pictures/Pictures.h"
#include "show/ShowSequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint16_t kModes[] = {0x12, 0x0E, 0x10};
  // One machine for all inputs: each run is a fresh program on it.
  static auto files = std::make_shared<fuzz::Files>();
  static fuzz::Machine m(files);
  files->Set("data\\fuzz.pdt", data, size);
  m.RunProgram([&] {
    InitShowModules();
    SetPlanarMode(kModes[size % 3]);
    LoadPicture("fuzz");
  });
  return 0;
}
