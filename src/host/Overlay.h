// The player's overlay: the show time and length, the scene, a progress bar
// with a mark at every scene start, the volume (or that there is no sound),
// the speed and the loop, and whether the show is paused (at which frame)
// or has ended, drawn over the scaled
// picture in the adapter's own font; and on request the keys, in a panel
// over the middle of the picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/Types.h"

namespace host {

struct OverlayState {
  pc::Time now = 0, length = 0;
  std::string scene;
  std::vector<pc::Time> marks;  // the scenes' starts
  double volumeDb = 0;
  bool muted = false, paused = false;
  bool ended = false;    // the program has returned
  bool noSound = false;  // no sound device opened
  bool help = false;     // the keys shown
  uint64_t frame = 0;    // the adapter's frame seen, shown while paused
  double speed = 1;
  std::optional<pc::Time> loopA, loopB;  // the loop's ends as marked
};

// The rows of a picture of w x h pixels that the overlay covers.
struct OverlayBand {
  int top = 0, height = 0;
};

// The progress bar's track in the picture's pixels.
struct OverlayBar {
  int x = 0, y = 0, w = 1, h = 1;
};

class Overlay {
 public:
  // Lays the overlay out for a picture of w x h; the band it will cover.
  OverlayBand Layout(int w, int h, const OverlayState& s);
  // Whether what Layout laid out differs from what Draw drew last.
  bool Changed() const { return look_ != drawnLook_; }
  // Draws what Layout laid out over w x h pixels of 0xAARRGGBB, `pitch`
  // pixels a row: the band darkened, the texts, the bar.
  void Draw(uint32_t* pixels, int pitch);
  // Forgets what was drawn (the picture under it was drawn afresh).
  void Forget() { drawnLook_.clear(); }
  // Where Layout put the bar, and the band at the picture's foot (without the keys' panel).
  OverlayBar Bar() const { return bar_; }
  OverlayBand Foot() const { return foot_; }

  // The keys as the panel lists them: the key, then what it does.
  static const std::vector<std::pair<std::string, std::string>>& Keys();

 private:
  void LayoutHelp();
  void DrawHelp(uint32_t* pixels, int pitch) const;
  int w_ = 0, h_ = 0, scale_ = 1;
  OverlayBand band_, foot_;
  OverlayBar bar_;
  bool help_ = false;
  int helpScale_ = 1, helpX_ = 0, helpY_ = 0, helpW_ = 0, helpH_ = 0, keyColumns_ = 0;
  std::vector<std::string> rows_;  // each row's left and right text, a tab between
  int played_ = 0;                 // pixels of the bar played
  std::vector<int> markX_;
  std::string look_, drawnLook_;   // everything that decides the pixels
};

// "1:23.4": minutes, seconds and tenths.
std::string ClockText(pc::Time t);

}  // namespace host
