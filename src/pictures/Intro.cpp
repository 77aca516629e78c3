// The intro: three 16-colour pictures on the music's cues, then a 256-colour
// picture in unchained mode that a fire burns away from the top.
#include <algorithm>
#include <cstring>

#include "machine/DisplayServices.h"
#include "machine/Shared.h"
#include "machine/VgaAdapter.h"
#include "music/Music.h"
#include "pc/Program.h"
#include "pictures/Pictures.h"

Palette FirePalette;

namespace {

constexpr uint16_t kPlmPlaneBytes = 16000;
constexpr int kFadeSteps = 64;
// Entries 0..254: entry 255 keeps what the mode set gave it.
constexpr uint16_t kUploadAll = 0xFFFF;
constexpr uint16_t kFireMaxRows = 175;
constexpr uint16_t kRowBytes = 80;

// Rows 0..175 and the first byte of row 176, the most one pass reads: the
// field's plane as the pass finds it, after the decay, and as it leaves it.
constexpr uint32_t kFireSpan = kRowBytes * (kFireMaxRows + 1) + 1;
uint8_t FireFound[kFireSpan];
uint8_t FireDecayed[kFireSpan];
uint8_t FireResult[kFireSpan];
uint8_t FireWritten[kFireSpan];

void WaitForCue() {
  CueFlag = 0;
  while (CueFlag == 0) pc::Pause();
}

// Index, then read, change and write the data port.
void ChangeRegister(uint16_t indexPort, uint8_t index, uint8_t andMask, uint8_t orMask) {
  pc::Out8(indexPort, index);
  uint16_t dataPort = static_cast<uint16_t>(indexPort + 1);
  uint8_t v = pc::In8(dataPort);
  pc::Out8(dataPort, static_cast<uint8_t>((v & andMask) | orMask));
}

}  // namespace

void EnterUnchainedMode() {
  SetVideoMode(0x13);
  ChangeRegister(kGraphicsIndex, kGraphicsModeRegister, 0xE6, 0x00);  // no odd/even, shift mode
  ChangeRegister(kGraphicsIndex, kMiscRegister, 0xFD, 0x00);          // no chained odd/even
  ChangeRegister(kSequencerIndex, kMemoryModeRegister, 0xF7, 0x04);   // no chain 4, odd/even off
  // The map mask still enables all four planes: 32,768 zero words clear the
  // whole of every plane, whatever the mode set left in them.
  for (uint32_t w = 0; w < 0x8000; ++w) pc::Poke16(kVideoMemory + 2 * w, 0);
  ChangeRegister(kCrtcIndex, kUnderlineRegister, 0xBF, 0x00);   // no double-word addressing
  ChangeRegister(kCrtcIndex, kModeControlRegister, 0xFF, 0x40);  // byte mode
}

void ReadPlm(const std::string& fileName) {
  pc::DosFile file;
  pc::Reset(file, fileName);
  pc::Out8(kSequencerIndex, kMapMaskRegister);
  for (int p = 0; p < 4; ++p) {
    pc::Out8(kSequencerData, static_cast<uint8_t>(1 << p));
    pc::BlockRead(file, kVideoMemory, kPlmPlaneBytes);
  }
  pc::StackRecord colours(768);
  pc::BlockRead(file, colours.Ptr(), 768);
  pc::PeekBlock(TargetPalette.data(), colours.Ptr(), 768);
  pc::Close(file);
}

FireColourLevels FireColours() {
  FireColourLevels c{};
  for (int i = 0; i < 8; ++i) {
    c[3 * i + 1] = static_cast<uint8_t>(2 * i);
    c[3 * (i + 8) + 1] = static_cast<uint8_t>(16 - 2 * i);
  }
  for (int i = 8; i < 32; ++i) c[3 * i] = static_cast<uint8_t>((i - 8) * 63 / 23);
  for (int i = 32; i < 56; ++i) {
    c[3 * i] = 63;
    c[3 * i + 1] = static_cast<uint8_t>((i - 32) * 63 / 23);
  }
  for (int i = 56; i < 80; ++i) {
    c[3 * i] = 63;
    c[3 * i + 1] = 63;
    c[3 * i + 2] = static_cast<uint8_t>((i - 56) * 63 / 23);
  }
  return c;
}

void ComputeFireColours() {
  const FireColourLevels colours = FireColours();
  std::copy(colours.begin(), colours.end(), FirePalette.begin());
}

