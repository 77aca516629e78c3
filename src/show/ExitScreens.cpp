/*
 * Ends a failed start-up with a coloured message. Each screen sets its colours through
 * BeginScreen, writes its own text and hands over to FailureFooter, which halts the program, so
 * control never comes back to the caller.
 */
#include "show/ExitScreens.h"

#include <string>

#include "machine/ExtendedMemory.h"
#include "pc/Program.h"

namespace {

constexpr uint8_t kYellow = 14, kRed = 4, kBlack = 0, kLightGrey = 7;

void BeginScreen() {
  pc::WriteLn();
  pc::TextColor(kYellow);
  pc::TextBackground(kRed);
}

}  // namespace

void FailureFooter() {
  pc::WriteLn();
  pc::WriteLn("Molvik is very sorry about this error which has occured.");
  pc::WriteLn();
  pc::WriteLn("Code and animation by Haldor");
  pc::WriteLn("Artwork and animation by Siri");
  pc::WriteLn("Music composed by Tove and remixed by Haldor.");
  pc::WriteLn();
  pc::WriteLn("Molvik - we move the pixels, you move the feet");
  // The colours go back to light grey on black before the halt, since nothing after it runs.
  pc::TextBackground(kBlack);
  pc::TextColor(kLightGrey);
  pc::Halt(1);
}

void NoGusScreen() {
  BeginScreen();
  pc::WriteLn("UUPS, you got no Gravis Ultrasound. Buy one and watch me then!");
  FailureFooter();
}

void NoTuneScreen() {
  BeginScreen();
  pc::WriteLn("Where is my mod?");
  FailureFooter();
}

void NoXmsScreen() {
  BeginScreen();
  pc::WriteLn("Ever heard about XMS? No?");
  FailureFooter();
}

// XmsFreeKb must already hold the driver's answer; StartUp stores it just before comparing it with
// 260.
void LowXmsScreen() {
  BeginScreen();
  pc::WriteLn("You need 260 Kshits XMS to run this ?demo?");
  pc::WriteLn("You only have " + std::to_string(XmsFreeKb) + "KB");
  FailureFooter();
}

void NoXmsBlockScreen() {
  BeginScreen();
  pc::WriteLn("Your XMS is there, but not in one piece of 260 KB.");
  FailureFooter();
}
