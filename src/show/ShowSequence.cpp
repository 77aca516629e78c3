#include "show/ShowSequence.h"

#include "figure/Figure.h"
#include "machine/DisplayServices.h"
#include "machine/ExtendedMemory.h"
#include "machine/Shared.h"
#include "machine/VgaAdapter.h"
#include "music/Music.h"
#include "pc/Program.h"
#include "pictures/Pictures.h"
#include "show/ExitScreens.h"
#include "show/TimerTick.h"
#include "textscenes/TextScenes.h"

uint16_t StartTextMode;

const char* const kBanner =
    "         TANZHAUS - a Molvik production - music composed by Tove/Molvik         ";
const char* const kClosingLine = "Tanzhaus by Molvik is over now. Thanks for watching it!";

namespace {

constexpr uint8_t kLightGreen = 10, kBlue = 1, kBlack = 0, kWhite = 15;
constexpr uint16_t kBlockKb = 260;

}  // namespace

void InitShowModules() {
  InitSharedData();
  InitExtendedMemoryModule();
  InitMusicModule();
  InitFigureModule();
  InitPicturesModule();
  InitTextScenesModule();
  InitTimerModule();
  StartTextMode = 0;
}

void StartUp() {
  pc::Mark("scene start-up");
  pc::ClrScr();
  pc::TextColor(kLightGreen);
  pc::TextBackground(kBlue);
  pc::WriteLn(kBanner);
  pc::TextBackground(kBlack);
  pc::TextColor(kWhite);
  if (GusDetect() != 0) NoGusScreen();
  pc::WriteLn("GUS found.");
  GusStart();
  pc::WriteLn("GUS is now operating.");
  pc::WriteLn("MOD will be loaded.");
  if (!LoadTune("indian.mod")) NoTuneScreen();
  pc::WriteLn("MOD has been loaded into GUS.");
  if (!XmsDetect()) NoXmsScreen();
  pc::WriteLn("XMS-Handler found.");
  XmsCall(0x08, XmsRegs);
  XmsFreeKb = XmsRegs.dx;
  if (XmsFreeKb < kBlockKb) LowXmsScreen();
  XmsRegs.dx = kBlockKb;
  XmsCall(0x09, XmsRegs);
  // A refused allocation would leave handle 0, and the keyframe moves would
  // then write into conventional memory: stop here instead.
  if (XmsRegs.ax != 1) NoXmsBlockScreen();
  XmsHandle = XmsRegs.dx;
  pc::WriteLn("Memory allocated.");
  pc::WriteLn("Animation data will be loaded.");
  LoadKeyframes();
  pc::WriteLn("Animation is loaded.");
  LoadBasePose();
}

void CloseFigurePart() {
  pc::TextMode(StartTextMode);
  pc::FreeMem(ScreenBufferBlock, 65535);
  pc::FreeMem(TextureBufferBlock, 65535);
  pc::WriteLn("Show is finished.");
}

void TanzhausMain() {
  // 1. Module initialisation.
  InitShowModules();
  // 2. The show's own divide-error handler.
  SavedDivideVector = pc::GetIntVec(0x00);
  pc::SetIntVec(0x00, DivideErrorHandlerAddress);
  // 3., 4. Start-up, then the first tune from its beginning.
  StartUp();
  InstallMusicTimer();
  // 5. The intro; it gives the timer back before its last fade.
  pc::Mark("scene intro");
  IntroScene();
  // 6. The figure scene's set-up.
  pc::Mark("scene figure");
  pc::Randomize();
  BuildFigurePalette();
  LoadTune("fondrik.mod");
  SetUpFigureScene();
  // 7., 8. The figure scene and its eight trail-fade copies.
  RunFigureScene();
  for (int i = 0; i < 8; ++i) PresentTrail();
  // 9. The tune plays on from the music handler, at the rate in force.
  pc::SetIntVec(0x08, MusicTimerHandlerAddress);
  // 10. The extended-memory block is no longer needed.
  XmsRegs.dx = XmsHandle;
  XmsCall(0x0A, XmsRegs);
  XmsHandle = 0;  // gone: the way out must not free it again
  // 11.
  CloseFigurePart();
  // 12. The drum scene, with the main tune still playing.
  pc::Mark("scene drum");
  DrumScene();
  // 13.-16. The end tune from its beginning in mode 13h.
  RestoreTimer();
  SetVideoMode(0x13);
  LoadTune("diving.mod");
  InstallMusicTimer();
  // 17. The end scroller, until the tune raises its end.
  pc::Mark("scene end scroller");
  EndScroller();
  // 18.-20. Back to text mode for the closing line.
  RestoreTimer();
  pc::Mark("scene closing");
  pc::TextMode(3);
  pc::WriteLn(kClosingLine);
  // 21.-23.
  MusicShutdown();
  pc::SetIntVec(0x00, SavedDivideVector);
}
