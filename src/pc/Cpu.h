// The processor as a program meets it: the interrupt flag, the interrupt
// vector table at 0000:0000, and native code at real-mode addresses, which is
// what a software interrupt, a far call or a hardware interrupt runs.
#pragma once

#include <string>
#include <unordered_map>

#include "pc/Memory.h"
#include "pc/Pic.h"
#include "pc/Types.h"

namespace pc {

class Cpu {
 public:
  Cpu(Memory& mem, Pic& pic) : mem_(mem), pic_(pic) {}
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  // ---- the interrupt flag
  void Cli() { interruptsEnabled_ = false; }
  // Sets the flag and takes the hardware interrupts that are waiting.
  void Sti();
  bool InterruptsEnabled() const { return interruptsEnabled_; }
  // Takes the hardware interrupts the controller presents, while the flag
  // allows. A routine runs with the flag clear, so they never nest.
  void ServiceInterrupts();

  // ---- transfers of control
  // Software interrupt `n` through the vector table.
  void Int(uint8_t n, Regs& r);
  // A far call to native code at `target` (a driver's entry point).
  void FarCall(FarPtr target, Regs& r);
  // Raises the divide-error interrupt (vector 0) as a faulting division does.
  void DivideFault() { DeliverInterrupt(0); }

  // ---- the vector table
  FarPtr Vector(uint8_t n) { return FarPtr::FromPacked(mem_.Read32(uint32_t{n} * 4)); }
  void SetVector(uint8_t n, FarPtr p) { mem_.Write32(uint32_t{n} * 4, p.Packed()); }

  // ---- native code
  // Code at a fresh address in segment `seg`; the name is for traces.
  FarPtr AddRoutine(uint16_t seg, Routine routine, std::string name = {});
  // The name a routine was given, or its address as text.
  std::string RoutineName(FarPtr p) const;
  // The name a routine was given; null for an address without one.
  const std::string* FindRoutineName(FarPtr p) const;
  bool HasRoutine(FarPtr p) const { return routines_.count(p.Linear()) != 0; }
  // Forgets the code in paragraphs firstSeg..endSeg - 1 (a program image
  // that is gone); segment `firstSeg` hands out addresses from 0 again.
  void ForgetRoutines(uint16_t firstSeg, uint16_t endSeg);

 private:
  // The one lookup of code: a copy of the routine at `target`, which stays
  // callable whatever it changes; a MachineFault names the transfer that led
  // there (`vector` < 0 for a far call).
  Routine CodeAt(FarPtr target, const char* transfer, int vector) const;
  void DeliverInterrupt(uint8_t vector);

  Memory& mem_;
  Pic& pic_;
  bool interruptsEnabled_ = true;
  std::unordered_map<uint32_t, Routine> routines_;  // by linear address
  std::unordered_map<uint32_t, std::string> routineNames_;
  std::unordered_map<uint16_t, uint16_t> nextRoutineOffset_;  // by segment
};

}  // namespace pc
