// Placeholder for the intro until it is built: it only gives the timer back,
// as the intro does before its closing fade.
#include "pictures/Pictures.h"
#include "show/TimerTick.h"

void IntroScene() { RestoreTimer(); }
void InitPicturesModule() {}
