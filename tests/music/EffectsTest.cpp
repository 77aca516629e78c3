// The effect column, tick by tick.
#include <gtest/gtest.h>

#include "support/PlayerHarness.h"

namespace {

using harness::MakeSample;
using harness::Only;
using harness::Player;
using harness::RegWrite;
using harness::Writes;
using modfixture::Cell;
using modfixture::Mod;

struct Step {
  ChannelRecord ch;  // channel 1 after the call
  std::vector<RegWrite> writes;
  uint8_t cue, songEnd;
  uint16_t speed;
  uint32_t nextDivisor;
};

// Channel 1 plays `rows` from row 1 of pattern 0; returns the state after
// each call of MusicTick (element 0 is call 1).
std::vector<Step> Steps(const std::vector<Cell>& rows, int calls,
                      const std::function<void()>& afterLoad = {}, uint8_t sampleVolume = 40) {
  Mod mod;
  mod.samples.push_back(MakeSample(4000, 0, sampleVolume));
  mod.samples.back().loopWords = 1000;
  for (size_t r = 0; r < rows.size(); ++r) mod.At(0, static_cast<int>(r + 1), 1) = rows[r];
  mod.At(0, 64, 4) = {};
  std::vector<Step> steps;
  Player p;
  p.AddTune(mod.Bytes());
  p.Run([&](pc::Machine& m) {
    EXPECT_TRUE(LoadTune("tune.mod"));
    if (afterLoad) afterLoad();
    for (int i = 0; i < calls; ++i) {
      CueFlag = SongEndFlag = 0;
      Step s;
      s.writes = Writes(m, MusicTick);
      s.ch = Channels[1];
      s.cue = CueFlag;
      s.songEnd = SongEndFlag;
      s.speed = PlayState.speed;
      s.nextDivisor = m.pit.NextDivisor();
      steps.push_back(s);
    }
  });
  return steps;
}

// The frequency values written to voice 1 in a step.
std::vector<int> Frequencies(const Step& s) {
  std::vector<int> f;
  for (const RegWrite& w : Only(s.writes, 0x01))
    if (w.voice == 1) f.push_back(w.value);
  return f;
}

int F(int period) { return 88195 / period; }

TEST(Effects, PeriodSlidesAndPortamento) {
  struct Case {
    const char* what;
    std::vector<Cell> rows;
    int firstCall;
    std::vector<int> periods;  // channel 1's period after each call from firstCall on
  };
  const std::vector<Case> cases = {
      {"103h: by 3 on the row and each tick, then back", {{428, 1, 1, 0x03}}, 6,
       {425, 422, 419, 416, 413, 410, 428}},
      {"123h: the whole byte on the row, the low digit on ticks", {{428, 1, 1, 0x23}}, 6,
       {393, 390, 387}},
      {"205h", {{428, 1, 2, 0x05}}, 6, {433, 438, 443}},
      {"slides stop at period 1", {{20, 1, 1, 0xFF}}, 6, {1, 1}},
      {"E12h and E22h: once, on the row", {{428, 1, 0xE, 0x12}, {0, 0, 0xE, 0x22}}, 6,
       {426, 426, 426, 426, 426, 426, 430, 430}},
      {"3xx slides to its target and keeps it",
       {{428, 1, 0, 0}, {400, 0, 3, 5}, {380, 0, 3, 0}, {420, 0, 3, 0}}, 12,
       {428, 423, 418, 413, 408, 403, 400, 395, 390, 385, 380, 380, 380, 420}},
      {"300h before any speed: a lower target is reached at once",
       {{428, 1, 0, 0}, {400, 0, 3, 0}}, 12, {428, 400, 400}},
      {"503h: period and volume together", {{428, 1, 5, 0x03}}, 6, {425, 422, 419}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto steps = Steps(c.rows, c.firstCall + static_cast<int>(c.periods.size()) - 1);
    std::vector<int> periods;
    for (size_t i = static_cast<size_t>(c.firstCall - 1); i < steps.size(); ++i)
      periods.push_back(steps[i].ch.period);
    EXPECT_EQ(periods, c.periods);
  }
  // What reached the card on the tick that reads row 2 after 103h: the sixth
  // tick step (21 below the note), and nothing for the empty row.
  auto steps = Steps({{428, 1, 1, 0x03}}, 12);
  EXPECT_EQ(Frequencies(steps[11]), (std::vector<int>{F(407)}));
  EXPECT_EQ(steps[11].ch.frequency, F(407));
}

TEST(Effects, VibratoAddsTheWaveToThePeriod) {
  // 484h on the row and its six ticks leaves the wave at position 56; 40Fh
  // then adds the value there (-180 × 15 / 256, cut toward zero: -10) on
  // every application.
  auto steps = Steps({{428, 1, 4, 0x84}, {0, 0, 4, 0x0F}}, 14);
  EXPECT_EQ(steps[5].ch.vibratoPos, 8);
  EXPECT_EQ(steps[5].ch.period, 428 + 180 * 4 / 256);
  EXPECT_EQ(steps[11].ch.vibratoPos, 56);
  EXPECT_EQ(steps[11].ch.period, 418);
  EXPECT_EQ(steps[12].ch.period, 408);
  EXPECT_EQ(steps[13].ch.period, 398);
  // Position 60 and speed 4 wrap to 0, where the wave is 0.
  steps = Steps({{428, 1, 4, 0x4F}}, 6, [] { Channels[1].vibratoPos = 60; });
  EXPECT_EQ(steps[5].ch.vibratoPos, 0);
  EXPECT_EQ(steps[5].ch.period, 428);
}

TEST(Effects, VolumeChanges) {
  struct Case {
    const char* what;
    std::vector<Cell> rows;
    uint8_t sampleVolume;
    int call;
    int volume;
    int level;  // voice 1's volume register after the call; 0 leaves it unchecked
  };
  const std::vector<Case> cases = {
      {"A04h on volume 2", {{428, 1, 0xA, 0x04}}, 2, 6, 0, 0},
      {"A40h on volume 62", {{428, 1, 0xA, 0x40}}, 62, 6, 63, 0},
      {"A01h slides on every tick", {{428, 1, 0xA, 0x01}}, 30, 9, 26, VolumeTable[26]},
      {"EA3h", {{428, 1, 0xE, 0xA3}}, 30, 8, 33, 0},
      {"EB3h", {{428, 1, 0xE, 0xB3}}, 30, 8, 27, 0},
      {"C40h: at most 63, set at once", {{428, 1, 0xC, 0x40}}, 30, 6, 63, 0xEEF8},
      {"C00h without a note", {{428, 1, 0, 0}, {0, 0, 0xC, 0}}, 30, 12, 0, VolumeTable[0]},
      {"503h", {{428, 1, 5, 0x03}}, 40, 7, 34, VolumeTable[34]},
      {"a header volume of 64 starts the note at 63", {{428, 1, 0, 0}}, 64, 6, 63, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto steps = Steps(c.rows, c.call, {}, c.sampleVolume);
    EXPECT_EQ(steps.back().ch.volume, c.volume);
    if (c.level != 0) {
      auto volumes = Only(steps.back().writes, 0x09);
      ASSERT_FALSE(volumes.empty());
      EXPECT_EQ(volumes.back().value, c.level);
    }
  }
}

TEST(Effects, CutAndSetVolumeZeroStopTheVoice) {
  // C00h without a note stops a sounding voice at once.
  auto steps = Steps({{428, 1, 0, 0}, {0, 0, 0xC, 0}}, 12);
  EXPECT_EQ(Only(steps[11].writes, 0x00), (std::vector<RegWrite>{{1, 0, 3, 8}}));
  // ECxh keeps the row's note from starting; without a note it does nothing.
  steps = Steps({{428, 1, 0xE, 0xC5}}, 6);
  for (const RegWrite& w : Only(steps[5].writes, 0x00)) EXPECT_EQ(w.value, 3);
  steps = Steps({{428, 1, 0, 0}, {0, 0, 0xE, 0xC0}}, 12);
  EXPECT_TRUE(Only(steps[11].writes, 0x00).empty());
}

TEST(Effects, RetriggerAndSampleOffset) {
  // E93h at speed 6: the 3rd and 6th ticks after the row restart the sample,
  // the 6th just before the next row is read.
  auto steps = Steps({{428, 1, 0xE, 0x93}}, 14);
  std::vector<int> restarts;
  for (size_t i = 6; i < steps.size(); ++i)
    for (const RegWrite& w : Only(steps[i].writes, 0x00))
      if (w.value == 8) restarts.push_back(static_cast<int>(i + 1));
  EXPECT_EQ(restarts, (std::vector<int>{9, 12}));

  struct Case {
    uint8_t param;
    uint32_t moved;
  };
  for (Case c : {Case{0x00, 256}, Case{0xFF, 65536}}) {
    SCOPED_TRACE(int(c.param));
    // The move stays for the next note without a sample number; the
    // restart goes to the moved address.
    steps = Steps({{428, 1, 9, c.param}, {300, 0, 0, 0}}, 12);
    EXPECT_EQ(steps[5].ch.begin, 48 + c.moved);
    EXPECT_EQ(steps[11].ch.begin, 48 + c.moved);
    auto position = Only(steps[11].writes, 0x0A);
    ASSERT_FALSE(position.empty());
    EXPECT_EQ(position.back().value, static_cast<int>((48 + c.moved) >> 7));
  }
}

TEST(Effects, SpeedTempoAndSignals) {
  struct Case {
    const char* what;
    Cell cell;
    uint16_t speed;
    uint8_t songEnd, cue;
    uint32_t divisor;
  };
  for (const Case& c : {Case{"F0Fh", {0, 0, 0xF, 0x0F}, 15, 1, 0, 22449},
                        Case{"F00h", {0, 0, 0xF, 0x00}, 0, 0, 0, 22449},
                        Case{"F7Dh", {0, 0, 0xF, 0x7D}, 6, 0, 0, 24245},
                        Case{"820h without a note", {0, 0, 8, 0x20}, 6, 0, 1, 22449},
                        Case{"8FFh with a note", {428, 1, 8, 0xFF}, 6, 0, 1, 22449}}) {
    SCOPED_TRACE(c.what);
    auto steps = Steps({c.cell}, 6, [] {
      // The timer as the show's install leaves it.
      pc::Out8(0x43, 0x36);
      pc::Out8(0x40, 22449 & 0xFF);
      pc::Out8(0x40, 22449 >> 8);
    });
    const Step& s = steps[5];
    EXPECT_EQ(s.speed, c.speed);
    EXPECT_EQ(s.songEnd, c.songEnd);
    EXPECT_EQ(s.cue, c.cue);
    EXPECT_EQ(s.nextDivisor, c.divisor);
    EXPECT_TRUE(Only(s.writes, 0x0C).empty());  // a cue is no pan
  }
}

TEST(Effects, SignalsLeaveMarksInTheTrace) {
  Mod mod;
  mod.samples.push_back(MakeSample(100));
  mod.At(0, 1, 1) = {0, 0, 8, 0};
  mod.At(0, 1, 2) = {428, 1, 0, 0};
  mod.At(0, 1, 3) = {0, 0, 0xF, 0x0F};
  Player p;
  p.AddTune(mod.Bytes());
  p.Run([](pc::Machine&) {
    LoadTune("tune.mod");
    for (int i = 0; i < 6; ++i) MusicTick();
  });
  std::vector<std::string> marks;
  for (const std::string& m : p.out.marks)
    if (m == "cue" || m == "beat" || m == "song end") marks.push_back(m);
  EXPECT_EQ(marks, (std::vector<std::string>{"cue", "beat", "song end"}));
}

}  // namespace
