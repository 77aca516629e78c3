// The instrument definitions on hostile text, each one the parser takes
// rendered by the synthesiser: a sample of even length whose loop lies
// inside it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "recipe/Instruments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::map<std::string, recipe::InstrumentDef> instruments;
  std::string error;
  if (!recipe::ParseInstruments(text, "fuzz.ins", instruments, error)) return 0;
  int rendered = 0;
  for (const auto& [name, def] : instruments) {
    if (++rendered > 4) break;
    recipe::RenderedSample sample;
    if (!recipe::RenderInstrument(def, sample, error)) continue;
    if (sample.data.size() % 2 != 0 || uint64_t{sample.loopStart} + sample.loopLength > sample.data.size())
      __builtin_trap();
  }
  return 0;
}
