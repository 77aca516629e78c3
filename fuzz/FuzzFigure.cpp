// The figure's files ("orgman", "anifi" and the ten maps) meet whatever
// bytes a data directory holds, and the renderer draws a frame of them.
// Input: the base pose (2,172 bytes), one step record (2,172 bytes) that
// every keyframe repeats, a tick count, ten map lengths, then the texels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "figure/Figure.h"
#include "machine/ExtendedMemory.h"
#include "machine/Shared.h"
#include "pc/Dos.h"
#include "pc/Machine.h"
#include "pc/Program.h"
#include "show/TimerTick.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size, at = 0;
  // The next n bytes, or as many as are left.
  std::pair<const uint8_t*, size_t> Take(size_t n) {
    n = std::min(n, size - at);
    at += n;
    return {data + at - n, n};
  }
  uint16_t Word() {
    uint8_t b[2] = {};
    for (uint8_t& x : b)
      if (at < size) x = data[at++];
    return static_cast<uint16_t>(b[0] | b[1] << 8);
  }
};

// `file` as `n` bytes of `pattern` over and over (zeros without one).
void Repeat(std::vector<uint8_t>& file, size_t n, std::pair<const uint8_t*, size_t> pattern) {
  if (pattern.second == 0) return file.assign(n, 0);
  file.resize(n);
  for (size_t i = 0; i < n; i += pattern.second)
    std::memcpy(file.data() + i, pattern.first, std::min(pattern.second, n - i));
}

// The texture buffer's 64 KB less one: the maps' loader reads no further.
constexpr uint32_t kTextureRoom = 65535;
constexpr uint16_t kDrawnFaces = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One machine for all inputs: each run is a fresh program on it, with its
  // heap cleared, and gives its extended memory back.
  static auto files = std::make_shared<fuzz::Files>();
  static fuzz::Machine machine(files);
  Input in{data, size};
  auto pose = in.Take(StepRecordBytes);
  files->Set("orgman", pose.first, pose.second);
  auto record = in.Take(StepRecordBytes);
  Repeat(files->File("anifi"), size_t{KeyframeRecords} * record.second, record);
  // Every keyframe is the same record: after the first fetch (the 16th tick)
  // more ticks only repeat the steps already taken.
  uint16_t ticks = in.Word() % 17;
  const char* names[] = {"blau", "blau2", "hand1", "kexoblau", "cord", "face1", "seite1", "seite2", "hinten1", "haar"};
  uint16_t lengths[10];
  for (uint16_t& n : lengths) n = in.Word();
  auto texels = in.Take(size);
  // Each map as long as its length, the texels over and over, but cut where
  // the loader stops reading: at the room left in the texture buffer.
  uint32_t room = kTextureRoom;
  for (int t = 0; t < 10; ++t) {
    uint32_t n = std::min<uint32_t>(lengths[t], room);
    room -= n;
    Repeat(files->File(std::string("data\\") + names[t] + ".txm"), n, texels);
  }

  constexpr uint32_t kHeapStart = uint32_t{pc::DosKernel::kHeapSeg} * 16;
  machine.mem.Fill(kHeapStart, 0, 0xA0000 - kHeapStart);
  machine.RunProgram([&] {
    InitSharedData();
    InitExtendedMemoryModule();
    InitFigureModule();
    InitTimerModule();
    // As in the show, a faulting division yields 0 and the frame goes on.
    pc::SetIntVec(0x00, DivideErrorHandlerAddress);
    // The extended-memory block goes back also when a short file ends the
    // program with a runtime error.
    pc::AddExitProc([] {
      if (XmsHandle == 0) return;
      XmsRegs.dx = XmsHandle;
      XmsCall(0x0A, XmsRegs);
    });
    if (!SetUpStillFrames()) return;
    // The still frame, with at most the farthest kDrawnFaces faces filled:
    // a damaged pose's faces reach far off the screen, and the fillers walk
    // their edges a pixel at a time. Every kind of face and clip still comes
    // first in some pose.
    CollectStillFrame(ticks);
    DepthCount = std::min<uint16_t>(DepthCount, kDrawnFaces);
    DrawFaces();
  });
  return 0;
}
