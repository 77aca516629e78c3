// The text scenes: the end scroller with the font and the text cursor, and
// the drum scene.
#pragma once

void DrumScene();
void EndScroller();

void InitTextScenesModule();
