// The whole show's record (console, screens, trace, palette uploads, XMS
// calls, the machine at the exit) against its golden files, and against the
// rules that fix what it must hold: the start-up's lines, the main sequence's
// steps in order, every fade's 64 steps of one upload and one retrace, the
// figure's frames and eight trail copies, the drum scene's two retraces a
// pass, the timer handler's switch before the drum scene, and every resource
// given back.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "BuiltinDataSet.h"
#include "show/ShowSequence.h"
#include "support/GoldenFile.h"
#include "support/RecordedShow.h"

namespace {

using Event = host::ShowRecord::Event;

// How to review a change of each golden file; the test writes it on top of
// the file when it is regenerated.
const std::map<std::string, std::string> kHeaders = {
    {"console",
     "The whole show's console lines at noon, in order: text attribute, colours, the video mode\n"
     "each was written in, and the text between bars. A change here is a change of what the\n"
     "show says: every line must be one the show's rules make it write, in its colours, in a\n"
     "text mode (a line written in a graphics mode is never seen)."},
    {"screens",
     "Every text screen that a frame of the whole show showed, at the first frame that showed\n"
     "it, and the screen the program left at the exit. A change here is a change the viewer\n"
     "sees: check the start-up's lines and the closing line on a screen of their own."},
    {"trace",
     "The whole show's event trace at noon (as tanzhaus --headless --time-of-day 12:00:00\n"
     "--trace writes it, the XMS calls aside): scenes, video modes, vectors, timer divisors,\n"
     "files, cues, beats and the exit. Times move with any change of the show's bus traffic:\n"
     "look first at the lines that came or went, then at where the times begin to move."},
    {"palette",
     "Every upload to the DAC in the whole show: the time its first index was written and the\n"
     "entries it sent (the timer handler's, alike from tick to tick, as one line a run). A fade\n"
     "is 64 uploads one frame apart; a line that came or went is a fade step, a fade or a\n"
     "palette load that changed."},
    {"xms",
     "Every call of the extended-memory driver in the whole show: the query and the allocation\n"
     "of the start-up, the keyframe loader's six moves, the figure's fetches of one step record\n"
     "every 16 ticks, and the block's release after the figure scene."},
    {"traffic",
     "The bus traffic of each phase of the whole show, from one scene's or intro part's trace\n"
     "line to the next: bytes over the video bus, port reads and writes (the card's and the\n"
     "timer's among them), and the main line's DAC uploads, retrace waits and map-mask writes.\n"
     "A step that is lost or doubled changes its phase's counts even where no frame shows it:\n"
     "find the phase whose counts moved, and the step of it that makes that traffic."},
    {"state",
     "The machine when the whole show has ended: the vectors, the timer's rate, the card's\n"
     "voices, the extended memory, the heap and the files must all be as the system had them."},
};

TEST(ShowRecord, EachPartIsItsGoldenFile) {
  test::RecordedShow show({}, BuiltinDataSet());
  ASSERT_EQ(show.status, 0);
  const std::string regenerate =
      "Every line that changes needs its reason in a change of the show's code or data; the\n"
      "rules this record must follow are asserted by ShowRecord.FollowsTheShowsRules, which\n"
      "no rewrite of this file makes pass. To write it afresh after a change that is meant:\n"
      "  TANZHAUS_REGENERATE_GOLDEN=1 build/release/bin/tanzhaus_tests --gtest_filter='ShowRecord.*'\n"
      "and review the difference with git diff before committing it.";
  for (const auto& part : show.record.Parts())
    test::ExpectGolden("show-" + part.name + ".txt", kHeaders.at(part.name) + "\n" + regenerate, part.text);
}

// ---- the rules

std::string Entries(const Event& e) {
  char b[32];
  std::snprintf(b, sizeof b, "U%d..%d", e.first, e.first + e.count - 1);
  return b;
}

// The main line's work at the display, as a script: its palette uploads
// ("U0..49"), the retrace waits it ended ("W"), an upload with its wait as
// one step ("U0..49+W"), runs of one step as "64 x ...", between the trace
// lines of the scenes, video modes and timer vectors.
std::vector<std::string> DisplayScript(const host::ShowRecord& r) {
  std::vector<std::string> tokens;
  for (const Event& e : r.Events()) {
    if (e.kind == Event::kUpload && !e.interrupt) tokens.push_back(Entries(e));
    if (e.kind == Event::kWait) tokens.push_back("W");
    if (e.kind == Event::kTrace) {
      const std::string& l = r.Lines()[e.line].text;
      for (const char* kept : {"scene ", "intro ", "video mode ", "timer vector "})
        if (l.rfind(kept, 0) == 0) tokens.push_back(l);
    }
  }
  std::vector<std::string> steps;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i][0] == 'U' && i + 1 < tokens.size() && tokens[i + 1] == "W") {
      steps.push_back(tokens[i]);
      steps.back() += "+W";
      ++i;
    } else {
      steps.push_back(tokens[i]);
    }
  }
  std::vector<std::string> script;
  for (size_t i = 0; i < steps.size();) {
    size_t n = 1;
    while (i + n < steps.size() && steps[i + n] == steps[i]) ++n;
    script.push_back(n == 1 ? steps[i] : std::to_string(n) + " x " + steps[i]);
    i += n;
  }
  return script;
}

