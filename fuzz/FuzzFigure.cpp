// The figure's files ("orgman", "anifi" and the ten maps) meet whatever
// bytes a data directory holds, and the renderer draws a frame of them.
// Input: the base pose (2,172 bytes), one step record (2,172 bytes) that
// every keyframe repeats, a tick count, ten map lengths, then the texels.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "figure/Figure.h"
#include "machine/ExtendedMemory.h"
#include "machine/Shared.h"
#include "pc/Machine.h"
#include "pc/Program.h"
#include "show/TimerTick.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size, at = 0;
  std::vector<uint8_t> Take(size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n && at < size; ++i) out.push_back(data[at++]);
    return out;
  }
  uint16_t Word() {
    std::vector<uint8_t> b = Take(2);
    return static_cast<uint16_t>((b.size() > 0 ? b[0] : 0) | (b.size() > 1 ? b[1] << 8 : 0));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  auto files = std::make_shared<pc::MemoryFiles>();
  files->Add("orgman", in.Take(StepRecordBytes));
  std::vector<uint8_t> record = in.Take(StepRecordBytes);
  std::vector<uint8_t> anifi;
  for (int k = 0; k < KeyframeRecords; ++k) anifi.insert(anifi.end(), record.begin(), record.end());
  files->Add("anifi", anifi);
  uint16_t ticks = in.Word() % 512;
  const char* names[] = {"blau", "blau2", "hand1", "kexoblau", "cord", "face1", "seite1", "seite2", "hinten1", "haar"};
  uint16_t lengths[10];
  for (uint16_t& n : lengths) n = in.Word();
  std::vector<uint8_t> texels = in.Take(size);
  for (int t = 0; t < 10; ++t) {
    std::vector<uint8_t> map(lengths[t]);
    for (size_t i = 0; i < map.size(); ++i) map[i] = texels.empty() ? 0 : texels[i % texels.size()];
    files->Add(std::string("data\\") + names[t] + ".txm", std::move(map));
  }

  pc::Machine machine(pc::MachineSettings{}, files);
  machine.RunProgram([&] {
    InitSharedData();
    InitExtendedMemoryModule();
    InitFigureModule();
    InitTimerModule();
    // As in the show, a faulting division yields 0 and the frame goes on.
    pc::SetIntVec(0x00, DivideErrorHandlerAddress);
    if (SetUpStillFrames()) RenderStillFrame(ticks);
  });
  return 0;
}
