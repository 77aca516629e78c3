/*
 * Turns the player's state into texts and pixel positions, then paints them over a finished
 * picture. Layout does the measuring: it picks the glyph scale, builds the rows, places the bar
 * and its marks, and sums up what it decided in look_. Draw paints from those stored members, so
 * Layout must come first, with the size of the buffer Draw is given. Comparing look_ with the copy
 * Draw keeps tells a caller whether painting again would change anything.
 */
#include "host/Overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/Glyphs.h"

namespace host {

namespace {

constexpr uint32_t kText = 0xFFE8E8E8u, kDim = 0xFF9A9A9Au, kPaused = 0xFFFFD060u;
constexpr uint32_t kTrack = 0xFF505050u, kPlayed = 0xFFE8E8E8u, kMark = 0xFFFFB040u;
constexpr int kHelpLine = kGlyphH;  // the keys' lines as close as the text mode's

std::string VolumeText(const OverlayState& s) {
  if (s.noSound) return "no sound";
  if (s.muted) return "muted";
  char b[32];
  std::snprintf(b, sizeof b, "%+.0f dB", s.volumeDb);
  return s.volumeDb == 0 ? "0 dB" : b;
}

}  // namespace

// Cuts to whole tenths rather than rounding, and shows a negative time as zero. 83.46 s gives 834
// tenths: 834 / 600 = 1, 83 % 60 = 23, 834 % 10 = 4, so "1:23.4". Minutes run on past 59.
std::string ClockText(pc::Time t) {
  auto tenths = static_cast<long long>(std::max<pc::Time>(t, 0) / (pc::kPicosPerSecond / 10));
  char b[32];
  std::snprintf(b, sizeof b, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
  return b;
}

OverlayBand Overlay::Layout(int w, int h, const OverlayState& s) {
  w_ = w, h_ = h;
  std::string left = ClockText(s.now) + " / " + ClockText(s.length);
  if (!s.scene.empty()) left += "  " + s.scene;
  if ((s.paused || s.ended) && s.frame > 0) left += "  frame " + std::to_string(s.frame);
  std::string right;
  // A set loopB needs loopA set too, since both are dereferenced here.
  if (s.loopB) right += "loop " + ClockText(*s.loopA) + "-" + ClockText(*s.loopB) + "  ";
  else if (s.loopA) right += "loop from " + ClockText(*s.loopA) + "  ";
  // The speed must be above 0 for the division; 0.25 gives "1/4 speed".
  if (s.speed < 1) right += "1/" + std::to_string(static_cast<int>(std::lround(1 / s.speed))) + " speed  ";
  right += VolumeText(s);
  if (s.ended) right += "  ended";
  else if (s.paused) right += "  paused";
  // Glyphs a size that reads at a glance: a sixth of the height in about
  // nine lines of text, smaller where the line would not fit across.
  auto cols = [&](int scale) { return (w - 12 * scale) / (kGlyphW * scale); };
  // The 2 keeps at least two blank columns between the left and right texts.
  int need = static_cast<int>(left.size() + right.size()) + 2;
  scale_ = std::clamp(h / 360, 1, 8);
  while (scale_ > 1 && cols(scale_) < need) --scale_;
  rows_.clear();
  if (cols(scale_) >= need) {
    rows_.push_back(left + "\t" + right);
  } else {
    // Even scale 1 is too narrow, so the texts take a row each. Both keep the tab, at which Draw
    // splits every row.
    rows_.push_back(left + "\t");
    rows_.push_back("\t" + right);
  }
  const int s6 = 6 * scale_;
  // With one row this is 4 + 18 + 6 + 10 + 6 = 44 pixels at scale 1, with two rows 62.
  band_.height = 4 * scale_ + static_cast<int>(rows_.size()) * 18 * scale_ + s6 + 10 * scale_ + s6;
  band_.height = std::min(band_.height, h);
  band_.top = h - band_.height;
  // Kept before the keys' panel enlarges band_ below, as the panel is placed above the foot and
  // Draw darkens the foot by itself.
  foot_ = band_;
  int barW = std::max(1, w - 2 * s6);
  bar_ = {s6, band_.top + 4 * scale_ + static_cast<int>(rows_.size()) * 18 * scale_ + 9 * scale_, barW, 4 * scale_};
  // At least 1, so that an empty show does not divide by zero.
  double length = static_cast<double>(std::max<pc::Time>(s.length, 1));
  auto at = [&](pc::Time t) {
    return static_cast<int>(std::clamp(static_cast<double>(t) / length, 0.0, 1.0) * barW);
  };
  played_ = at(s.now);
  markX_.clear();
  for (pc::Time m : s.marks) markX_.push_back(at(m));
  // Positions go in as pixels and times as shown, so a step in time too small to move either
  // leaves look_ the same.
  char head[64];
  std::snprintf(head, sizeof head, "%dx%d|%d", w, h, played_);
  look_ = head;
  for (const std::string& r : rows_) look_.append("|").append(r);
  for (int x : markX_) look_.append(",").append(std::to_string(x));
  help_ = s.help;
  if (help_) {
    LayoutHelp();
    look_.append("|help");
    // The height must grow before top moves, as it needs the old top: 676 and 44 with a panel at
    // 100 become 100 and 620.
    band_.height += std::max(0, band_.top - helpY_);
    band_.top = std::min(band_.top, helpY_);
  }
  return band_;
}

const std::vector<std::pair<std::string, std::string>>& Overlay::Keys() {
  static const std::vector<std::pair<std::string, std::string>> keys = {
      {"Space", "pause, play"},
      {"Left Right", "5 s back, on"},
      {"Shift+Left Right", "30 s back, on"},
      {"Page Up Down", "the scene before, after"},
      {"Home", "from the start"},
      {". ,", "a frame on, back (paused)"},
      {"[ ]", "slower, faster (1/2 to 1/8)"},
      {"L", "a loop: A, then B, then off"},
      {"I", "the inspector"},
      {"+ -  M", "louder, quieter, mute"},
      {"Tab", "the overlay"},
      {"F11", "full screen"},
      {"F12", "save the picture"},
      {"F1 ?", "these keys"},
      {"Escape Q", "quit"},
      {"Mouse", "the bar seeks, a click pauses,"},
      {"", "a double click full screen,"},
      {"", "the wheel the volume"},
  };
  return keys;
}

// The keys' panel: as large as fits in the picture above the foot's band.
void Overlay::LayoutHelp() {
  keyColumns_ = 0;
  int textColumns = 0;
  for (const auto& [key, what] : Keys()) {
    keyColumns_ = std::max(keyColumns_, static_cast<int>(key.size()));
    textColumns = std::max(textColumns, static_cast<int>(what.size()));
  }
  const int columns = keyColumns_ + 2 + textColumns, lines = static_cast<int>(Keys().size());
  // The 16 is a margin of 8 unscaled pixels on each side.
  auto fits = [&](int s) {
    return (columns * kGlyphW + 16) * s <= w_ && (lines * kHelpLine + 16) * s <= std::max(1, foot_.top);
  };
  helpScale_ = std::clamp(scale_, 1, 8);
  while (helpScale_ > 1 && !fits(helpScale_)) --helpScale_;
  helpW_ = std::min(w_, (columns * kGlyphW + 16) * helpScale_);
  helpH_ = std::min(h_, (lines * kHelpLine + 16) * helpScale_);
  helpX_ = (w_ - helpW_) / 2;
  helpY_ = std::max(0, (foot_.top - helpH_) / 2);
}

void Overlay::DrawHelp(uint32_t* pixels, int pitch) const {
  const int s = helpScale_;
  const Canvas canvas{pixels, pitch, w_, h_};
  for (int r = helpY_; r < std::min(h_, helpY_ + helpH_); ++r) {
    uint32_t* row = pixels + size_t(r) * pitch;
    // An eighth of the brightness: the mask drops the bits that the shift carries from one colour
    // channel into the next.
    for (int x = helpX_; x < helpX_ + helpW_; ++x) row[x] = 0xFF000000u | ((row[x] >> 3) & 0x001F1F1Fu);
  }
  int y = helpY_ + 8 * s;
  for (const auto& [key, what] : Keys()) {
    if (y + kGlyphH * s > std::min(h_, helpY_ + helpH_)) break;
    int x = helpX_ + 8 * s;
    DrawText(canvas, x, y, s, key, kText, helpX_ + helpW_);
    DrawText(canvas, x + (keyColumns_ + 2) * kGlyphW * s, y, s, what, kDim, helpX_ + helpW_);
    y += kHelpLine * s;
  }
}

void Overlay::Draw(uint32_t* pixels, int pitch) {
  // The darkening below works on the pixels in place, so drawing twice without a fresh picture
  // beneath darkens the band again.
  drawnLook_ = look_;
  const int s = scale_, w = w_, h = h_;
  const Canvas canvas{pixels, pitch, w, h};
  // The picture shows through, a quarter as bright.
  for (int r = foot_.top; r < h; ++r) {
    uint32_t* row = pixels + size_t(r) * pitch;
    for (int x = 0; x < w; ++x) row[x] = 0xFF000000u | ((row[x] >> 2) & 0x003F3F3Fu);
  }
  int y = foot_.top + 4 * s;
  const int margin = 6 * s;
  for (const std::string& row : rows_) {
    auto tab = row.find('\t');
    std::string left = row.substr(0, tab), right = row.substr(tab + 1);
    // A band cut to a low picture may lack room for a row, which is then left out.
    if (y + kGlyphH * s <= h) {
      DrawText(canvas, margin, y, s, left, kText);
      int rx = w - margin - static_cast<int>(right.size()) * kGlyphW * s;
      // Read from the row's own text, which look_ holds, so a change of this colour also counts as
      // a change.
      bool paused = right.find("paused") != std::string::npos;
      DrawText(canvas, std::max(margin, rx), y, s, right, paused ? kPaused : kDim);
    }
    y += 18 * s;
  }
  // The bar, the part played bright, a mark at every scene's start.
  const int barY = bar_.y, barW = bar_.w;
  FillBox(canvas, margin, barY, barW, 4 * s, kTrack);
  FillBox(canvas, margin, barY, played_, 4 * s, kPlayed);
  // Centred on the scene's start, and reaching 3 scaled pixels above and below the bar's 4.
  for (int x : markX_) FillBox(canvas, margin + x - s / 2, barY - 3 * s, std::max(1, s), 10 * s, kMark);
  if (help_) DrawHelp(pixels, pitch);
}

}  // namespace host
