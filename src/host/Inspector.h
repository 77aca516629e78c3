// The inspector: a panel beside or over the picture that shows how the show
// works while it plays, drawn from the machine's state at the moment seen
// and heard. The pattern as a tracker shows it, the card's voices and a
// scope of the mix, the DAC's 256 colours, a line for the machine and the
// last events. Everything here draws into 32-bit pixels of its own, with no
// window system, so that it is drawn and tested without one: the window
// composes it with its picture.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/Glyphs.h"
#include "host/MachineState.h"
#include "host/SharpScaler.h"

namespace host {

// What the panel is drawn from: the machine's state at a frame, and the
// pattern that plays there, copied, since the machine may load another tune
// before the frame is seen.
struct InspectorSnapshot {
  MachineState state;
  static constexpr int kRows = 64, kChannels = 8;
  static_assert(std::tuple_size_v<PatternRows> == kRows * kChannels);
  int patternRows = 0;      // rows copied: 64, or 0 with no pattern playing
  int patternChannels = 0;  // channels a row, at most kChannels
  PatternRows pattern{};    // as the sequencer reads them

  // The cell of row 1..64 on channel 0..patternChannels-1.
  MachineState::Cell CellAt(int row, int channel) const;
};

// Fills `s` from `m` now, between two of its steps, by reading alone.
void GatherInspector(pc::Machine& m, const StateWatch& watch, InspectorSnapshot& s);

// Where the picture and the panel go in an area of ww x wh pixels: beside
// each other, the panel on the right at full height, when the picture keeps
// at least half the height it has alone; otherwise the panel lies over the
// picture, which shows through it darkened. The panel's glyphs are the
// largest whole multiple of the adapter's font that fits its least content
// (and, beside, leaves the picture that half).
struct InspectorPlacement {
  Placement picture;
  Placement panel;
  bool over = false;
  int scale = 1;
  bool operator==(const InspectorPlacement&) const = default;
};
InspectorPlacement PlaceInspector(bool wholeMultiples, int srcW, int srcH, int ww, int wh);

// The panel's content at least, in font cells: 93 columns (three for the
// row's number, eight channels of eleven, margins) by 25 lines.
constexpr int kInspectorColumns = 93, kInspectorLines = 25;

class InspectorPanel {
 public:
  // The panel at w x h pixels with glyphs of `scale`; `over`: its backdrop is
  // see-through (alpha 0), else an opaque dark.
  void Resize(int w, int h, int scale, bool over);
  int Width() const { return w_; }
  int Height() const { return h_; }
  bool Over() const { return over_; }
  // Draws what changed since the last Update: the state `s` and the sound
  // just heard (`frames` interleaved stereo samples, the newest last). The
  // rows it drew are Changed()'s runs (first, count).
  void Update(const InspectorSnapshot& s, const int16_t* sound, size_t frames);
  const std::vector<std::pair<int, int>>& Changed() const { return changed_; }
  // Everything is drawn afresh at the next Update.
  void Invalidate();
  // The panel's pixels, Width() a row: opaque (alpha FF) where something is
  // drawn, the backdrop elsewhere.
  const uint32_t* Pixels() const { return pixels_.data(); }
  // Rows y0..y1-1 of the panel onto `dst` (its row 0 the panel's): copied,
  // or over a picture whose pixels show through a quarter as bright. A
  // picture that was `dimmed` so already takes the panel's drawing alone.
  void Compose(uint32_t* dst, int pitch, int y0, int y1, bool dimmed = false) const;

  // The number of pattern rows shown, for tests of the layout.
  int PatternRows() const { return patternRows_; }

 private:
  struct Section {
    int x = 0, y = 0, w = 0, h = 0;
    std::string look, drawn;  // what decides its pixels, now and as drawn
  };
  Canvas CanvasOf() const;
  void Begin(Section& s);
  void DrawMachine(const InspectorSnapshot& s);
  void DrawPattern(const InspectorSnapshot& s);
  void DrawVoices(const InspectorSnapshot& s);
  void DrawScope(const int16_t* sound, size_t frames);
  void DrawDac(const InspectorSnapshot& s);
  void DrawEvents(const InspectorSnapshot& s);
  // Text at a cell of a section.
  int Put(const Section& sec, int column, int line, const std::string& text, uint32_t colour, int right = -1);

  int w_ = 0, h_ = 0, scale_ = 1;
  bool over_ = false, fresh_ = true;
  uint32_t backdrop_ = 0;
  std::vector<uint32_t> pixels_;
  std::vector<std::pair<int, int>> changed_;
  std::vector<std::pair<int, int>> drawnSpan_;  // each row's first and last-but-one column drawn
  Section clock_, machine_, pattern_, voices_, scope_, dac_, events_;
  bool hasVoices_ = false, hasDac_ = false;
  int patternRows_ = 0, cellColumns_ = 11, channelsShown_ = 8, voicesShown_ = 0, eventLines_ = 0;
  std::vector<int16_t> scopeSeen_;
};

}  // namespace host
