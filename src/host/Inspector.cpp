/*
 * Lays out and paints a text panel about the running machine, beside the show's picture or over
 * it. GatherInspector fills a snapshot from the machine, PlaceInspector picks the panel's place
 * and scale, and InspectorPanel paints the snapshot into a pixel buffer of its own, which Compose
 * then puts onto the caller's rows. Resize has to come before Update, which does nothing while
 * there is no buffer. A section is repainted only when what it would show differs from what it
 * last drew, and the rows touched are gathered in changed_.
 */
#include "host/Inspector.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "media/Png.h"


namespace host {

namespace {

// The smallest value with full alpha, so `pixel >= kOpaque` tells drawn pixels from the
// see-through backdrop. A colour drawn with less alpha would be taken for backdrop by Update and
// Compose.
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kPanel = 0xFF0E1116u;        // the backdrop beside the picture
constexpr uint32_t kSeeThrough = 0xC0000000u;   // over it: the picture darkened
constexpr uint32_t kText = 0xFFE8E8E8u, kDim = 0xFF7C8088u, kFaint = 0xFF4A4E56u;
constexpr uint32_t kHead = 0xFFFFD060u, kRaised = 0xFFFFE080u;
constexpr uint32_t kNote = 0xFFFFFFFFu, kSample = 0xFF78C8FFu, kEffect = 0xFFFFB060u;
constexpr uint32_t kCurrentRow = 0xFF243650u;
constexpr uint32_t kTrack = 0xFF1E262Eu, kLevel = 0xFF50D070u, kLevelIdle = 0xFF2E5A3Cu;
constexpr uint32_t kPan = 0xFFFFB040u;
constexpr uint32_t kScopeBack = 0xFF0A0E12u, kScopeMid = 0xFF262C34u;
constexpr uint32_t kLeft = 0xFF60E070u, kRight = 0xFF60A8F0u;

// The machine's four lines include the clock's. A voice takes six: its number, three of level bar,
// the pan and the sample. The colours are sixteen rows of squares half a line high, hence eight
// lines.
constexpr int kMachineLines = 4, kVoiceLines = 6, kDacLines = 8, kVoiceSlots = 16;

// Cuts the result at 255 characters; text of unknown length is better appended to it than passed
// through it.
std::string Format(const char* format, auto... args) {
  char b[256];
  std::snprintf(b, sizeof b, format, args...);
  return b;
}

uint32_t DacColour(const uint8_t* rgb) {
  using media::DacLevelTo8;
  return kOpaque | uint32_t{DacLevelTo8(rgb[0])} << 16 | uint32_t{DacLevelTo8(rgb[1])} << 8 | DacLevelTo8(rgb[2]);
}

// Adds rows as (first, count), joined to the last run if they touch or overlap it: (0, 16) and
// then (16, 48) give (0, 64). Only the last run is looked at, so runs have to come in rising order
// to end up disjoint.
void AddRows(std::vector<std::pair<int, int>>& runs, int first, int count) {
  if (count <= 0) return;
  if (!runs.empty() && runs.back().first + runs.back().second >= first) {
    int end = std::max(runs.back().first + runs.back().second, first + count);
    runs.back().first = std::min(runs.back().first, first);
    runs.back().second = end - runs.back().first;
    return;
  }
  runs.emplace_back(first, count);
}

}  // namespace

// Rows count from 1, channels from 0. The stride is kChannels whatever the tune's own number of
// channels; anything outside the pattern reads as an empty cell.
MachineState::Cell InspectorSnapshot::CellAt(int row, int channel) const {
  if (row < 1 || row > patternRows || channel < 0 || channel >= patternChannels) return MachineState::Cell{};
  return pattern[static_cast<size_t>(row - 1) * kChannels + static_cast<size_t>(channel)];
}

// The state is gathered first, since the tune's position and pattern are read from it. With no
// pattern playing both counts become 0, which makes CellAt give empty cells whatever is left in
// `pattern`. Channels past kChannels are cut, as they would run into the next row's cells.
void GatherInspector(pc::Machine& m, const StateWatch& watch, InspectorSnapshot& s) {
  GatherState(m, watch, s.state);
  const MachineState::Tune& t = s.state.tune;
  s.patternChannels = t.pattern < 0 ? 0 : std::min(GatherPattern(m, t.position, s.pattern), InspectorSnapshot::kChannels);
  s.patternRows = s.patternChannels > 0 ? InspectorSnapshot::kRows : 0;
}

// Tries scales from 8 down and takes the first at which the panel's lines fit the window's height,
// 64 pixels of width remain for the picture, and the picture keeps at least half the height it
// would have alone: 240 rows of 480 pass, 239 do not. If none fits, the panel covers the picture
// itself, at the largest scale that fits there, or else at 1.
InspectorPlacement PlaceInspector(bool wholeMultiples, int srcW, int srcH, int ww, int wh) {
  InspectorPlacement p;
  const Placement alone = PlacePicture(wholeMultiples, srcW, srcH, ww, wh);
  for (int s = 8; s >= 1; --s) {
    const int panelW = kInspectorColumns * kGlyphW * s;
    if (wh < kInspectorLines * kGlyphH * s || ww - panelW < 64) continue;
    Placement picture = PlacePicture(wholeMultiples, srcW, srcH, ww - panelW, wh);
    if (2 * picture.h < alone.h) continue;
    p.picture = picture;
    p.panel = Placement{ww - panelW, 0, panelW, wh};
    p.scale = s;
    return p;
  }
  p.over = true;
  p.picture = p.panel = alone;
  for (int s = 8; s > 1 && p.scale == 1; --s)
    if (kInspectorColumns * kGlyphW * s <= alone.w && kInspectorLines * kGlyphH * s <= alone.h) p.scale = s;
  return p;
}

// ---- the panel

Canvas InspectorPanel::CanvasOf() const {
  return Canvas{const_cast<uint32_t*>(pixels_.data()), w_, w_, h_};
}

// Works out the rectangle of each section from the top down and starts the buffer over; the same
// size, scale and mode leave it all alone. The drawing methods rely on these rectangles, so it
// ends by invalidating what was drawn.
void InspectorPanel::Resize(int w, int h, int scale, bool over) {
  w = std::max(w, 1), h = std::max(h, 1);
  if (w == w_ && h == h_ && scale == scale_ && over == over_ && !pixels_.empty()) return;
  w_ = w, h_ = h, scale_ = std::max(scale, 1), over_ = over;
  backdrop_ = over ? kSeeThrough : kPanel;
  pixels_.assign(static_cast<size_t>(w_) * static_cast<size_t>(h_), backdrop_);
  const int s = scale_, cw = kGlyphW * s, lh = kGlyphH * s, margin = cw, gap = 4 * s;
  const int inner = std::max(1, w_ - 2 * margin);
  int y = margin / 2;
  auto place = [](Section& sec, int left, int top, int width, int height) {
    sec.x = left, sec.y = top, sec.w = width, sec.h = height;
  };
  // The time and frame change with every frame, the machine's lines seldom.
  place(clock_, margin, y, inner, lh);
  place(machine_, margin, y + lh, inner, (kMachineLines - 1) * lh);
  y += kMachineLines * lh + gap;
  // The pattern takes what the other parts leave, those given up first that
  // would leave it fewer than five rows.
  auto rowsLeft = [&](bool voices, bool dac) {
    int fixed = (voices ? kVoiceLines * lh + gap : 0) + (dac ? kDacLines * lh + gap : 0);
    // The last 1 is the line of channel numbers above the rows.
    return (h_ - margin / 2 - y - fixed) / lh - 1;
  };
  hasVoices_ = hasDac_ = true;
  // The colours go first and the events with them, then the voices with the scope. At scale 1 a
  // height of 480 leaves 9 rows with everything shown; 400 would leave 4, so the colours go and
  // the pattern gets 13.
  if (rowsLeft(true, true) < 5) hasDac_ = false;
  if (rowsLeft(true, false) < 5) hasVoices_ = false;
  int rows = std::clamp(rowsLeft(hasVoices_, hasDac_), 1, 63);
  if (rows % 2 == 0) --rows;  // the row playing in the middle
  patternRows_ = rows;
  place(pattern_, margin, y, inner, (rows + 1) * lh);
  y += pattern_.h + gap;
  const int columns = inner / cw;
  // Three columns a voice, with twelve held back for the scope: 58 columns give (58 - 12) / 3 = 15
  // voices.
  voicesShown_ = hasVoices_ ? std::clamp((columns - 12) / 3, 1, kVoiceSlots) : 0;
  place(voices_, margin, y, voicesShown_ * 3 * cw, hasVoices_ ? kVoiceLines * lh : 0);
  const int scopeX = voices_.x + voices_.w + cw;
  place(scope_, scopeX, y, std::max(0, w_ - margin - scopeX), voices_.h);
  if (hasVoices_) y += voices_.h + gap;
  place(dac_, margin, y, hasDac_ ? 16 * cw : 0, hasDac_ ? kDacLines * lh : 0);
  const int eventsX = dac_.x + dac_.w + 2 * cw;
  place(events_, eventsX, y, std::max(0, w_ - margin - eventsX), dac_.h);
  eventLines_ = hasDac_ ? kDacLines : 0;
  Invalidate();
}

void InspectorPanel::Invalidate() {
  // A look no section composes, so that the next comparison fails for each. An empty string would
  // not do: it is the events' look while there are none.
  for (Section* s : {&clock_, &machine_, &pattern_, &voices_, &scope_, &dac_, &events_}) s->drawn.assign(1, '\x01');
  std::fill(pixels_.begin(), pixels_.end(), backdrop_);
  fresh_ = true;
}

// Clears a section for repainting and notes its rows as changed. `look` must be complete by now,
// since it is recorded here as what is drawn.
void InspectorPanel::Begin(Section& s) {
  FillBox(CanvasOf(), s.x, s.y, s.w, s.h, backdrop_);
  s.drawn = s.look;
  AddRows(changed_, std::max(0, s.y), std::min(h_, s.y + s.h) - std::max(0, s.y));
}

// Column and line count character cells within the section, while `right` and the x returned are
// pixels of the panel.
int InspectorPanel::Put(const Section& sec, int column, int line, const std::string& text, uint32_t colour,
                        int right) {
  const int s = scale_;
  return DrawText(CanvasOf(), sec.x + column * kGlyphW * s, sec.y + line * kGlyphH * s, s, text, colour,
                  right < 0 ? sec.x + sec.w : right);
}

void InspectorPanel::Update(const InspectorSnapshot& s, const int16_t* sound, size_t frames) {
  changed_.clear();
  if (pixels_.empty()) return;
  DrawMachine(s);
  DrawPattern(s);
  if (hasVoices_) {
    DrawVoices(s);
    DrawScope(sound, frames);
  }
  if (hasDac_) {
    DrawDac(s);
    DrawEvents(s);
  }
  // After a Resize or Invalidate the gaps between sections are new as well, and no section reports
  // those, so the whole height counts as changed.
  if (fresh_) {
    changed_.assign(1, {0, h_});
    fresh_ = false;
  }
  // Sorted by first row because AddRows joins a run only to the one before it; the result is in
  // rising order without overlaps.
  std::sort(changed_.begin(), changed_.end());
  std::vector<std::pair<int, int>> merged;
  for (const auto& [first, count] : changed_) AddRows(merged, first, count);
  changed_.swap(merged);
  // Where each row changed has something drawn, for a picture dimmed already.
  drawnSpan_.resize(static_cast<size_t>(h_));
  for (const auto& [first, count] : changed_)
    for (int y = first; y < first + count; ++y) {
      const uint32_t* row = &pixels_[static_cast<size_t>(y) * static_cast<size_t>(w_)];
      // The drawn pixels lie in [a, b); a row with none ends with both at w_, an empty span. Rows
      // not in changed_ keep their span, as their pixels are the same.
      int a = 0, b = w_;
      while (a < w_ && row[a] < kOpaque) ++a;
      while (b > a && row[b - 1] < kOpaque) --b;
      drawnSpan_[static_cast<size_t>(y)] = {a, b};
    }
}

// Composes all the text first, then compares the clock apart from the rest, so that a new frame
// time alone repaints one line.
void InspectorPanel::DrawMachine(const InspectorSnapshot& snap) {
  const MachineState& st = snap.state;
  std::string lines[kMachineLines];
  lines[0] = Format("%.3f s  frame %llu  %s", pc::TimeToSeconds(st.time), static_cast<unsigned long long>(st.frame),
                    st.scene.empty() ? "(no scene yet)" : st.scene.c_str());
  if (st.ended) lines[0] += Format("  ended, status %d", st.exitStatus);
  const MachineState::Video& v = st.video;
  lines[1] = Format("mode %02Xh %dx%d %.2f Hz   timer %.2f Hz (%u)  %s", v.mode, v.width, v.height, v.refreshHz,
                    st.timer.rateHz, st.timer.divisor, st.timer.handler.c_str());
  const MachineState::Xms& xm = st.xms;
  std::string xms = !xm.driver      ? "XMS none"
                    : xm.handle != 0 ? Format("XMS handle %u %u KB", xm.handle, xm.blockKb)
                                     : std::string("XMS no block");
  std::string files;
  for (size_t i = 0; i < st.dos.fileCount; ++i) {
    files += i == 0 ? " " : ", ";
    files += st.dos.files[i];
  }
  lines[2] = xms + Format("   heap %u of %u KB, %u free   files open %zu", st.dos.heapUsed / 1024,
                          st.dos.heapBytes / 1024, st.dos.heapLargestFree / 1024, st.dos.fileCount) + files;
  const MachineState::Tune& t = st.tune;
  if (t.loaded)
    lines[3] = Format("%s  position %d of %d  pattern %d  row %d  speed %d", t.file.c_str(), t.position,
                      t.songLength, t.pattern, t.row, t.speed);
  else
    lines[3] = t.file.empty() ? "no tune" : t.file + " not loaded";
  if (t.loaded && t.tempo > 0) lines[3] += Format("  %d bpm", t.tempo);
  clock_.look = lines[0];
  if (clock_.look != clock_.drawn) {
    Begin(clock_);
    Put(clock_, 0, 0, lines[0], kHead);
  }
  machine_.look.clear();
  for (int i = 1; i < kMachineLines; ++i) machine_.look.append(lines[i]).push_back('\n');
  // A flag raised changes a colour but no text, so its state has to be in the look or the change
  // would not be painted.
  machine_.look += t.cue.set ? 'C' : '-';
  machine_.look += t.beat.set ? 'B' : '-';
  machine_.look += t.songEnd.set ? 'E' : '-';
  if (machine_.look == machine_.drawn) return;
  Begin(machine_);
  for (int i = 1; i < 3; ++i) Put(machine_, 0, i - 1, lines[i], kDim);
  // The flags the scenes wait for, lit while raised.
  int right = machine_.x + machine_.w;
  const int flagsW = 18 * kGlyphW * scale_;  // "cue beat song end"
  // Put draws the tune's line either way; the flags follow only if two blank columns remain before
  // them. They need 17 columns of the 18 kept.
  if (Put(machine_, 0, 2, lines[3], kText) + 2 * kGlyphW * scale_ <= right - flagsW) {
    int x = right - flagsW;
    const Canvas c = CanvasOf();
    const int y = machine_.y + 2 * kGlyphH * scale_;
    x = DrawText(c, x, y, scale_, "cue ", t.cue.set ? kRaised : kFaint, right);
    x = DrawText(c, x, y, scale_, "beat ", t.beat.set ? kRaised : kFaint, right);
    DrawText(c, x, y, scale_, "song end", t.songEnd.set ? kRaised : kFaint, right);
  }
}

void InspectorPanel::DrawPattern(const InspectorSnapshot& snap) {
  const MachineState::Tune& t = snap.state.tune;
  const int columns = pattern_.w / (kGlyphW * scale_);
  const int channels = snap.patternChannels;
  // A full cell is ten characters and a blank. If the channels do not all fit so, the effect is
  // left out and a cell takes seven: in 58 columns four channels need 47 and stay full, while
  // eight would need 91 and become narrow, seven of them shown.
  cellColumns_ = 3 + channels * 11 <= columns ? 11 : 7;
  channelsShown_ = std::clamp((columns - 3) / cellColumns_, 0, channels);
  // The cells are not compared themselves: file, position, pattern and row stand for them. Widths
  // need no mention, since a change of size goes through Resize.
  pattern_.look = Format("%s|%d|%d|%d|%d|%d|%d", t.file.c_str(), t.loaded, t.position, t.pattern, t.row,
                         channels, snap.patternRows);
  if (pattern_.look == pattern_.drawn) return;
  Begin(pattern_);
  const int lh = kGlyphH * scale_;
  if (channels == 0) {
    Put(pattern_, 0, 0, t.loaded ? "no pattern playing yet" : "no tune playing", kDim);
    return;
  }
  for (int c = 0; c < channelsShown_; ++c) Put(pattern_, 3 + c * cellColumns_ + 1, 0, std::to_string(c + 1), kDim);
  const int mid = patternRows_ / 2;
  FillBox(CanvasOf(), pattern_.x, pattern_.y + (1 + mid) * lh, pattern_.w, lh, kCurrentRow);
  for (int i = 0; i < patternRows_; ++i) {
    // The row playing stays in the middle and the others move past it. With 9 rows shown and row 2
    // playing, the first three lines fall before row 1 and stay blank.
    const int row = t.row + i - mid;
    if (row < 1 || row > snap.patternRows) continue;
    const bool current = i == mid;
    const int line = 1 + i;
    Put(pattern_, 0, line, Format("%02d", row), current ? kText : (row - 1) % 4 == 0 ? kDim : kFaint);
    for (int c = 0; c < channelsShown_; ++c) {
      const MachineState::Cell cell = snap.CellAt(row, c);
      const std::string text = CellText(cell);  // "C-3 01 C40"
      const int col = 3 + c * cellColumns_ + 1;
      const bool note = cell.period != 0, sample = cell.sample != 0, effect = cell.effect != 0 || cell.param != 0;
      // The offsets follow CellText's fixed layout, note at 0, sample at 4, effect at 7, and have
      // to change with it.
      Put(pattern_, col, line, text.substr(0, 3), note ? kNote : kFaint);
      Put(pattern_, col + 4, line, text.substr(4, 2), sample ? kSample : kFaint);
      if (cellColumns_ == 11) Put(pattern_, col + 7, line, text.substr(7, 3), effect ? kEffect : kFaint);
    }
  }
}

void InspectorPanel::DrawVoices(const InspectorSnapshot& snap) {
  const MachineState::Card& card = snap.state.card;
  const int s = scale_, cw = kGlyphW * s, lh = kGlyphH * s;
  const int barH = 3 * lh - 2 * s, barW = 2 * cw;
  const int shown = card.present ? std::min(voicesShown_, card.activeVoices) : 0;
  voices_.look.assign(1, static_cast<char>(shown));
  for (int v = 0; v < shown; ++v) {
    const MachineState::Voice& vo = card.voices[static_cast<size_t>(v)];
    // The look holds the bar's height in pixels, not the volume, so a change too small to see
    // costs no repaint: at scale 1 the bar is 46 high, and volumes 2048 and 2100 both give 23. The
    // drawing below must use the same formula.
    const int level = vo.volume * barH / 4095;
    voices_.look += Format("%d,%d,%d,%d;", vo.playing, level, vo.pan, vo.sample);
  }
  if (voices_.look == voices_.drawn) return;
  Begin(voices_);
  const Canvas c = CanvasOf();
  if (!card.present) {
    Put(voices_, 0, 0, "no sound card", kDim);
    return;
  }
  for (int v = 0; v < shown; ++v) {
    const MachineState::Voice& vo = card.voices[static_cast<size_t>(v)];
    const int x = voices_.x + v * 3 * cw;
    Put(voices_, v * 3, 0, Format("%2d", v), vo.playing ? kText : kFaint);
    const int top = voices_.y + lh + s;
    FillBox(c, x, top, barW, barH, kTrack);
    const int level = vo.volume * barH / 4095;
    FillBox(c, x, top + barH - level, barW, level, vo.playing ? kLevel : kLevelIdle);
    // The pan: a mark along the bar's width, 0 left .. 15 right.
    const int panY = voices_.y + 4 * lh + lh / 2;
    FillBox(c, x, panY - s / 2, barW, std::max(1, s), kTrack);
    // The mark is 2 * s wide, so it travels barW - 2 * s and at 15 ends flush with the bar: at
    // scale 1, pan 0 is at 0, 7 at 6 and 15 at 14 of 16 pixels.
    FillBox(c, x + (vo.pan & 15) * (barW - 2 * s) / 15, panY - 3 * s, 2 * s, 6 * s, kPan);
    Put(voices_, v * 3, 5, vo.sample != 0 ? Format("%2d", vo.sample) : std::string("--"),
        vo.sample != 0 ? kSample : kFaint);
  }
}

// `sound` is stereo, left and right interleaved, `frames` pairs of it. The left is traced in the
// upper half and the right in the lower; without sound only the middle lines are drawn.
void InspectorPanel::DrawScope(const int16_t* sound, size_t frames) {
  if (scope_.w < 4 * scale_ || scope_.h <= 0) return;
  if (frames == 0) sound = nullptr;
  const size_t n = 2 * frames;
  // The look is a constant that only tells whether the scope was drawn since the last Invalidate;
  // the samples kept in scopeSeen_ decide the rest. The test for n == 0 keeps memcmp from a null
  // pointer.
  if (scope_.drawn == "scope" && scopeSeen_.size() == n &&
      (n == 0 || std::memcmp(scopeSeen_.data(), sound, n * sizeof(int16_t)) == 0))
    return;
  scopeSeen_.assign(sound, sound + n);
  scope_.look = "scope";
  Begin(scope_);
  const Canvas c = CanvasOf();
  FillBox(c, scope_.x, scope_.y, scope_.w, scope_.h, kScopeBack);
  const int half = scope_.h / 2;
  for (int side = 0; side < 2; ++side) {
    const int top = scope_.y + side * half, mid = top + half / 2, amp = half / 2 - scale_;
    FillBox(c, scope_.x, mid, scope_.w, std::max(1, scale_ / 2), kScopeMid);
    if (frames == 0) continue;
    int last = mid;
    for (int x = 0; x < scope_.w; ++x) {
      // One sample a column, without averaging: 800 frames over 100 columns take every eighth. As
      // x stays below the width, i stays below `frames`.
      const size_t i = static_cast<size_t>(x) * frames / static_cast<size_t>(scope_.w);
      const int y = mid - sound[2 * i + static_cast<size_t>(side)] * amp / 32768;
      // Each column is filled from the last one's height to its own, so that steep waves stay a
      // joined line.
      const int y0 = std::min(last, y), y1 = std::max(last, y);
      FillBox(c, scope_.x + x, y0, 1, y1 - y0 + std::max(1, scale_ / 2), side == 0 ? kLeft : kRight);
      last = y;
    }
  }
}

void InspectorPanel::DrawDac(const InspectorSnapshot& snap) {
  const auto& dac = snap.state.video.dac;
  // The raw bytes of the colours serve as the look, three to an entry. Entry 17 is read from byte
  // 51 and drawn in the second column of the second row.
  dac_.look.assign(reinterpret_cast<const char*>(dac.data()), dac.size());
  if (dac_.look == dac_.drawn) return;
  Begin(dac_);
  const int side = kGlyphW * scale_;
  const Canvas c = CanvasOf();
  for (int e = 0; e < 256; ++e)
    FillBox(c, dac_.x + (e % 16) * side, dac_.y + (e / 16) * side, side, side, DacColour(&dac[static_cast<size_t>(3 * e)]));
}

void InspectorPanel::DrawEvents(const InspectorSnapshot& snap) {
  const MachineState& st = snap.state;
  // Only the latest events that fit: of 20 with 8 lines, numbers 12 to 19. With just 3 they take
  // the last three lines.
  const size_t shown = std::min(st.eventCount, static_cast<size_t>(eventLines_));
  events_.look.clear();
  for (size_t i = st.eventCount - shown; i < st.eventCount; ++i)
    events_.look += Format("%lld ", static_cast<long long>(st.events[i].time)) + st.events[i].text + "\n";
  if (events_.look == events_.drawn) return;
  Begin(events_);
  // The newest at the foot, the older scrolling up.
  const int first = eventLines_ - static_cast<int>(shown);
  for (size_t i = 0; i < shown; ++i) {
    const TraceEvent& e = st.events[st.eventCount - shown + i];
    const int line = first + static_cast<int>(i);
    int x = Put(events_, 0, line, Format("%10.3f", pc::TimeToSeconds(e.time)), kDim);
    DrawText(CanvasOf(), x + kGlyphW * scale_, events_.y + line * kGlyphH * scale_, scale_, e.text,
             i + 1 == shown ? kText : kDim, events_.x + events_.w);
  }
}

// `dst` is the pixel under the panel's upper left corner, `pitch` counts pixels, and y0 to y1 are
// the panel's own rows, clipped to its height. With `dimmed` the picture there must be darkened
// already and free of older panel text, since backdrop pixels leave it as it is.
void InspectorPanel::Compose(uint32_t* dst, int pitch, int y0, int y1, bool dimmed) const {
  const int w = w_;
  for (int y = std::max(0, y0); y < std::min(h_, y1); ++y) {
    const uint32_t* src = &pixels_[static_cast<size_t>(y) * static_cast<size_t>(w)];
    uint32_t* out = dst + static_cast<size_t>(y) * static_cast<size_t>(pitch);
    if (!over_) {
      std::memcpy(out, src, static_cast<size_t>(w) * sizeof(uint32_t));
      continue;
    }
    // Without a branch, so that the compiler does it many pixels at a time.
    if (dimmed) {
      // A row past the end of drawnSpan_, as before the first Update, is gone through at its full
      // width.
      const auto [a, b] = y < static_cast<int>(drawnSpan_.size()) ? drawnSpan_[static_cast<size_t>(y)]
                                                                   : std::pair<int, int>{0, w};
      for (int x = a; x < b; ++x) out[x] = src[x] >= kOpaque ? src[x] : out[x];
      continue;
    }
    for (int x = 0; x < w; ++x) {
      // A quarter of the picture's brightness: the shift does all three colours at once, and the
      // mask drops the bits that fall into the neighbour's byte, so that 0x80 becomes 0x20. Doing
      // it twice to the same pixels would darken them again, which is why `dimmed` has its own
      // path.
      const uint32_t panel = src[x], dark = kOpaque | ((out[x] >> 2) & 0x003F3F3Fu);
      out[x] = panel >= kOpaque ? panel : dark;
    }
  }
}

}  // namespace host