// Expected lines match exactly; "* x W" stands for any number of waits.
void ExpectScript(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  auto matches = [](const std::string& w, const std::string& g) {
    if (w == "* x W") return g == "W" || (g.size() > 4 && g.substr(g.size() - 4) == " x W");
    return w == g;
  };
  size_t i = 0;
  while (i < want.size() && i < got.size() && matches(want[i], got[i])) ++i;
  if (i == want.size() && i == got.size()) return;
  std::string msg = "the display script differs at its step " + std::to_string(i) + ":";
  for (size_t k = i; k < want.size() && k < i + 4; ++k) msg += "\n  want " + want[k];
  for (size_t k = i; k < got.size() && k < i + 4; ++k) msg += "\n  got  " + got[k];
  if (i > 0) msg += "\n  after " + got[i - 1];
  ADD_FAILURE() << msg;
}

// The indices of the events of one kind from `from` up to `to`.
std::vector<size_t> EventsOf(const host::ShowRecord& r, Event::Kind kind, size_t from, size_t to) {
  std::vector<size_t> v;
  for (size_t i = from; i < to; ++i)
    if (r.Events()[i].kind == kind) v.push_back(i);
  return v;
}

// The index in the events of the first trace line `text` after event `from`.
size_t TraceAt(const host::ShowRecord& r, const std::string& text, size_t from = 0) {
  for (size_t i = from; i < r.Events().size(); ++i) {
    const Event& e = r.Events()[i];
    if (e.kind == Event::kTrace && r.Lines()[e.line].text == text) return i;
  }
  return r.Events().size();
}

void ConsoleRules(const host::ShowRecord& r) {
  SCOPED_TRACE("the console");
  const std::vector<std::string> startUp = {
      kBanner, "GUS found.", "GUS is now operating.", "MOD will be loaded.", "MOD has been loaded into GUS.",
      "XMS-Handler found.", "Memory allocated.", "Animation data will be loaded.", "Animation is loaded."};
  std::vector<std::string> want = startUp;
  want.push_back("Show is finished.");
  want.push_back(kClosingLine);
  std::vector<std::string> got;
  for (const auto& c : r.Console()) got.push_back(c.text);
  ASSERT_EQ(got, want);
  // The banner is a screen row: nine blanks, the credit, nine blanks.
  EXPECT_EQ(std::string(kBanner).size(), 80u);
  EXPECT_EQ(std::string(kBanner).substr(0, 9), std::string(9, ' '));
  EXPECT_EQ(std::string(kBanner).substr(71), std::string(9, ' '));
  EXPECT_NE(kBanner[9], ' ');
  EXPECT_NE(kBanner[70], ' ');
  EXPECT_EQ(std::string(kClosingLine).size(), 55u);
  // Light green on blue, then white on black; the two later lines after a
  // text-mode switch, in the console's normal colours, and every line in
  // the text mode the show started in.
  for (size_t i = 0; i < want.size(); ++i) {
    uint8_t attr = i == 0 ? 0x1A : i < startUp.size() ? 0x0F : 0x07;
    EXPECT_EQ(r.Console()[i].attr, attr) << want[i];
    EXPECT_EQ(r.Console()[i].mode, 0x03) << want[i] << " is not written in text mode 3";
  }
}

