// The picture scenes: 16-colour pictures, the palette fades, the intro with
// its unchained picture and the fire.
//
//   Pictures.cpp  the PDT reader, the fade steps and fades, the module's state
//   Intro.cpp     the intro, the unchained mode, the PLM reader, the fire
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "machine/Shared.h"

// ---- 16-colour pictures (Pictures.cpp)

// The colours of the last picture read, 16 entries of 6-bit levels. Black
// until the first picture has been read.
extern std::array<uint8_t, 48> PicturePalette;
// The segment the picture reader decodes into.
extern uint16_t PictureSegment;

// Reads "data\" + name + ".PDT" into the planar screen and its 16 colours
// into TargetPalette entries 0..15. A missing picture is skipped silently.
void LoadPicture(const std::string& name);
// Decodes a PDT file into video memory plane line by plane line and its
// colours into PicturePalette; returns at once if the file cannot be opened.
// Leaves the map mask at 0Fh.
void ReadPdt(const std::string& fileName);

// One fade step: each component moves by at most one level.
void StepUp16();        // entries 0..15: +1 where it differs from TargetPalette
void StepUp256();       // entries 0..255, as StepUp16
void StepDown16();      // entries 0..15: -1 where it differs from TargetPalette
void StepDown256();     // entries 0..255, as StepDown16
void StepToColour0();   // entries 1..15 towards ScreenPalette entry 0
void StepToTarget15();  // entries 1..15 towards TargetPalette

// The fade procedures of 64 steps, one palette upload and retrace per step,
// around a wait for the music's next cue.
void FadeInOutBlack();
void FadeInDissolve();
void BlendInDissolve();
void FadeOutBlack();

// ---- the intro (Intro.cpp)

// The PLM palette with the fire colours over entries 0..79, as the DAC shows
// it after the fire; the intro's closing fade starts from it.
extern Palette FirePalette;

// The whole intro; returns with the timer restored and the screen black.
void IntroScene();
// 320×200 with 256 colours, unchained, with all four planes cleared.
void EnterUnchainedMode();
// Loads a PLM file plane by plane into the unchained screen and its 256
// colours into TargetPalette. Missing or short files are fatal.
void ReadPlm(const std::string& fileName);
// Builds and shows the fire colours and runs the fire's 360 passes.
void FireEffect();
// Its steps: the fire's colours into DAC entries 0..79 (with all four planes
// enabled for writing), then the pairs of passes, one a field.
constexpr uint16_t FirePassPairs = 180;
void ShowFireColours();
void FirePassPair(uint16_t pair);
// The fire's colours, entries 0..79 as 6-bit levels: black through green,
// red and yellow to white. The picture recipe draws the title with them.
constexpr uint8_t FireColourCount = 80;
using FireColourLevels = std::array<uint8_t, 3 * FireColourCount>;
FireColourLevels FireColours();
// Entries 0..79 of FirePalette: the fire's colours.
void ComputeFireColours();
// One pass of the fire over rows 1..rows of field 0 (planes 0 and 2) or 1
// (planes 1 and 3), after the wait for the next retrace.
void FirePass(uint8_t field, uint16_t rows);

// The picture subsystem's state at program start.
void InitPicturesModule();
