// The picture scenes: 16-colour pictures, the palette fades, the intro with
// its unchained picture and the fire.
#pragma once

#include <string>

// Reads "data\" + name + ".PDT" into the planar screen and its 16 colours
// into TargetPalette entries 0..15. A missing picture is skipped silently.
void LoadPicture(const std::string& name);

// The fade procedures of 64 steps, one palette upload and retrace per step.
void FadeInOutBlack();
void FadeInDissolve();
void BlendInDissolve();
void FadeOutBlack();
// One step of entries 1..15 towards TargetPalette.
void StepToTarget15();

// The whole intro; returns with the timer restored and the screen black.
void IntroScene();

// The picture loader's state at program start (its video segment A000h).
void InitPicturesModule();
