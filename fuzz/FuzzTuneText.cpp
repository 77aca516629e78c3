// The text tune format and the instrument definitions on hostile text: the
// parsers, the MOD writer, and the player on what they produce.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "music/Music.h"
#include "pc/Machine.h"
#include "recipe/Instruments.h"
#include "recipe/TuneText.h"
#include "show/ShowSequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A tune text, then (after a NUL byte) an instrument definitions text.
  std::string all(reinterpret_cast<const char*>(data), size);
  size_t nul = all.find('\0');
  std::string tuneText = all.substr(0, nul);
  std::string instrumentText = nul == std::string::npos ? "" : all.substr(nul + 1);
  std::string error;
  std::map<std::string, recipe::InstrumentDef> instruments;
  recipe::ParseInstruments(instrumentText, "fuzz.ins", instruments, error);
  recipe::TuneText tune;
  if (!recipe::ParseTuneText(tuneText, "fuzz.tune", tune, error)) return 0;
  // Short stand-in samples for the used slots: the synthesiser is not the
  // point here, the tune's layout is.
  std::array<recipe::RenderedSample, 32> samples;
  for (int i = 1; i < 32; ++i)
    if (!tune.slots[i].instrument.empty()) samples[i].data.assign(64, static_cast<int8_t>(i));
  std::vector<uint8_t> mod;
  if (!recipe::WriteMod(tune, samples, mod, error)) return 0;
  static auto files = std::make_shared<fuzz::Files>();
  static fuzz::Machine m(files, /*heard=*/true);
  files->Set("fuzz.mod", mod.data(), mod.size());
  int status = m.RunProgram([&] {
    InitShowModules();
    GusDetect();
    GusStart();
    // What the builder writes, the player loads.
    if (!LoadTune("fuzz.mod")) __builtin_trap();
    RestartSong();
    for (int i = 0; i < 300; ++i) MusicTick();
    MusicShutdown();
  });
  if (status != 0) __builtin_trap();
  return 0;
}
