// Placeholders for the picture scenes until they are built: nothing is drawn
// and no fade takes time; the intro only gives the timer back, as the intro
// does before its closing fade.
#include "pictures/Pictures.h"
#include "show/TimerTick.h"

void LoadPicture(const std::string&) {}
void FadeInOutBlack() {}
void FadeInDissolve() {}
void BlendInDissolve() {}
void FadeOutBlack() {}
void StepToTarget15() {}
void IntroScene() { RestoreTimer(); }
void InitPicturesModule() {}