void ScreenRules(const host::ShowRecord& r) {
  SCOPED_TRACE("the text screens");
  ASSERT_FALSE(r.Screens().empty());
  const std::vector<std::string> lines = {
      "GUS found.", "GUS is now operating.", "MOD will be loaded.", "MOD has been loaded into GUS.",
      "XMS-Handler found.", "Memory allocated.", "Animation data will be loaded.", "Animation is loaded."};
  std::string banner = kBanner;
  banner.erase(banner.find_last_not_of(' ') + 1);
  size_t shown = 0;
  for (const auto& s : r.Screens()) {
    if (s.atExit) break;
    // A start-up screen: the banner over a row of its own (it fills one),
    // then the messages so far, on a cleared screen.
    ASSERT_EQ(s.rows.size(), 25u);
    EXPECT_EQ(s.rows[0], banner) << "frame " << s.frame;
    EXPECT_EQ(s.rows[1], "") << "frame " << s.frame;
    size_t n = 0;
    while (n < lines.size() && s.rows[2 + n] == lines[n]) ++n;
    for (size_t row = 2 + n; row < 25; ++row) EXPECT_EQ(s.rows[row], "") << "frame " << s.frame << ", row " << row;
    EXPECT_EQ(s.cursorRow, static_cast<int>(2 + n)) << "frame " << s.frame;
    shown = std::max(shown, n);
  }
  EXPECT_GE(shown, 5u) << "the start-up's screens showed too few of its lines";
  // The program leaves the closing line alone on a text screen.
  const auto& last = r.Screens().back();
  ASSERT_TRUE(last.atExit);
  EXPECT_EQ(last.mode, 0x03);
  ASSERT_EQ(last.rows.size(), 25u) << "the show ends in a graphics mode";
  EXPECT_EQ(last.rows[0], kClosingLine);
  for (size_t row = 1; row < 25; ++row) EXPECT_EQ(last.rows[row], "") << "row " << row;
}

// The main sequence's steps as the trace shows them, in order (the music's
// cues, beats and song ends and the keyframe moves aside).
void SequenceRules(const host::ShowRecord& r) {
  SCOPED_TRACE("the main sequence");
  std::vector<std::string> want = {
      "vector 00h DivideErrorHandler",  // the show's own divide-error handler
      "scene start-up",
      "open indian.mod",
      "xms 08h query free memory: 15360 KB in all, 15360 KB in one block",
      "xms 09h allocate 260 KB: handle 1",
      "open anifi",
      "open orgman",
      "timer vector MusicTimerHandler",  // the first tune from its start
      "timer divisor 22449",
      "scene intro",
      "intro pictures",
      "video mode 12h",
      "open data\\handpic.PDT",
      "video mode 0Eh",
      "open data\\molvpic.PDT",
      "video mode 10h",
      "open data\\prespic.PDT",
      "scene title fire",
      "intro unchained picture",
      "video mode 13h",
      "open data\\fondrik.plm",
      "intro fire",
      "timer divisor 65536",
      "timer vector BIOS timer handler",
      "scene figure",
      "open fondrik.mod",
  };
  for (const char* t : {"blau", "blau2", "hand1", "kexoblau", "cord", "face1", "seite1", "seite2", "hinten1", "haar"})
    want.push_back(std::string("open data\\") + t + ".txm");
  for (const char* l : {
           "video mode 13h",
           "open orgman",
           "timer vector HandoverTimerHandler",  // the figure's one-tick handover
           "timer divisor 22449",
           "timer vector FigureTimerHandler",
           "timer vector MusicTimerHandler",  // the tune plays on after the trails
           "xms 0Ah free handle 1",  // the keyframes' block given back
           "video mode 03h",  // CloseFigurePart
           "scene drum",
           "video mode 10h",
           "open data\\girl1.PDT",
           "open data\\girl2.PDT",
           "open data\\girl3.PDT",
           "open data\\org1.txm",
           "open data\\org2.txm",
           "open data\\org3.txm",
           "open data\\drumpic.PDT",
           "timer divisor 65536",  // the tune change
           "timer vector BIOS timer handler",
           "video mode 13h",
           "open diving.mod",
           "timer vector MusicTimerHandler",
           "timer divisor 22449",
           "scene end scroller",
           "timer divisor 65536",  // the closing
           "timer vector BIOS timer handler",
           "scene closing",
           "video mode 03h",
           "vector 00h DOS divide overflow",  // the divide-error vector given back
           "exit status 0",
       })
    want.push_back(l);
  std::vector<std::string> got;
  for (const auto& l : r.Lines()) {
    const std::string& t = l.text;
    if (t == "cue" || t == "beat" || t == "song end" || t.rfind("xms 0Bh ", 0) == 0) continue;
    got.push_back(t);
  }
  size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  EXPECT_TRUE(i == want.size() && i == got.size())
      << "the trace differs from the main sequence at its line " << i << ": want \""
      << (i < want.size() ? want[i] : "(the end)") << "\", got \"" << (i < got.size() ? got[i] : "(the end)")
      << "\"" << (i > 0 ? ", after \"" + got[i - 1] + "\"" : "");
}

