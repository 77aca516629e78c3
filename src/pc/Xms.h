// The extended-memory driver (XMS 3.0): found through the multiplex interrupt
// (2Fh, AX = 4300h answers AL = 80h; AX = 4310h gives the entry point in
// ES:BX) and called by a far call to that entry point with the function in
// AH. Free extended memory is a list of extents, so that a machine whose free
// memory is fragmented can be set up; allocated blocks are host buffers of the
// driver. Every call reports AX = 1 for success, or AX = 0 with the error code
// in BL, and a refused call changes nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pc/Clock.h"
#include "pc/Cpu.h"
#include "pc/Memory.h"
#include "pc/Types.h"

namespace pc {

struct XmsSettings {
  uint32_t totalKb = 15360;
  uint32_t largestKb = 0;  // 0: the whole total is one free block
};

class XmsDriver {
 public:
  // The driver's code lives in a segment of its own in the DOS area, below
  // the program.
  static constexpr uint16_t kDriverSeg = 0x0600;
  static constexpr uint16_t kHandleCount = 32;

  // The error codes of XMS 3.0 that this driver returns.
  enum Error : uint8_t {
    kNotImplemented = 0x80,
    kOutOfMemory = 0xA0,     // no free extent is large enough
    kOutOfHandles = 0xA1,
    kBadHandle = 0xA2,
    kBadSourceHandle = 0xA3,
    kBadSourceOffset = 0xA4,
    kBadDestHandle = 0xA5,
    kBadDestOffset = 0xA6,
    kBadLength = 0xA7,
  };

  // The entry point is a routine of `cpu`; moves reach conventional memory
  // through `mem`; `clock` dates the last move.
  XmsDriver(Cpu& cpu, Memory& mem, const Clock& clock, const XmsSettings& settings);
  // Interrupt 2Fh with AH = 43h; returns true when the driver answered.
  bool Multiplex(Regs& r);
  FarPtr Entry() const { return entry_; }
  // The driver's functions, as the entry point dispatches them.
  void Call(Regs& r);
  // After every call through the entry point: the registers it came with and
  // those it returns.
  std::function<void(const Regs& in, const Regs& out)> onCall;
  // A call in words, for the event trace ("xms 09h allocate 260 KB: handle 1").
  std::string DescribeCall(const Regs& in, const Regs& out) const;

  // For tests and tools: the free amounts in KB and a block's bytes (nullptr for
  // a handle that is not allocated).
  uint32_t FreeKb() const;
  uint32_t LargestFreeKb() const;
  const std::vector<uint8_t>* Block(uint16_t handle) const;
  // The last move asked for: its record as the driver read it, when, and the
  // error it was refused with (0 when it was made).
  struct MoveRecord {
    uint64_t count = 0;  // moves asked for since power-on; none yet at 0
    Time time = 0;
    uint32_t length = 0;
    uint16_t sourceHandle = 0;
    uint32_t sourceOffset = 0;
    uint16_t destHandle = 0;
    uint32_t destOffset = 0;
    uint8_t error = 0;
  };
  const MoveRecord& LastMove() const { return lastMove_; }

 private:
  // A stretch of extended memory, in KB from the start of extended memory.
  struct Extent {
    uint32_t startKb;
    uint32_t sizeKb;
  };
  struct Handle {
    bool used = false;
    Extent extent{};
    std::vector<uint8_t> bytes;
  };

  void Allocate(Regs& r);
  void Free(Regs& r);
  void Move(Regs& r);
  Handle* Find(uint16_t handle);

  Memory& mem_;
  const Clock& clock_;
  FarPtr entry_;
  std::vector<Extent> free_;  // sorted by start, never adjacent to each other
  std::vector<Handle> handles_;
  std::vector<uint8_t> scratch_;
  MoveRecord lastMove_;
};

}  // namespace pc
