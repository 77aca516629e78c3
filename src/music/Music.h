// The music player: the sound-card layer, the tune loader, the sequencer and
// the note effects. The samples live in the card's memory; the card mixes the
// voices itself, so the player only writes registers, from the timer tick.
//
//   GusRegisters.cpp  the card: detection, reset, the voices' registers, uploads
//   ModLoader.cpp     the tune loader, the sample upload, the module's state
//   Sequencer.cpp     the tick, the rows, the tempo, the stand-in for a missing tune
//   Effects.cpp       the note effects and the scenes' signals
//   MusicTimer.cpp    the timer installs and restore, the music's handler
#pragma once

#include <cstdint>
#include <string>

#include "pc/Program.h"
#include "pc/Types.h"

// ---------------------------------------------------------------- the card

// The card's ports as GusDetect found them.
struct GusPorts {
  uint16_t basePort = 0;
  uint16_t statusPort = 0;
  uint16_t voicePort = 0;
  uint16_t selectPort = 0;
  uint16_t dataLowPort = 0;
  uint16_t dataHighPort = 0;
  uint16_t dramPort = 0;
};
extern GusPorts GusCard;

// Voice control and volume ramp control: stopped (bit 0) and stop (bit 1).
constexpr uint8_t kVoiceStopped = 0x03;

// Volume register values for tune volumes 0..64.
extern const uint16_t VolumeTable[65];

// 0 when a card was found (GusCard filled in), 1 when none.
uint16_t GusDetect();
void GusStart();
void GusReset();
void SilenceVoices();
void GusSetVoiceControl(uint8_t voice, uint8_t value);
void GusSetPan(uint8_t voice, uint8_t position);
void GusSetVolume(uint8_t voice, uint8_t v);
void GusRampVolume(uint8_t voice, uint8_t v);
void GusSetFrequency(uint8_t voice, uint16_t f);
void GusSetAddresses(uint8_t voice, uint32_t begin, uint32_t loopStart, uint32_t end);
// Copies `count` bytes of conventional memory into card memory at `address`.
void GusPoke(pc::FarPtr source, uint32_t address, uint16_t count);
void GusDelay();

// ---------------------------------------------------------------- the tune

struct SampleRecord {
  uint32_t begin;      // card address of the first byte
  uint32_t end;        // where the voice stops or loops
  uint32_t loopStart;
  uint16_t length;     // bytes
  uint16_t loopOffset; // loop start in bytes from the first byte
  uint16_t loopEnd;    // loopOffset + loop length, 16 bits
  uint16_t volume;     // the header's volume byte
  uint8_t loopMode;    // voice control value of a note: 8 looped, 0 once
};

struct TuneRecord {
  uint16_t channelCount;
  uint16_t patternBytes;
  uint8_t sampleCount;
  uint8_t songLength;
  uint8_t orders[128];
  uint8_t patternCount;
  // Slot p + 1 holds pattern p: a heap block of patternBytes bytes.
  pc::FarPtr patterns[128];
  SampleRecord samples[32];
  uint32_t cardNext;
  uint16_t panTable[9];  // pan of voices 1..8 for four-channel tunes
};
extern TuneRecord Tune;
// True from a successful LoadTune to the next LoadTune or MusicShutdown.
extern bool TuneLoaded;
// The file the last LoadTune read (its name stays after the close).
extern pc::DosFile TuneFile;

// Why the last LoadTune refused its file, for the tools' messages.
enum class TuneRefusal : uint8_t {
  kNone,
  kSixChannels,        // "6CHN"
  kUnknownSignature,   // four bytes of the signature text that name no layout
  kTooManyPatterns,    // more than the 127 pattern slots
};
extern TuneRefusal LastRefusal;

// Loads a tune into the player and the card; false when it is refused. A file
// without any accepted signature ends the program with a message.
bool LoadTune(const std::string& fileName);
void UploadSample(uint8_t i);
void MusicShutdown();

// ---------------------------------------------------------------- playing

struct PlayStateRecord {
  int16_t row;       // row last read, 1..64; 0 before the first
  int16_t orderPos;  // -1 before the first row
  uint16_t tick;     // ticks since the last row
  uint16_t speed;    // ticks per row
  uint32_t silentTicks;  // ticks of the stand-in for a missing tune, since the restart
  uint32_t emptyRows;    // rows read since the restart of positions the file holds no pattern for
  // The song's present round (RoundRow): its rows played, a bit each, a word a
  // position; whether it brought a cue and a song end; and once a whole round
  // brought no cue, the rows since the last cue of the stand-in's kind.
  uint64_t roundRows[256];
  bool roundCue, roundEnd;
  bool cueless;
  uint32_t cuelessRows;
};

