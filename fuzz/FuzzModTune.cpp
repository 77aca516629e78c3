// The tune loader and the player on hostile files: the loader reads sizes,
// counts and offsets from the file, the sequencer indexes patterns and
// samples with the file's bytes, and the card plays whatever addresses
// result. Everything must stay in bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "music/Music.h"
#include "pc/Machine.h"
#include "pc/Program.h"
#include "show/ShowSequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One machine for all inputs: each run is a fresh program on it.
  static auto files = std::make_shared<fuzz::Files>();
  static fuzz::Machine m(files, /*heard=*/true);
  files->Set("fuzz.mod", data, size);
  m.RunProgram([&] {
    InitShowModules();
    GusDetect();
    GusStart();
    if (!LoadTune("fuzz.mod")) return;
    RestartSong();
    // Ticks with a little time between them, so that the card mixes too.
    for (int i = 0; i < 400; ++i) {
      MusicTick();
      m.Delay(pc::kPicosPerSecond / 500);
    }
    MusicShutdown();
  });
  return 0;
}
