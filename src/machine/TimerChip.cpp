/*
 * Sets the timer's rate and acknowledges interrupts by writing to the chips' ports.
 */
#include "machine/TimerChip.h"

#include "pc/Program.h"

void ProgramTimer(uint16_t divisor) {
  // The mode byte must come first: it makes the chip expect the low byte, then the high byte.
  pc::Out8(kTimerControl, kTimerMode);
  pc::Out8(kTimerChannel0, static_cast<uint8_t>(divisor & 0xFF));
  pc::Out8(kTimerChannel0, static_cast<uint8_t>(divisor >> 8));
}

void EndOfInterrupt() { pc::Out8(kPicCommand, kEndOfInterrupt); }