// Without a tune the tick plays a silent stand-in, so that the scenes still
// get what they wait for: empty patterns of 64 rows at the starting speed 6
// (7.22 s at the show's rate), a cue at the end of each, and the song's end
// at the end of the twelfth, 86.7 s after the restart.
constexpr uint32_t kSilentPatternTicks = 64 * 6;
constexpr uint32_t kSilentSongPatterns = 12;
// A damaged tune counts alike: a cue after every 64 rows whose pattern the
// file does not hold. And a tune that would play on for ever without what
// the scenes wait for: once the song has come round (a row it played comes
// again), a round without a song end ends with one, and after a round
// without a cue every 64th row brings one.
constexpr uint32_t kSilentPatternRows = 64;
extern PlayStateRecord PlayState;

struct ChannelRecord {
  uint8_t sample;
  uint32_t begin;
  uint32_t end;
  uint32_t loopStart;
  int16_t volume;
  uint16_t frequency;
  uint8_t loopMode;
  int16_t period;
  int16_t targetPeriod;
  uint8_t effect;
  uint8_t param;
  int16_t portaSpeed;
  int16_t volumeSlide;
  uint8_t retrigCount;
  uint8_t vibratoPos;
  uint8_t vibratoSpeed;
  uint8_t vibratoDepth;
};
extern ChannelRecord Channels[16];
// Indexed by channel 1..8.
extern int16_t lastPeriod[9];
extern uint8_t noteCut[9];

// One timer tick of the player.
void MusicTick();
void NewRow();
// Back to the start of the song.
void RestartSong();
// Programs the timer for `bpm` beats per minute (16..255).
void SetTempo(uint16_t bpm);
// The frequency value of a period (at least 1).
uint16_t PeriodFrequency(int16_t period);

// ---------------------------------------------------------------- the timer (MusicTimer.cpp)

// 1,193,182 Hz / 22449: 53.15 ticks a second, the divisor of tempo 135.
constexpr uint16_t ShowTimerDivisor = 22449;

// The timer vector as an install found it; RestoreTimer puts it back.
extern pc::FarPtr SavedTimerVector;
extern pc::FarPtr MusicTimerHandlerAddress;

// Restarts the song, puts `handler` into the timer vector and then programs
// the show's rate.
void InstallTimerHandler(pc::FarPtr handler);
void InstallMusicTimer();
// The system's rate, then its handler back; every voice silenced.
void RestoreTimer();
// The tick of the intro, the drum scene and the end scroller.
void MusicTimerHandler();
// Registers the handler; part of InitMusicModule.
void InitMusicTimer();

// ---------------------------------------------------------------- effects

// The effect column's commands. Some differ from the usual MOD meanings: 0
// is no arpeggio, 5 slides volume and period by the same amount, 8 is the
// scenes' cue instead of panning.
enum ModEffect : uint8_t {
  kEffectNone = 0x0,
  kEffectSlideUp = 0x1,
  kEffectSlideDown = 0x2,
  kEffectTonePortamento = 0x3,
  kEffectVibrato = 0x4,
  kEffectVolumeAndPeriodSlide = 0x5,
  kEffectVibratoAndVolumeSlide = 0x6,
  kEffectTremolo = 0x7,
  kEffectCue = 0x8,
  kEffectSampleOffset = 0x9,
  kEffectVolumeSlide = 0xA,
  kEffectPositionJump = 0xB,
  kEffectSetVolume = 0xC,
  kEffectPatternBreak = 0xD,
  kEffectExtended = 0xE,
  kEffectSpeedOrTempo = 0xF,
};
// The sub-commands of effect E, in the parameter's high digit.
enum ModExtendedEffect : uint8_t {
  kExtendedFineSlideUp = 0x1,
  kExtendedFineSlideDown = 0x2,
  kExtendedRetrigger = 0x9,
  kExtendedFineVolumeUp = 0xA,
  kExtendedFineVolumeDown = 0xB,
  kExtendedNoteCut = 0xC,
};

extern const int16_t VibratoSine[64];
void RowEffect(uint8_t c);
// Effect C on channel c: the volume of its parameter (at most 63); 0 stops the voice.
void SetVolumeEffect(uint8_t c, ChannelRecord& ch);
void TickEffects();

// The player's state at program start.
void InitMusicModule();