void XmsRules(const host::ShowRecord& r) {
  SCOPED_TRACE("the extended-memory calls");
  std::vector<std::string> moves;
  for (const auto& l : r.Lines())
    if (l.text.rfind("xms 0Bh ", 0) == 0) moves.push_back(l.text.substr(8));
  // The loader's six moves of 20 records, one after another into the block.
  ASSERT_GE(moves.size(), 6u + 1 + 94);
  std::string loader = moves[0].substr(moves[0].find(" from ") + 6);
  loader = loader.substr(0, loader.find(' '));
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(moves[k], "move 43440 bytes from " + loader + " to handle 1 at " + std::to_string(k * 43440));
  // Record 0 for the set-up, then one record after another to the same
  // place, the last one 94.
  std::string step = moves[6].substr(moves[6].find(" to ") + 4);
  size_t k = 6;
  while (k < moves.size() && moves[k] == "move 2172 bytes from handle 1 at 0 to " + step) ++k;
  EXPECT_GT(k, 6u) << "record 0 is not fetched before the figure scene";
  for (int record = 1; record <= 94; ++record, ++k) {
    ASSERT_LT(k, moves.size()) << "record " << record << " is never fetched";
    EXPECT_EQ(moves[k], "move 2172 bytes from handle 1 at " + std::to_string(record * 2172) + " to " + step);
  }
  EXPECT_EQ(k, moves.size()) << "moves after record 94";
  // The fetches come every 16 ticks of the figure's handler.
  std::vector<pc::Time> at;
  for (const auto& l : r.Lines())
    if (l.text.rfind("xms 0Bh move 2172 bytes from handle 1 at ", 0) == 0 && l.text.find(" at 0 to") == std::string::npos)
      at.push_back(l.time);
  const pc::Time tick = pc::CountToTime(22449, 1193182);
  for (size_t i = 1; i < at.size(); ++i)
    EXPECT_NEAR(static_cast<double>(at[i] - at[i - 1]), 16.0 * tick, 0.01 * tick) << "record " << i + 1;
}

void DisplayRules(const host::ShowRecord& r) {
  SCOPED_TRACE("the display services");
  // SetPlanarMode: its mode, then entries 0..254 black and a retrace.
  // FadeInOutBlack: 64 steps in and 64 out, an upload of entries 0..49 and a
  // retrace each (the cue wait between them waits for no retrace).
  const std::vector<std::string> picture = {"U0..254+W", "128 x U0..49+W"};
  std::vector<std::string> want = {"scene start-up", "timer vector MusicTimerHandler", "scene intro",
                                   "intro pictures"};
  for (const char* mode : {"video mode 12h", "video mode 0Eh", "video mode 10h"}) {
    want.push_back(mode);
    want.insert(want.end(), picture.begin(), picture.end());
  }
  const std::vector<std::string> rest = {
      "scene title fire",
      "intro unchained picture",
      "video mode 13h",
      // Entries 0..254 black with a retrace, then the picture's 64 steps in.
      "65 x U0..254+W",
      "intro fire",
      // The fire's colours straight to the DAC, then its 360 passes a
      // retrace each (the first pass's written with the colours).
      "U0..79+W",
      "359 x W",
      "timer vector BIOS timer handler",
      // The intro's last fade, 64 whole-palette steps.
      "64 x U0..254+W",
      "scene figure",
      "video mode 13h",
      // A retrace, then the whole palette before any frame and no upload of the
      // main line while the figure's handler runs: a retrace a frame.
      "W",
      "U0..255",
      "timer vector HandoverTimerHandler",
      "timer vector FigureTimerHandler",
      "* x W",
      "timer vector MusicTimerHandler",
      "video mode 03h",
      "scene drum",
      "video mode 10h",
      "U0..254+W",
      // girl1 in from black and dissolved, girl2 and girl3 blended in and
      // dissolved, 128 steps each, then the drum picture's 64 steps in.
      "448 x U0..49+W",
      // The frame loop, then FadeOutBlack's 64 steps.
      "* x W",
      "64 x U0..49+W",
      "timer vector BIOS timer handler",
      "video mode 13h",
      "timer vector MusicTimerHandler",
      "scene end scroller",
      // The scroller's colours straight to the DAC, then a retrace a frame
      // (the first written with the colours).
      "U0..254+W",
      "* x W",
      "timer vector BIOS timer handler",
      "scene closing",
      "video mode 03h",
  };
  want.insert(want.end(), rest.begin(), rest.end());
  ExpectScript(DisplayScript(r), want);
}

