/*
 * Defines the shared palettes and flags and zeroes them together, leaving black colours and no
 * flag pending.
 */
#include "machine/Shared.h"

Palette ScreenPalette;
Palette TargetPalette;
uint8_t TickFlag;
uint8_t CueFlag;
uint8_t BeatFlag;
uint8_t SongEndFlag;

void InitSharedData() {
  ScreenPalette.fill(0);
  TargetPalette.fill(0);
  TickFlag = 0;
  CueFlag = 0;
  BeatFlag = 0;
  SongEndFlag = 0;
}
