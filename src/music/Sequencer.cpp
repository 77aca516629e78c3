// Plays the loaded tune from the timer tick: every `speed` ticks the next row,
// its notes started on the card's voices, its effects handed on.
#include <cmath>

#include "machine/Shared.h"
#include "machine/TimerChip.h"
#include "music/Music.h"
#include "pc/Program.h"

PlayStateRecord PlayState;
ChannelRecord Channels[16];
int16_t lastPeriod[9];
uint8_t noteCut[9];

namespace {

constexpr uint8_t kBeatChannel = 2;

// The cells of the row now playing; a position whose pattern the file does
// not hold plays as empty rows (CountRow).
const uint8_t* RowCells() {
  int16_t pos = PlayState.orderPos;
  if (pos < 0 || pos >= 128) return nullptr;
  unsigned slot = Tune.orders[pos] + 1u;
  if (slot > Tune.patternCount || slot >= 128 || Tune.patterns[slot].seg == 0) return nullptr;
  const uint8_t* pattern = pc::RamPointer(Tune.patterns[slot], Tune.patternBytes);
  if (pattern == nullptr) return nullptr;
  return pattern + (PlayState.row - 1) * 4 * Tune.channelCount;
}

// Sample numbers without a record of their own play like a sample that got no
// card memory: nothing is heard.
const SampleRecord& SampleFor(uint8_t number) {
  static const SampleRecord none{};
  return number < 32 ? Tune.samples[number] : none;
}

// The stand-in for a tune that LoadTune refused: no voice is touched, but
// the cues and the song end come as a tune of empty patterns would bring them.
void SilentTick() {
  PlayState.silentTicks = PlayState.silentTicks + 1;
  if (PlayState.silentTicks % kSilentPatternTicks != 0) return;
  CueFlag = 1;
  pc::Mark("cue");
  if (PlayState.silentTicks % (kSilentPatternTicks * kSilentSongPatterns) != 0) return;
  SongEndFlag = 1;
  pc::Mark("song end");
}

// Every row, held or not. The patterns a damaged tune lost may have held the
// cues that the scenes wait for: its rows that the file does not hold bring
// a cue after every 64, as the stand-in's empty patterns do. `cue` says
// whether it raised one.
void CountRow(bool held, bool& cue) {
  if (held) return;
  PlayState.emptyRows = PlayState.emptyRows + 1;
  if (PlayState.emptyRows % kSilentPatternRows == 0) {
    CueFlag = 1;
    pc::Mark("cue");
    cue = true;
  }
}

// The rows a tune plays follow from the row it plays (jumps and breaks depend
// on its cells alone), so a row played a second time since the restart means
// the song has come round and will go round so for ever. A damaged tune may
// have lost the cells the scenes wait for, and they would wait for ever: a
// round that brought no song end ends with one, and once a round has brought
// no cue, every 64th row brings one, as the stand-in's patterns do. A tune
// that brings both in every round plays as it is.
void RoundRow(int16_t pos, int16_t row, bool cue, bool end) {
  PlayStateRecord& s = PlayState;
  if (s.cueless) {
    s.cuelessRows = s.cuelessRows + 1;
    if (s.cuelessRows % kSilentPatternRows == 0) {
      CueFlag = 1;
      pc::Mark("cue");
      cue = true;
    }
  }
  // The position is 0..255, the row 1..64.
  uint64_t& word = s.roundRows[static_cast<uint8_t>(pos)];
  const uint64_t bit = uint64_t{1} << ((row - 1) & 63);
  if ((word & bit) != 0) {
    const bool ended = s.roundEnd, cued = s.roundCue;
    for (uint64_t& w : s.roundRows) w = 0;
    s.roundCue = false;
    s.roundEnd = false;
    if (!cued && !s.cueless) {
      s.cueless = true;
      s.cuelessRows = 0;
    }
    // The end closes the round that ends; the row opens the next one.
    if (!ended) {
      SongEndFlag = 1;
      pc::Mark("song end");
    }
  }
  word |= bit;
  s.roundCue = s.roundCue || cue;
  s.roundEnd = s.roundEnd || end;
}

}  // namespace

