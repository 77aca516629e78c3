// The console font reader meets whatever file it is given at build time.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vgafont/TextFont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size), font;
  if (vgafont::ParsePsfFont(file, font) && font.size() != 4096) __builtin_trap();
  return 0;
}