void FirePass(uint8_t field, uint16_t rows) {
  pc::Out16(kSequencerIndex, static_cast<uint16_t>(((0x05u << field) << 8) | kMapMaskRegister));
  pc::Out16(kGraphicsIndex, static_cast<uint16_t>((uint16_t{field} << 8) | kReadMapRegister));
  WaitRetrace();
  rows = std::min(rows, kFireMaxRows);
  // The pass works in place, in increasing offset order. Every byte it reads
  // is then still as the pass found it, except the left neighbour, which has
  // just been decayed; so the pass is computed from a copy of the field's
  // plane without a chain from byte to byte, and the bytes it writes are
  // stored to both planes of the field.
  const uint32_t end = kRowBytes + uint32_t{kRowBytes} * rows;  // first offset not visited
  const uint32_t span = end + 1;                                 // and its byte, a right neighbour
  pc::PeekBlock(FireFound, kVideoMemory, span);
  // Decay: 1..128 lose a level; 0 and 129..255 stay. Row 0 and the byte
  // after the band are read but not visited.
  for (uint32_t x = 0; x < span; ++x) {
    uint8_t v = FireFound[x];
    uint8_t d = static_cast<uint8_t>(v - 1);
    bool decay = x >= kRowBytes && x < end && d < 128;
    FireDecayed[x] = decay ? d : v;
    FireWritten[x] = decay;
  }
  // Spread from offset o = x + 80 to x: the average of o's neighbours, one
  // level down; a sum of 0 or 1 (after the 8-bit wrap) leaves x alone.
  const uint32_t spreadEnd = end - kRowBytes;
  for (uint32_t x = 0; x < spreadEnd; ++x) {
    uint8_t sum = static_cast<uint8_t>(FireDecayed[x + kRowBytes - 1] + FireFound[x + kRowBytes + 1]);
    bool spread = sum >= 2;
    FireResult[x] = spread ? static_cast<uint8_t>((sum >> 1) - 1) : FireDecayed[x];
    FireWritten[x] = static_cast<uint8_t>(FireWritten[x] | spread);
  }
  for (uint32_t x = spreadEnd; x < span; ++x) FireResult[x] = FireDecayed[x];
  pc::PokeBlockMasked(kVideoMemory, FireResult, FireWritten, span);
}

void ShowFireColours() {
  pc::Out16(kSequencerIndex, static_cast<uint16_t>(0x0F00 | kMapMaskRegister));
  ComputeFireColours();
  // Straight to the DAC, with no retrace wait: ScreenPalette stays as it is.
  for (uint8_t e = 0; e < FireColourCount; ++e) {
    pc::Out8(kDacWriteIndex, e);
    pc::Out8(kDacData, FirePalette[3 * e]);
    pc::Out8(kDacData, FirePalette[3 * e + 1]);
    pc::Out8(kDacData, FirePalette[3 * e + 2]);
  }
}

void FirePassPair(uint16_t pair) {
  // The band grows by a row a pair, from rows 1..20 to rows 1..175.
  for (uint8_t f = 0; f < 2; ++f) FirePass(f, static_cast<uint16_t>(20 + pair));
}

void FireEffect() {
  ShowFireColours();
  for (uint16_t pair = 0; pair < FirePassPairs; ++pair) FirePassPair(pair);
}

void IntroScene() {
  pc::Mark("intro pictures");
  SetPlanarMode(0x12);
  LoadPicture("handpic");
  FadeInOutBlack();
  SetPlanarMode(0x0E);
  LoadPicture("molvpic");
  FadeInOutBlack();
  SetPlanarMode(0x10);
  LoadPicture("prespic");
  FadeInOutBlack();

  pc::Mark("scene title fire");
  pc::Mark("intro unchained picture");
  EnterUnchainedMode();
  ScreenPalette.fill(0);
  UploadPalette(kUploadAll);
  ReadPlm("data\\fondrik.plm");
  FirePalette = TargetPalette;
  for (int i = 0; i < kFadeSteps; ++i) {
    StepUp256();
    UploadPalette(kUploadAll);
  }
  WaitForCue();

  pc::Mark("intro fire");
  FireEffect();
  WaitForCue();

  RestoreTimer();
  ScreenPalette = FirePalette;
  TargetPalette.fill(0);
  for (int i = 0; i < kFadeSteps; ++i) {
    StepDown256();
    UploadPalette(kUploadAll);
  }
}
