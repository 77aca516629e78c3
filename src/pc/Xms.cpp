#include "pc/Xms.h"

namespace pc {

XmsDriver::XmsDriver(Machine& machine, const XmsSettings& settings)
    : machine_(machine), settings_(settings) {}

bool XmsDriver::Multiplex(Regs&) { return false; }

}  // namespace pc
