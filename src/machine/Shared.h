// What the show's subsystems share: the two palettes and the one-byte flags
// through which the timer interrupt and the scenes meet.
#pragma once

#include <array>
#include <cstdint>

// 256 colours of red, green, blue, each a 6-bit DAC level, 768 bytes.
using Palette = std::array<uint8_t, 768>;

// The colours the display services upload.
extern Palette ScreenPalette;
// The goal of the palette fades.
extern Palette TargetPalette;

// Set to 1 by the timer interrupt, cleared and polled by the scenes.
extern uint8_t TickFlag;     // a figure tick has stepped the pose
extern uint8_t CueFlag;      // a tune row carried a cue
extern uint8_t BeatFlag;     // a note started on the drum channel
extern uint8_t SongEndFlag;  // the tune asked for its end

// Puts the shared data into its state at program start.
void InitSharedData();
