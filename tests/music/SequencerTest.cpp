// The sequencer: row timing, the order sequence, notes, the beat and tempo.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/PlayerHarness.h"

namespace {

using harness::MakeSample;
using harness::Only;
using harness::Player;
using harness::RegWrite;
using harness::Writes;
using modfixture::Cell;
using modfixture::Mod;

// Loads `mod`, restarts the song and calls MusicTick `calls` times; `each`
// runs after every call with its number (from 1).
void Play(const Mod& mod, int calls, const std::function<void(int, pc::Machine&)>& each) {
  Player p;
  p.AddTune(mod.Bytes());
  p.Run([&](pc::Machine& m) {
    ASSERT_TRUE(LoadTune("tune.mod"));
    RestartSong();
    for (int call = 1; call <= calls; ++call) {
      MusicTick();
      each(call, m);
    }
  });
}

// The card writes of call `call`.
std::vector<RegWrite> WritesOfCall(const Mod& mod, int call) {
  std::vector<RegWrite> w;
  Player p;
  p.AddTune(mod.Bytes());
  p.Run([&](pc::Machine& m) {
    LoadTune("tune.mod");
    for (int i = 1; i < call; ++i) MusicTick();
    w = Writes(m, MusicTick);
  });
  return w;
}

Mod OneSampleTune() {
  Mod mod;
  mod.samples.push_back(MakeSample(2000, 0, 40));
  mod.samples.back().loopWords = 500;
  mod.At(0, 64, 1) = {};
  return mod;
}

TEST(MusicTick, ReadsARowEverySpeedTicks) {
  struct Case {
    Cell first;
    std::vector<int> rows;  // after calls 1..14
  };
  for (const Case& c : {Case{{}, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2}},
                        Case{{0, 0, 0xF, 0}, {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                        Case{{0, 0, 0xF, 1}, {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                        Case{{0, 0, 0xF, 3}, {0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}}}) {
    Mod mod = OneSampleTune();
    mod.At(0, 1, 3) = c.first;
    std::vector<int> rows;
    Play(mod, 14, [&](int, pc::Machine&) { rows.push_back(PlayState.row); });
    EXPECT_EQ(rows, c.rows) << "speed " << int(c.first.param);
  }
}

TEST(MusicTick, PlaysOnePositionMoreThanTheSongLengthThenLoopsFromOne) {
  struct Case {
    uint8_t songLength;
    std::vector<int> positions;
  };
  for (const Case& c : {Case{3, {0, 1, 2, 3, 1, 2, 3, 1, 2}}, Case{0, {0, 1, 1, 1, 1}},
                        Case{1, {0, 1, 1, 1}}}) {
    Mod mod = OneSampleTune();
    mod.songLength = c.songLength;
    mod.At(0, 1, 1) = {0, 0, 0xF, 1};  // a row a tick
    mod.At(0, 1, 2) = {0, 0, 0xD, 0};  // and a position a row
    std::vector<int> positions;
    Play(mod, 5 + static_cast<int>(c.positions.size()),
         [&](int call, pc::Machine&) { if (call >= 6) positions.push_back(PlayState.orderPos); });
    EXPECT_EQ(positions, c.positions) << "song length " << int(c.songLength);
  }
}

TEST(MusicTick, PositionJumpAndBreakStartTheNextRowAtRowOne) {
  Mod mod = OneSampleTune();
  mod.songLength = 6;
  mod.orders[5] = 1;
  mod.At(0, 1, 1) = {0, 0, 0xF, 1};
  mod.At(0, 2, 4) = {0, 0, 0xB, 4};  // on to position 5
  mod.At(1, 2, 1) = {0, 0, 0xD, 0x33};
  std::vector<std::pair<int, int>> at;
  Play(mod, 10, [&](int call, pc::Machine&) {
    if (call >= 6) at.emplace_back(PlayState.orderPos, PlayState.row);
  });
  EXPECT_EQ(at, (std::vector<std::pair<int, int>>{{0, 1}, {4, 64}, {5, 1}, {5, 64}, {6, 1}}));
}

TEST(NewRow, StartsANoteInTheOrderTheCardNeeds) {
  Mod mod = OneSampleTune();
  mod.At(0, 1, 1) = {428, 1, 0, 0};
  auto w = WritesOfCall(mod, 6);
  // Address set-up of the sample, frequency, volume ramp, stop, addresses, go.
  std::vector<RegWrite> expected = {
      {1, 0x0A, 0, 16}, {1, 0x0B, 0x6000, 16}, {1, 0x02, 0, 16}, {1, 0x03, 0x6000, 16},
      {1, 0x04, (48 + 1000) >> 7, 16}, {1, 0x05, ((48 + 1000) & 0x7F) << 9, 16},
      {1, 0x01, 88195 / 428, 16},
      {1, 0x06, 0x7F, 8}, {1, 0x09, 0, 8}, {1, 0x07, 0, 8}, {1, 0x08, VolumeTable[40] >> 8, 8},
      {1, 0x0D, 0, 8},
      {1, 0x00, 3, 8},
      {1, 0x0A, 0, 16}, {1, 0x0B, 0x6000, 16}, {1, 0x02, 0, 16}, {1, 0x03, 0x6000, 16},
      {1, 0x04, (48 + 1000) >> 7, 16}, {1, 0x05, ((48 + 1000) & 0x7F) << 9, 16},
      {1, 0x00, 8, 8}};
  EXPECT_EQ(w, expected);
}

TEST(NewRow, RaisesTheBeatForNotesOnChannelTwo) {
  struct Case {
    const char* what;
    int channel;
    Cell cell;
    uint8_t beat;
  };
  for (const Case& c : {Case{"note", 2, {428, 1, 0, 0}, 1},
                        Case{"note at volume 0", 2, {428, 2, 0, 0}, 1},
                        Case{"note with a slide", 2, {428, 1, 1, 2}, 1},
                        Case{"note with set volume", 2, {428, 1, 0xC, 0x20}, 0},
                        Case{"note with volume 0", 2, {428, 1, 0xC, 0}, 0},
                        Case{"sample without a note", 2, {0, 1, 0, 0}, 0},
                        Case{"note on channel 1", 1, {428, 1, 0, 0}, 0},
                        Case{"note on channel 3", 3, {428, 1, 0, 0}, 0}}) {
    Mod mod = OneSampleTune();
    mod.samples.push_back(MakeSample(100, 0, 0));
    mod.At(0, 1, c.channel) = c.cell;
    uint8_t beat = 0;
    Play(mod, 6, [&](int call, pc::Machine&) { if (call == 6) beat = BeatFlag; });
    EXPECT_EQ(beat, c.beat) << c.what;
  }
}

TEST(NewRow, SetVolumeZeroKeepsTheNoteFromStarting) {
  Mod mod = OneSampleTune();
  mod.At(0, 1, 1) = {428, 1, 0xC, 0};
  Player p;
  p.AddTune(mod.Bytes());
  p.Run([&](pc::Machine& m) {
    LoadTune("tune.mod");
    for (int i = 0; i < 5; ++i) MusicTick();
    auto control = Only(Writes(m, MusicTick), 0x00);
    for (const RegWrite& w : control) EXPECT_EQ(w.value, 3);
    m.Delay(pc::kPicosPerSecond / 10);
    EXPECT_EQ(harness::ReadVoiceRegister(1, 0x80, false) & 3, 3);
    EXPECT_EQ(harness::ReadVoiceRegister(1, 0x89, true), VolumeTable[0]);
  });
}

TEST(NewRow, SampleWithoutANoteRestartsAtTheOldPitch) {
  Mod mod = OneSampleTune();
  mod.samples.push_back(MakeSample(600, 3, 50));
  mod.At(0, 1, 1) = {428, 1, 0, 0};
  mod.At(0, 2, 1) = {0, 2, 0, 0};
  auto w = WritesOfCall(mod, 12);
  uint32_t begin = 48 + 2000 + 16;
  uint32_t end = begin + 600;
  EXPECT_EQ(w, (std::vector<RegWrite>{{1, 0x0A, static_cast<int>(begin >> 7), 16},
                                      {1, 0x0B, static_cast<int>((begin & 0x7F) << 9), 16},
                                      {1, 0x02, static_cast<int>(begin >> 7), 16},
                                      {1, 0x03, static_cast<int>((begin & 0x7F) << 9), 16},
                                      {1, 0x04, static_cast<int>(end >> 7), 16},
                                      {1, 0x05, static_cast<int>((end & 0x7F) << 9), 16}}));
}

TEST(NewRow, DamagedTunesPlaySilenceWhereTheyHoldNothing) {
  // Positions naming patterns the file lacks, positions past the order table
  // and sample numbers without records: nothing sounds, nothing is read
  // out of bounds.
  Mod mod = OneSampleTune();
  mod.songLength = 255;
  for (int i = 0; i < 128; ++i) mod.orders[static_cast<size_t>(i)] = i % 2 ? 200 : 0;
  mod.At(0, 1, 1) = {428, 20, 0, 0};
  mod.At(0, 2, 2) = {300, 200, 0, 0};
  mod.At(0, 3, 3) = {1, 1, 0xF, 0};
  int notesOnChannel1 = 0;
  Player p;
  p.AddTune(mod.Bytes());
  p.Run([&](pc::Machine& m) {
    LoadTune("tune.mod");
    auto w = Writes(m, [] {
      for (int i = 0; i < 20000; ++i) MusicTick();
    });
    for (const RegWrite& x : w) notesOnChannel1 += x.voice == 1 && x.reg == 0x00 && x.value != 3;
    // Sample 20 of the tune has no card memory: the voice stops at once.
    m.Delay(pc::kPicosPerSecond / 100);
    EXPECT_EQ(harness::ReadVoiceRegister(1, 0x80, false) & 1, 1);
    EXPECT_EQ(harness::ReadVoiceRegister(2, 0x80, false) & 1, 1);
  });
  EXPECT_GT(notesOnChannel1, 50);
}

// What the scenes wait for comes from a tune that lacks it, so that they go
// on: the rows a file holds no pattern for bring a cue after every 64; once
// the song has come round (its one-position loop here, from row 129 on), a
// round without a song end ends with one, and after a round without a cue
// every 64th row brings one. Rows come every 6 calls.
TEST(NewRow, TunesWithoutCuesOrSongEndBringThemOnceTheSongComesRound) {
  struct Case {
    const char* what;
    Mod mod;
    int firstCue, firstEnd, roundRows;
  };
  Mod none = OneSampleTune();
  none.patterns.clear();
  Mod lost = OneSampleTune();
  lost.orders[1] = 3;  // position 1, the song's loop, names a pattern the file lacks
  Mod endless = OneSampleTune();
  Mod jumping = OneSampleTune();
  jumping.songLength = 3;
  jumping.orders[1] = 0, jumping.orders[2] = 1, jumping.orders[3] = 0;
  jumping.At(1, 32, 1) = {0, 0, 0xB, 0};  // position 2 half played, then back to position 1
  for (const Case& c : {Case{"no pattern at all", none, 64 * 6, 129 * 6, 64},
                        Case{"its loop lost", lost, 128 * 6, 129 * 6, 64},
                        Case{"neither cue nor song end", endless, 193 * 6, 129 * 6, 64},
                        Case{"a jump back", jumping, (161 + 64) * 6, 161 * 6, 64 + 32}}) {
    SCOPED_TRACE(c.what);
    std::vector<int> cues, ends;
    Play(c.mod, 14 * 64 * 6, [&](int call, pc::Machine&) {
      if (CueFlag) cues.push_back(call), CueFlag = 0;
      if (SongEndFlag) ends.push_back(call), SongEndFlag = 0;
    });
    ASSERT_GE(cues.size(), 2u);
    EXPECT_EQ(cues.front(), c.firstCue);
    EXPECT_EQ(cues[1] - cues[0], 64 * 6);
    ASSERT_GE(ends.size(), 2u);
    EXPECT_EQ(ends.front(), c.firstEnd);
    EXPECT_EQ(ends[1] - ends[0], c.roundRows * 6) << "a song end every round";
  }
}

// A tune that brings a cue and a song end in every round plays as it is:
// they come only from its cells.
TEST(NewRow, TunesThatBringCuesAndSongEndPlayAsTheyAre) {
  Mod mod = OneSampleTune();
  mod.At(0, 1, 1) = {0, 0, 0x8, 0};
  mod.At(0, 64, 2) = {0, 0, 0xF, 0x0F};
  std::vector<int> cueRows, endRows;
  Play(mod, 14 * 64 * 6, [&](int, pc::Machine&) {
    if (CueFlag) cueRows.push_back(PlayState.row), CueFlag = 0;
    if (SongEndFlag) endRows.push_back(PlayState.row), SongEndFlag = 0;
  });
  ASSERT_GE(cueRows.size(), 3u);
  ASSERT_GE(endRows.size(), 3u);
  EXPECT_EQ(std::count(cueRows.begin(), cueRows.end(), 1), static_cast<ptrdiff_t>(cueRows.size()));
  EXPECT_EQ(std::count(endRows.begin(), endRows.end(), 64), static_cast<ptrdiff_t>(endRows.size()));
}

TEST(SetTempo, ProgramsTheTimerDivisor) {
  struct Case {
    uint16_t bpm;
    int divisor;
  };
  Player p;
  p.Run([](pc::Machine& m) {
    for (Case c : {Case{125, 24245}, Case{130, 23313}, Case{135, 22449}, Case{150, 20205},
                   Case{255, 11885}, Case{47, 64482}, Case{32, 94709 & 0xFFFF}}) {
      SCOPED_TRACE(c.bpm);
      auto ports = harness::Ports(m, [&] { SetTempo(c.bpm); });
      ASSERT_EQ(ports.size(), 3u);
      EXPECT_EQ(ports[0].port, 0x43);
      EXPECT_EQ(ports[0].value, 0x36);
      EXPECT_EQ(ports[1].port, 0x40);
      EXPECT_EQ(ports[1].value, c.divisor & 0xFF);
      EXPECT_EQ(ports[2].port, 0x40);
      EXPECT_EQ(ports[2].value, c.divisor >> 8);
      EXPECT_EQ(m.pit.NextDivisor(), static_cast<uint32_t>(c.divisor));
      EXPECT_TRUE(m.cpu.InterruptsEnabled());
    }
  });
}

}  // namespace

// A tune that LoadTune refused leaves a silent stand-in: no voice is
// touched, a cue ends every pattern of 64 rows at speed 6, and the song ends
// with the twelfth.
TEST(MusicTick, WithoutATuneBringsTheCuesAndTheSongEndOfTwelveEmptyPatterns) {
  Mod refused = OneSampleTune();
  refused.signature = "6CHN";
  Player p;
  p.AddTune(refused.Bytes());
  p.Run([&](pc::Machine& m) {
    ASSERT_FALSE(LoadTune("tune.mod"));
    RestartSong();
    std::vector<int> cues, ends;
    std::vector<RegWrite> card = Writes(m, [&] {
      for (int call = 1; call <= 2 * 12 * 384; ++call) {
        CueFlag = SongEndFlag = 0;
        MusicTick();
        if (CueFlag) cues.push_back(call);
        if (SongEndFlag) ends.push_back(call);
      }
    });
    EXPECT_TRUE(card.empty());
    ASSERT_EQ(cues.size(), 24u);
    for (size_t i = 0; i < cues.size(); ++i) EXPECT_EQ(cues[i], 384 * static_cast<int>(i + 1));
    EXPECT_EQ(ends, (std::vector<int>{12 * 384, 24 * 384}));
    // A restart starts the stand-in from its beginning.
    RestartSong();
    CueFlag = 0;
    for (int call = 1; call < 384; ++call) MusicTick();
    EXPECT_EQ(CueFlag, 0);
    MusicTick();
    EXPECT_EQ(CueFlag, 1);
  });
}
