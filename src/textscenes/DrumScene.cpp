// The drum scene: three pictures on the music's cues, then the drummer, who
// plays five sprite frames on every beat while the story is typed into the
// right part of the 640x350 16-colour screen.
#include "machine/DisplayServices.h"
#include "machine/Shared.h"
#include "machine/VgaAdapter.h"
#include "pc/Program.h"
#include "pictures/Pictures.h"
#include "textscenes/TextScenes.h"

namespace {

constexpr uint16_t kPlaneRowBytes = 80;
constexpr uint16_t kTextLineBytes = 9 * kPlaneRowBytes;  // 8 glyph rows and a gap
constexpr uint16_t kEndTextColumn = 80;
constexpr uint8_t kGlyphPlanes = 0x07;  // plane 3 keeps the picture under the text
constexpr uint16_t kSpriteAt = 150 * kPlaneRowBytes + 27;
constexpr uint16_t kSpriteRowBytes = 22;
constexpr uint16_t kSpriteRows = 70;
constexpr uint16_t kSpriteFramesBytes = 3 * kSpriteFrameBytes;
constexpr uint16_t kAnimationDone = 5;
constexpr uint16_t kPaletteCount = 50;

void SetMapMask(uint8_t planes) {
  // Index and data in one paired write.
  pc::Out16(kSequencerIndex, static_cast<uint16_t>(kMapMaskRegister | (planes << 8)));
}

}  // namespace

pc::FarPtr SpriteFrames;
constinit const std::array<uint16_t, 5> DrumFrameOffsets = {
    0, kSpriteFrameBytes, 2 * kSpriteFrameBytes, kSpriteFrameBytes, 0};
uint16_t DrumFrame;

void DrawGlyphPlanar(uint8_t code) {
  if (code == ' ') return;  // the cell keeps the picture
  const uint16_t cell =
      static_cast<uint16_t>(TextCursor.TextColumn + kTextLineBytes * TextCursor.TextLine);
  SetMapMask(kGlyphPlanes);
  const uint8_t* glyph = &Font8x8[size_t{code} * 8];
  for (int r = 0; r < 8; ++r) {
    pc::Poke8(kVideoMemory + static_cast<uint16_t>(cell + kPlaneRowBytes * r), glyph[r]);
  }
}

void TypeNextCharPlanar() {
  DrawGlyphPlanar(static_cast<uint8_t>(TextCursor.TextSource[TextCursor.TextIndex]));
  TextCursor.TextColumn = static_cast<uint16_t>(TextCursor.TextColumn + 1);
  if (TextCursor.TextColumn == kEndTextColumn) {
    TextCursor.TextLine = static_cast<uint16_t>(TextCursor.TextLine + 1);
    TextCursor.TextColumn = kDrumTextFirstColumn;
  }
  TextCursor.TextIndex = static_cast<uint16_t>(TextCursor.TextIndex + 1);
}

void DrawSpriteFrame(uint16_t offset) {
  // The frame is a copy without transparency: all four planes of every byte.
  const uint8_t* frames = pc::RamPointer(SpriteFrames, kSpriteFramesBytes);
  uint32_t s = offset;
  for (uint16_t r = 0; r < kSpriteRows; ++r) {
    for (int p = 0; p < 4; ++p) {
      SetMapMask(static_cast<uint8_t>(1 << p));
      const pc::FarPtr to = kVideoMemory + static_cast<uint16_t>(kPlaneRowBytes * r + kSpriteAt);
      // Only whole frames inside the buffer are copied.
      if (frames != nullptr && s + kSpriteRowBytes <= kSpriteFramesBytes) {
        pc::PokeBlock(to, frames + s, kSpriteRowBytes);
      }
      s += kSpriteRowBytes;
    }
  }
}

void LoadSpriteFrames() {
  SpriteFrames = pc::GetMem(kSpriteFramesBytes);
  static const char* const kFrameFiles[] = {"data\\org1.txm", "data\\org2.txm", "data\\org3.txm"};
  for (int i = 0; i < 3; ++i) {
    pc::DosFile f;
    pc::Reset(f, kFrameFiles[i]);
    pc::BlockRead(f, SpriteFrames + static_cast<uint32_t>(i * kSpriteFrameBytes), kSpriteFrameBytes);
    pc::Close(f);
  }
}

void DrumScene() {
  TextCursor.TextSource = DrumText;
  TextCursor.TextIndex = 0;
  SetPlanarMode(0x10);
  LoadPicture("girl1");
  FadeInDissolve();
  LoadPicture("girl2");
  BlendInDissolve();
  LoadPicture("girl3");
  BlendInDissolve();

  LoadSpriteFrames();

  // The drum picture is drawn under a flat colour and comes up without a cue.
  LoadPicture("drumpic");
  for (int step = 0; step < 64; ++step) {
    StepToTarget15();
    UploadPalette(kPaletteCount);
  }

  SongEndFlag = 0;
  TextCursor.TextColumn = kDrumTextFirstColumn;
  TextCursor.TextLine = 0;
  // BeatFlag is left as it is: a beat heard during the fades starts the
  // drummer in the first pass.
  while (SongEndFlag == 0) {
    if (TextCursor.TextSource[TextCursor.TextIndex] != kTextEndMark) TypeNextCharPlanar();
    WaitRetrace();
    WaitRetrace();
    if (BeatFlag == 1) {
      DrumFrame = 0;
      BeatFlag = 0;
    }
    if (DrumFrame < kAnimationDone) {
      DrawSpriteFrame(DrumFrameOffsets[DrumFrame]);
      DrumFrame = static_cast<uint16_t>(DrumFrame + 1);
    }
  }

  FadeOutBlack();
  pc::FreeMem(SpriteFrames, kSpriteFramesBytes);
}

void InitTextScenesModule() {
  TextCursor = TextCursorRecord{EndText, 0, 0, 0, 0};
  ScrollerSine.fill(0);
  DotPhase1 = DotPhase2 = DotStart1 = DotStart2 = 0;
  DotSpeed1 = DotSpeed2 = 0;
  SpriteFrames = pc::FarPtr{};
  // The drummer rests on the drum picture as drawn until the first beat.
  DrumFrame = kAnimationDone;
}