uint16_t PeriodFrequency(int16_t period) {
  if (period < 1) period = 1;
  // 88,195 / 1 does not fit 16 bits; the card gets the low 16.
  return static_cast<uint16_t>(88195u / static_cast<uint32_t>(period));
}

void RestartSong() {
  PlayState.row = 0;
  PlayState.orderPos = -1;
  PlayState.tick = 0;
  PlayState.speed = 6;
  PlayState.silentTicks = 0;
  PlayState.emptyRows = 0;
  for (uint64_t& w : PlayState.roundRows) w = 0;
  PlayState.roundCue = false;
  PlayState.roundEnd = false;
  PlayState.cueless = false;
  PlayState.cuelessRows = 0;
}

void SetTempo(uint16_t bpm) {
  if (bpm == 0) return;  // no tempo to set; the timer keeps its rate
  long long exact = std::llround(1193180.0 / bpm * 2.54);
  auto divisor = static_cast<uint16_t>(static_cast<unsigned long long>(exact) & 0xFFFF);
  pc::Cli();
  ProgramTimer(divisor);
  pc::Sti();
}

void MusicTick() {
  if (!TuneLoaded) {
    SilentTick();
    return;
  }
  TickEffects();
  PlayState.tick = static_cast<uint16_t>(PlayState.tick + 1);
  if (PlayState.tick >= PlayState.speed) {
    PlayState.tick = 0;
    NewRow();
  }
}

void NewRow() {
  PlayState.row = static_cast<int16_t>(PlayState.row + 1);
  if (PlayState.row > 64) PlayState.row = 1;
  if (PlayState.row == 1) {
    PlayState.orderPos = static_cast<int16_t>(PlayState.orderPos + 1);
    if (PlayState.orderPos > Tune.songLength) PlayState.orderPos = 1;
  }
  const uint8_t* cells = RowCells();
  const int16_t pos = PlayState.orderPos, row = PlayState.row;
  bool cue = false, end = false;
  CountRow(cells != nullptr, cue);
  for (uint8_t c = 1; c <= Tune.channelCount && c <= 8; ++c) {
    ChannelRecord& ch = Channels[c];
    noteCut[c] = 0;
    uint8_t b[4] = {0, 0, 0, 0};
    if (cells != nullptr) {
      for (int i = 0; i < 4; ++i) b[i] = cells[(c - 1) * 4 + i];
    }
    auto period = static_cast<int16_t>(((b[0] & 0x0F) << 8) | b[1]);
    auto sample = static_cast<uint8_t>((b[0] & 0xF0) | (b[2] >> 4));
    ch.effect = b[2] & 0x0F;
    ch.param = b[3];
    ch.period = lastPeriod[c];
    if (period != 0) {
      if (ch.effect == kEffectTonePortamento) {
        ch.targetPeriod = period;
      } else {
        ch.period = period;
        lastPeriod[c] = period;
      }
    }
    if (sample != 0) {
      const SampleRecord& s = SampleFor(sample);
      ch.sample = sample;
      ch.begin = s.begin;
      ch.loopStart = s.loopStart;
      ch.end = s.end;
      ch.volume = static_cast<int16_t>(s.volume);
      ch.loopMode = s.loopMode;
      GusSetAddresses(c, ch.begin, ch.loopStart, ch.end);
    }
    ch.retrigCount = 0;
    RowEffect(c);
    // What the row's effects raised: a cue, a song end (RoundRow).
    cue = cue || ch.effect == kEffectCue;
    end = end || (ch.effect == kEffectSpeedOrTempo && ch.param == 15);
    if (period == 0) continue;
    // Start the note.
    ch.frequency = PeriodFrequency(ch.period);
    GusSetFrequency(c, ch.frequency);
    if (ch.effect == kEffectSetVolume) {
      SetVolumeEffect(c, ch);
    } else {
      if (ch.volume > 63) ch.volume = 63;
      GusRampVolume(c, static_cast<uint8_t>(ch.volume));
      if (c == kBeatChannel) {
        BeatFlag = 1;
        pc::Mark("beat");
      }
    }
    GusSetVoiceControl(c, kVoiceStopped);
    GusSetAddresses(c, ch.begin, ch.loopStart, ch.end);
    if (noteCut[c] == 0) GusSetVoiceControl(c, ch.loopMode);
  }
  RoundRow(pos, row, cue, end);
}
