// Placeholders for the text scenes until they are built: both return at once.
#include "textscenes/TextScenes.h"

void DrumScene() {}
void EndScroller() {}
void InitTextScenesModule() {}
