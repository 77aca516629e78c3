// The extended-memory driver. Its full model comes with the figure scene;
// until then the machine has no driver and the multiplex interrupt answers
// that none is installed.
#pragma once

#include "pc/Types.h"

namespace pc {

class Machine;

struct XmsSettings {
  uint32_t totalKb = 15360;
  uint32_t largestKb = 0;  // 0: the whole total is one free block
};

class XmsDriver {
 public:
  XmsDriver(Machine& machine, const XmsSettings& settings);
  // Interrupt 2Fh with AH = 43h; returns true when the driver answered.
  bool Multiplex(Regs& r);

 private:
  Machine& machine_;
  XmsSettings settings_;
};

}  // namespace pc
