// The picture scenes: 16-colour pictures, the palette fades, the intro with
// its unchained picture and the fire.
#pragma once

// The whole intro; returns with the timer restored and the screen black.
void IntroScene();

// The picture loader's state at program start (its video segment A000h).
void InitPicturesModule();
