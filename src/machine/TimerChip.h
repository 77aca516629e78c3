// The timer chip and the interrupt controller as the show uses them: the
// timer's vector, channel 0's rate, and the end of an interrupt.
#pragma once

#include <cstdint>

constexpr uint8_t kTimerVector = 0x08;
constexpr uint16_t kPicCommand = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;  // non-specific: the line in service
constexpr uint16_t kTimerChannel0 = 0x40;
constexpr uint16_t kTimerControl = 0x43;
// Channel 0, low byte then high byte, mode 3 (square wave), binary count.
constexpr uint8_t kTimerMode = 0x36;

// Channel 0 to `divisor` input clocks a tick (0 counts as 65536); the chip
// restarts the count at the mode byte.
void ProgramTimer(uint16_t divisor);
// Tells the interrupt controller that the handler is done.
void EndOfInterrupt();
