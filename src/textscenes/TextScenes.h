// The text scenes: the end scroller with the font and the text cursor, and
// the drum scene.
//
//   Font8x8.cpp      the 8x8 font, drawn as rows of pixels
//   Texts.cpp        the closing text and the drum scene's story
//   EndScroller.cpp  the text cursor; the end scroller, its palette, dot curve, text writer
//   DrumScene.cpp    the drum scene, its text writer and sprite frames, the module's state
#pragma once

#include <array>
#include <cstdint>

#include "pc/Types.h"

// ---- the font and the texts

// 256 glyphs of 8 rows, glyph c at bytes 8c..8c+7, top row first, bit 7 the
// leftmost pixel. Codes 33..125 are drawn; bit 0 stays clear so that
// characters stand one pixel apart.
extern const std::array<uint8_t, 2048> Font8x8;

// The closing text: 25 lines of 40 columns, then the end mark "$".
extern const char EndText[];
// The drum scene's story: 38 lines of 30 columns, then the end mark "$".
extern const char DrumText[];
constexpr uint16_t kEndTextChars = 1000;
constexpr uint16_t kDrumTextChars = 1140;
constexpr char kTextEndMark = '$';

// ---- the one text cursor of both text writers
struct TextCursorRecord {
  const char* TextSource;  // the text being typed
  uint16_t TextIndex;      // the next character
  uint16_t TextColumn;     // where it goes
  uint16_t TextLine;
  uint8_t TextColour;      // the end scroller's colour counter, 0..127
};
extern TextCursorRecord TextCursor;

// ---- the end scroller (linear 320x200, 256 colours)

// Entries 0..254 of the scene's DAC, red, green, blue as 6-bit levels.
extern const std::array<uint8_t, 765> ScrollerPalette;
// 64 sin(i pi / 128), nearest integer; built when the scene starts.
extern std::array<int8_t, 256> ScrollerSine;
// The dot curve's phases, speeds and the frame's start phases; all wrap.
extern uint16_t DotPhase1, DotPhase2, DotSpeed1, DotSpeed2, DotStart1, DotStart2;

// Draws the character at the cursor and moves on along the 40-column grid.
void TypeNextChar();
// One 8x8 cell at the cursor in colour 96 + TextColour; a blank draws nothing.
void DrawGlyph256(uint8_t code);
void BuildScrollerSine();
// Types the closing text over the dot curve until the tune raises its end.
void EndScroller();

// ---- the drum scene (640x350, 16 colours)

constexpr uint16_t kSpriteFrameBytes = 6160;  // 176 x 70 pixels, four planes
extern pc::FarPtr SpriteFrames;                // 3 frames, 18,480 bytes of heap
extern const std::array<uint16_t, 5> DrumFrameOffsets;
// The next frame of the beat animation, 0..4; 5 when it has run out.
extern uint16_t DrumFrame;

// The story's cells: columns 50..79 of 80, lines of nine pixel rows.
constexpr uint16_t kDrumTextFirstColumn = 50;
// Draws the character at the cursor and moves on within columns 50..79.
void TypeNextCharPlanar();
// One glyph into planes 0..2 at the cursor; plane 3 keeps the picture.
void DrawGlyphPlanar(uint8_t code);
// Copies the sprite frame at `offset` of SpriteFrames to the drummer's area.
void DrawSpriteFrame(uint16_t offset);
// Takes the SpriteFrames buffer from the heap and reads the three frames into it.
void LoadSpriteFrames();
void DrumScene();

void InitTextScenesModule();