void FigureRules(const host::ShowRecord& r) {
  SCOPED_TRACE("the figure scene");
  const auto& ev = r.Events();
  size_t from = TraceAt(r, "timer vector FigureTimerHandler");
  size_t to = TraceAt(r, "timer vector MusicTimerHandler", from);
  ASSERT_LT(to, ev.size());
  // One copy of the ScreenBuffer after every frame's retrace; after the last
  // frame's copy, eight more with no retrace between them.
  std::vector<size_t> waits = EventsOf(r, Event::kWait, from, to);
  ASSERT_GT(waits.size(), 500u);
  EXPECT_EQ(ev[waits[0]].videoBytes, ev[from].videoBytes) << "video memory written before the first frame";
  for (size_t k = 1; k < waits.size(); ++k)
    ASSERT_EQ(ev[waits[k]].videoBytes - ev[waits[k - 1]].videoBytes, 64000u) << "frame " << k;
  EXPECT_EQ(ev[to].videoBytes - ev[waits.back()].videoBytes, 9 * 64000u)
      << "the last frame's copy and the eight trail copies";
  // The handler blacks DAC entry 0 on each of its ticks, and only then: at
  // least the 1504 ticks to record 94, and no more than the trail's few.
  size_t ticks = 0;
  for (size_t i = 0; i < ev.size(); ++i) {
    if (ev[i].kind != Event::kUpload || !ev[i].interrupt) continue;
    EXPECT_TRUE(i > from && i < to) << "the figure's handler runs at " << pc::TimeToSeconds(ev[i].time) << " s";
    EXPECT_EQ(ev[i].first, 0);
    EXPECT_EQ(ev[i].count, 1);
    ++ticks;
  }
  EXPECT_GE(ticks, 1504u);
  EXPECT_LE(ticks, 1504u + 8);
}

void DrumRules(const host::ShowRecord& r) {
  SCOPED_TRACE("the drum scene");
  const auto& ev = r.Events();
  size_t scene = TraceAt(r, "scene drum");
  size_t end = TraceAt(r, "scene end scroller", scene);
  ASSERT_LT(end, ev.size());
  // The frame loop: the waits after the drum picture's last fade step (the
  // 449th upload of the scene) and before the fade to black.
  std::vector<size_t> uploads = EventsOf(r, Event::kUpload, scene, end);
  ASSERT_EQ(uploads.size(), 1 + 448 + 64u);
  std::vector<size_t> loop = EventsOf(r, Event::kWait, uploads[448] + 1, uploads[449]);
  ASSERT_FALSE(loop.empty());
  // The fade-in's last wait first; then two a pass, with nothing drawn
  // between the two, and a pass draws at most a glyph (one map mask, 8 bytes)
  // before its waits and a sprite frame (a map mask a plane row, 70 rows of
  // 22 bytes in four planes) after them.
  loop.erase(loop.begin());
  ASSERT_EQ(loop.size() % 2, 0u) << "the waits do not come in pairs";
  EXPECT_GT(loop.size() / 2, 1140u) << "fewer passes than the story has characters";
  auto between = [&](size_t a, size_t b) {
    return std::make_pair(ev[b].mapMasks - ev[a].mapMasks, ev[b].videoBytes - ev[a].videoBytes);
  };
  for (size_t k = 0; k + 1 < loop.size(); k += 2) {
    auto inPass = between(loop[k], loop[k + 1]);
    ASSERT_EQ(inPass, std::make_pair(uint64_t{0}, uint64_t{0})) << "between the two waits of pass " << k / 2;
    if (k + 2 >= loop.size()) break;
    auto next = between(loop[k + 1], loop[k + 2]);
    bool sprite = next.first >= 280, glyph = next.first % 280 == 1;
    ASSERT_EQ(next, std::make_pair(uint64_t{280u * sprite + glyph}, uint64_t{6160u * sprite + 8u * glyph}))
        << "after pass " << k / 2;
  }
}

void StateRules(const host::ShowRecord& r) {
  SCOPED_TRACE("the machine at the exit");
  const auto& s = r.Final();
  test::ExpectGivenBack(s, true);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.xmsFreeKb, 15360u);
  EXPECT_EQ(s.mode, 0x03);
  EXPECT_EQ(s.consoleAttr, 0x07);
}

TEST(ShowRecord, FollowsTheShowsRules) {
  test::RecordedShow show({}, BuiltinDataSet());
  ASSERT_EQ(show.status, 0);
  ConsoleRules(show.record);
  ScreenRules(show.record);
  SequenceRules(show.record);
  XmsRules(show.record);
  DisplayRules(show.record);
  FigureRules(show.record);
  DrumRules(show.record);
  StateRules(show.record);
}

}  // namespace
