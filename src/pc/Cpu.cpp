/*
 * C++ routines stand in for the machine's code, each filed under a linear address. Hardware
 * interrupts, INT calls and far calls all find theirs through CodeAt, which throws where nothing
 * is registered. Sti delivers what is pending before it returns.
 */
#include "pc/Cpu.h"

#include <cstdio>

namespace pc {

void Cpu::Sti() {
  interruptsEnabled_ = true;
  ServiceInterrupts();
}

void Cpu::ServiceInterrupts() {
  while (interruptsEnabled_) {
    int v = pic_.Acknowledge();
    if (v < 0) return;
    DeliverInterrupt(static_cast<uint8_t>(v));
  }
}

Routine Cpu::CodeAt(FarPtr target, const char* transfer, int vector) const {
  // The linear key lets different segment:offset pairs of one address find the same routine.
  auto it = routines_.find(target.Linear());
  if (it != routines_.end()) return it->second;
  char how[32];
  if (vector >= 0) std::snprintf(how, sizeof how, "%s %02Xh leads", transfer, vector);
  else std::snprintf(how, sizeof how, "%s", transfer);
  char msg[96];
  std::snprintf(msg, sizeof msg, "%s to %04X:%04X, where there is no code", how, target.seg,
                target.off);
  throw MachineFault(msg);
}

void Cpu::DeliverInterrupt(uint8_t vector) {
  Routine routine = CodeAt(Vector(vector), "interrupt", vector);
  // The processor clears the interrupt flag on entry; IRET restores it.
  bool saved = interruptsEnabled_;
  // A handler that calls Sti can itself be interrupted, through a nested ServiceInterrupts.
  interruptsEnabled_ = false;
  Regs r;
  routine(r);
  interruptsEnabled_ = saved;
}

// Unlike DeliverInterrupt, this leaves the interrupt flag as it is.
void Cpu::Int(uint8_t n, Regs& r) { CodeAt(Vector(n), "INT", n)(r); }

void Cpu::FarCall(FarPtr target, Regs& r) { CodeAt(target, "far call", -1)(r); }

FarPtr Cpu::AddRoutine(uint16_t seg, Routine routine, std::string name) {
  uint16_t& next = nextRoutineOffset_[seg];
  FarPtr p{next, seg};
  // Sixteen bytes give neighbours separate paragraphs: the second routine of segment 1000h sits at
  // linear 10010h, which ForgetRoutines counts as paragraph 1001h.
  next = static_cast<uint16_t>(next + 16);
  routines_[p.Linear()] = std::move(routine);
  if (!name.empty()) routineNames_[p.Linear()] = std::move(name);
  return p;
}

const std::string* Cpu::FindRoutineName(FarPtr p) const {
  auto it = routineNames_.find(p.Linear());
  return it != routineNames_.end() ? &it->second : nullptr;
}

std::string Cpu::RoutineName(FarPtr p) const {
  if (const std::string* name = FindRoutineName(p)) return *name;
  char b[16];
  std::snprintf(b, sizeof b, "%04X:%04X", p.seg, p.off);
  return b;
}

void Cpu::ForgetRoutines(uint16_t firstSeg, uint16_t endSeg) {
  for (auto it = routines_.begin(); it != routines_.end();) {
    uint32_t paragraph = it->first >> 4;
    if (paragraph >= firstSeg && paragraph < endSeg)
      routineNames_.erase(it->first), it = routines_.erase(it);
    else
      ++it;
  }
  // Only firstSeg hands out offsets from 0 again; endSeg itself is outside the range.
  nextRoutineOffset_[firstSeg] = 0;
}

}  // namespace pc
