#include "show/ShowSequence.h"

#include "figure/Figure.h"
#include "machine/DisplayServices.h"
#include "machine/ExtendedMemory.h"
#include "machine/Shared.h"
#include "machine/TimerChip.h"
#include "machine/VgaAdapter.h"
#include "music/Music.h"
#include "pc/Program.h"
#include "pictures/Pictures.h"
#include "show/ExitScreens.h"
#include "show/TimerTick.h"
#include "textscenes/TextScenes.h"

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
  XmsCall(kXmsQueryFree, XmsRegs);
  XmsFreeKb = XmsRegs.dx;
  if (XmsFreeKb < kBlockKb) LowXmsScreen();
  XmsRegs.dx = kBlockKb;
  XmsCall(kXmsAllocate, XmsRegs);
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
  InitShowModules();
  // Any division that faults from here on is the show's own business.
  SavedDivideVector = pc::GetIntVec(kDivideVector);
  pc::SetIntVec(kDivideVector, DivideErrorHandlerAddress);
  // Checks and loads in text mode, then the first tune from its beginning.
  StartUp();
  InstallMusicTimer();
  // The intro gives the timer back before its last fade.
  pc::Mark("scene intro");
  IntroScene();
  // The figure's palette, tune, buffers, maps, mode and pose.
  pc::Mark("scene figure");
  pc::Randomize();
  BuildFigurePalette();
  LoadTune("fondrik.mod");
  SetUpFigureScene();
  // The figure scene and its eight trail-fade copies.
  RunFigureScene();
  for (int i = 0; i < 8; ++i) PresentTrail();
  // The tune plays on from the music handler, at the rate in force.
  pc::SetIntVec(kTimerVector, MusicTimerHandlerAddress);
  // The extended-memory block is no longer needed; the handler that moved
  // keyframes out of it is out of the vector.
  XmsRegs.dx = XmsHandle;
  XmsCall(kXmsFree, XmsRegs);
  XmsHandle = 0;  // gone: the way out must not free it again
  // Back to text mode, the figure's buffers given back.
  CloseFigurePart();
  // The drum scene, with the main tune still playing.
  pc::Mark("scene drum");
  DrumScene();
  // The end tune from its beginning, in the mode the scroller draws in.
  RestoreTimer();
  SetVideoMode(0x13);
  LoadTune("diving.mod");
  InstallMusicTimer();
  // The end scroller, until the tune raises its end.
  pc::Mark("scene end scroller");
  EndScroller();
  // Back to text mode for the closing line.
  RestoreTimer();
  pc::Mark("scene closing");
  pc::TextMode(3);
  pc::WriteLn(kClosingLine);
  // The tune's memory and the divide-error vector given back.
  MusicShutdown();
  pc::SetIntVec(kDivideVector, SavedDivideVector);
}
