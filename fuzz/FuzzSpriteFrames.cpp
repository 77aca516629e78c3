// The drum scene's sprite frames on hostile files: three fixed-size reads
// into one heap buffer and the blit of the animation's five frames through
// the map mask.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "machine/DisplayServices.h"
#include "pc/Machine.h"
#include "show/ShowSequence.h"
#include "textscenes/TextScenes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto files = std::make_shared<fuzz::Files>();
  static fuzz::Machine m(files);
  // The input, split in three: one part per frame file.
  size_t third = size / 3;
  const char* names[] = {"data\\org1.txm", "data\\org2.txm", "data\\org3.txm"};
  for (size_t i = 0; i < 3; ++i) {
    size_t from = i * third, to = i == 2 ? size : from + third;
    files->Set(names[i], data + from, to - from);
  }
  int status = m.RunProgram([&] {
    InitShowModules();
    SetPlanarMode(0x10);
    LoadSpriteFrames();
    for (uint16_t offset : DrumFrameOffsets) DrawSpriteFrame(offset);
  });
  if (status != 0 && status != 100) __builtin_trap();  // short frames: runtime error 100
  return 0;
}
