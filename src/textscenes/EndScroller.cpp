// The end scroller: the closing text typed onto a 40 x 25 grid of 8x8 cells
// in cycling colours, under a curve of 510 dots that changes every frame.
// Everything is drawn straight into mode 13h memory and nothing is erased.
#include <cmath>
#include <numbers>

#include "machine/DisplayServices.h"
#include "machine/Shared.h"
#include "machine/VgaAdapter.h"
#include "pc/Program.h"
#include "textscenes/TextScenes.h"

namespace {

constexpr uint16_t kScreenWidth = 320;
constexpr uint16_t kCellRowBytes = 8 * kScreenWidth;  // one grid line: 8 pixel rows
constexpr uint16_t kGridColumns = 40;
constexpr uint8_t kFirstTextColour = 96;
constexpr int kPaletteEntries = 255;
constexpr int kCurveColours = 255;  // two dots each
constexpr int kCentreX = 160, kCentreY = 100;

consteval std::array<uint8_t, 765> BuildScrollerPalette() {
  std::array<uint8_t, 765> p{};
  for (int i = 0; i < kPaletteEntries; ++i) {
    int r = 0, g = 0, b = 0;
    // Black, blue, cyan, green, yellow, red, then up to a light pink.
    if (i == 0) {
    } else if (i <= 52) {
      b = i - 1;
    } else if (i <= 63) {
      b = i;
    } else if (i <= 95) {
      g = 2 * (i - 64) + 1;
      b = 63;
    } else if (i <= 126) {
      g = 63;
      b = 63 - 2 * (i - 95);
    } else if (i == 127) {
      g = 63;
    } else if (i <= 159) {
      r = 2 * (i - 128) + 1;
      g = 63;
    } else if (i <= 190) {
      r = 63;
      g = 63 - 2 * (i - 159);
    } else if (i == 191) {
      r = 63;
    } else if (i <= 223) {
      r = 63;
      g = b = i - 192;
    } else {
      r = 63;
      g = b = i - 193;
    }
    p[3 * i] = static_cast<uint8_t>(r);
    p[3 * i + 1] = static_cast<uint8_t>(g);
    p[3 * i + 2] = static_cast<uint8_t>(b);
  }
  return p;
}

// The frame's 510 dots, each a 2x2 block written as two words. The words go
// to video memory in one call, in the order they are computed.
void DrawDotCurve() {
  constexpr int kWords = 4 * kCurveColours;
  std::array<uint16_t, kWords> offsets, words;
  int w = 0;
  for (int k = 0; k < kCurveColours; ++k) {
    const uint16_t pair = static_cast<uint16_t>(k * 0x0101);
    for (int dot = 0; dot < 2; ++dot) {
      DotPhase1 = static_cast<uint16_t>(DotPhase1 + DotSpeed1);
      DotPhase2 = static_cast<uint16_t>(DotPhase2 + DotSpeed2);
      const int a = ScrollerSine[DotPhase1 >> 8];
      const int b = ScrollerSine[((DotPhase2 >> 8) + 64) & 0xFF];
      // 32 times the table value, shifted back by 6: half of it, rounded down.
      const int x = kCentreX + ((32 * b) >> 6);
      const int y = kCentreY + ((32 * a) >> 6);
      const uint16_t at = static_cast<uint16_t>(kScreenWidth * y + x);
      offsets[w] = at, words[w++] = pair;
      offsets[w] = static_cast<uint16_t>(at + kScreenWidth), words[w++] = pair;
    }
  }
  pc::PokeWords(kVideoMemory, offsets.data(), words.data(), kWords);
}

}  // namespace

constinit const std::array<uint8_t, 765> ScrollerPalette = BuildScrollerPalette();
std::array<int8_t, 256> ScrollerSine;
uint16_t DotPhase1, DotPhase2, DotSpeed1, DotSpeed2, DotStart1, DotStart2;
TextCursorRecord TextCursor;

void BuildScrollerSine() {
  for (int i = 0; i < 256; ++i) {
    ScrollerSine[static_cast<size_t>(i)] =
        static_cast<int8_t>(std::lround(64.0 * std::sin(i * std::numbers::pi / 128.0)));
  }
}

void DrawGlyph256(uint8_t code) {
  if (code == ' ') return;  // the cell keeps what it shows
  const uint16_t cell =
      static_cast<uint16_t>(8u * TextCursor.TextColumn + kCellRowBytes * TextCursor.TextLine);
  const uint8_t colour = static_cast<uint8_t>(kFirstTextColour + TextCursor.TextColour);
  const uint8_t* glyph = &Font8x8[size_t{code} * 8];
  for (int r = 0; r < 8; ++r) {
    // The whole cell is written: clear pixels become black.
    uint8_t row[8];
    for (int x = 0; x < 8; ++x) row[x] = (glyph[r] & (0x80 >> x)) ? colour : 0;
    pc::PokeBlock(kVideoMemory + static_cast<uint16_t>(cell + kScreenWidth * r), row, 8);
  }
  TextCursor.TextColour = static_cast<uint8_t>((TextCursor.TextColour + 1) & 0x7F);
}

void TypeNextChar() {
  DrawGlyph256(static_cast<uint8_t>(TextCursor.TextSource[TextCursor.TextIndex]));
  TextCursor.TextColumn = static_cast<uint16_t>(TextCursor.TextColumn + 1);
  if (TextCursor.TextColumn >= kGridColumns) {
    TextCursor.TextLine = static_cast<uint16_t>(TextCursor.TextLine + 1);
    TextCursor.TextColumn = 0;
  }
  TextCursor.TextIndex = static_cast<uint16_t>(TextCursor.TextIndex + 1);
}

void EndScroller() {
  TextCursor = TextCursorRecord{EndText, 0, 0, 0, 0};
  // Straight to the DAC: ScreenPalette stays as the show left it.
  for (int e = 0; e < kPaletteEntries; ++e) {
    pc::Out8(kDacWriteIndex, static_cast<uint8_t>(e));
    pc::Out8(kDacData, ScrollerPalette[3 * e]);
    pc::Out8(kDacData, ScrollerPalette[3 * e + 1]);
    pc::Out8(kDacData, ScrollerPalette[3 * e + 2]);
  }
  BuildScrollerSine();
  DotSpeed1 = 256;
  DotSpeed2 = 256;
  DotPhase1 = 0;
  DotPhase2 = 0;
  // A song end left over from an earlier tune must not stop this one.
  SongEndFlag = 0;
  while (SongEndFlag == 0) {
    if (TextCursor.TextSource[TextCursor.TextIndex] != kTextEndMark) TypeNextChar();
    DotStart1 = DotPhase1;
    DotStart2 = DotPhase2;
    WaitRetrace();
    DrawDotCurve();
    // The next frame starts one step further on, at speeds 2 further apart.
    DotStart1 = static_cast<uint16_t>(DotStart1 + DotSpeed1);
    DotStart2 = static_cast<uint16_t>(DotStart2 + DotSpeed2);
    DotPhase1 = DotStart1;
    DotPhase2 = DotStart2;
    DotSpeed1 = static_cast<uint16_t>(DotSpeed1 + 1);
    DotSpeed2 = static_cast<uint16_t>(DotSpeed2 - 1);
  }
}
