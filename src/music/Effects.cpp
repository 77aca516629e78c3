// What the effect column of a cell does: once on the row that carries it, and
// on every tick until the next row. Three uses are signals to the scenes: a
// cue (effect 8), the song's end (speed 15) and, in the sequencer, the beat.
#include "machine/Shared.h"
#include "music/Music.h"
#include "pc/Program.h"

namespace {

// Runs the effects in two halves over the ChannelRecords. NewRow calls RowEffect after loading a
// cell and before starting its note; MusicTick calls TickEffects before counting the tick, so at
// speed 6 the tick half runs six times per row, the last just ahead of the next row. The row half
// leaves slide amounts, vibrato settings and the retrigger count in the record for the tick half.
// NewRow reloads the period from lastPeriod, so only tone portamento, which stores its result
// there, carries over to the next row.
int16_t Add16(int16_t a, int b) { return static_cast<int16_t>(a + b); }

// The clamp keeps the divisor in PeriodFrequency at 1 or more; period 428 gives 88195 / 428 = 206.
void ApplyPeriod(uint8_t c, ChannelRecord& ch) {
  if (ch.period < 1) ch.period = 1;
  ch.frequency = PeriodFrequency(ch.period);
  GusSetFrequency(c, ch.frequency);
}

// The clamped value is stored back, so a slide held at 63 comes down on its first step the other
// way.
void ApplyVolume(uint8_t c, ChannelRecord& ch) {
  if (ch.volume < 0) ch.volume = 0;
  if (ch.volume > 63) ch.volume = 63;
  GusSetVolume(c, static_cast<uint8_t>(ch.volume));
}

// Down by the low digit up to 15, else up by the high digit.
int16_t SlideAmount(uint8_t p) { return p <= 15 ? static_cast<int16_t>(-(p & 0x0F)) : static_cast<int16_t>(p >> 4); }

// Moves first, then reads. The speed is one digit, so the position reaches at most 63 + 15 = 78
// and one subtraction wraps it. At the crest, depth 8 gives 255 * 8 / 256 = 7. Vibrato and tremolo
// share the position, and a new note does not reset it.
int WaveValue(ChannelRecord& ch) {
  ch.vibratoPos = static_cast<uint8_t>(ch.vibratoPos + ch.vibratoSpeed);
  if (ch.vibratoPos >= 64) ch.vibratoPos = static_cast<uint8_t>(ch.vibratoPos - 64);
  return VibratoSine[ch.vibratoPos & 63] * ch.vibratoDepth / 256;
}

void VibratoStep(uint8_t c, ChannelRecord& ch) {
  ch.period = Add16(ch.period, WaveValue(ch));
  ApplyPeriod(c, ch);
}

void TremoloStep(uint8_t c, ChannelRecord& ch) {
  ch.volume = Add16(ch.volume, WaveValue(ch));
  ApplyVolume(c, ch);
}

void VolumeSlide(uint8_t c, ChannelRecord& ch) {
  ch.volume = Add16(ch.volume, ch.volumeSlide);
  ApplyVolume(c, ch);
}

// Addresses go first, since writing them puts the position back to begin; loopMode then clears the
// stop bits and the voice runs.
void Retrigger(uint8_t c, const ChannelRecord& ch) {
  GusSetAddresses(c, ch.begin, ch.loopStart, ch.end);
  GusSetVoiceControl(c, ch.loopMode);
}

void RowExtended(uint8_t c, ChannelRecord& ch) {
  uint8_t y = ch.param & 0x0F;
  switch (ch.param >> 4) {
    case kExtendedFineSlideUp:
      ch.period = Add16(ch.period, -y);
      ApplyPeriod(c, ch);
      break;
    case kExtendedFineSlideDown:
      ch.period = Add16(ch.period, y);
      ApplyPeriod(c, ch);
      break;
    case kExtendedRetrigger:
      // TickEffects counts this down: with y = 3 the sample restarts on the third and sixth tick.
      ch.retrigCount = y;
      break;
    case kExtendedFineVolumeUp:
      ch.volume = Add16(ch.volume, y);
      ApplyVolume(c, ch);
      break;
    case kExtendedFineVolumeDown:
      ch.volume = Add16(ch.volume, -y);
      ApplyVolume(c, ch);
      break;
    case kExtendedNoteCut:
      // NewRow reads this after the effect and leaves the voice of this row's note stopped.
      noteCut[c] = 1;
      break;
    default:
      break;
  }
}

}  // namespace

// 255 · sin(2πi/64), cut toward zero.
const int16_t VibratoSine[64] = {
    0, 24, 49, 74, 97, 120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
    255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97, 74, 49, 24,
    0, -24, -49, -74, -97, -120, -141, -161, -180, -197, -212, -224, -235, -244, -250, -253,
    -255, -253, -250, -244, -235, -224, -212, -197, -180, -161, -141, -120, -97, -74, -49, -24,
};

// A row with a note runs this twice, from RowEffect and then from NewRow in place of the volume
// ramp. The capped parameter is stored back, and the second pass gives the same result.
void SetVolumeEffect(uint8_t c, ChannelRecord& ch) {
  if (ch.param > 63) ch.param = 63;
  if (ch.param == 0) {
    // Volume 0 cuts the note: the voice stops, and a note of this row stays unstarted.
    ch.volume = 0;
    GusSetVolume(c, 0);
    GusSetVoiceControl(c, kVoiceStopped);
    noteCut[c] = 1;
  } else {
    ch.volume = ch.param;
    GusSetVolume(c, static_cast<uint8_t>(ch.volume));
  }
}

void RowEffect(uint8_t c) {
  if (c < 1 || c > 8) return;
  ChannelRecord& ch = Channels[c];
  uint8_t x = ch.param >> 4, y = ch.param & 0x0F;
  switch (ch.effect) {
    case kEffectSlideUp:
      // The row takes the whole parameter, the ticks only its low digit: 0x24 lowers the period by
      // 36 here and by 4 per tick.
      ch.period = Add16(ch.period, -ch.param);
      ApplyPeriod(c, ch);
      break;
    case kEffectSlideDown:
      ch.period = Add16(ch.period, ch.param);
      ApplyPeriod(c, ch);
      break;
    case kEffectTonePortamento:
      // The speed is signed towards the target; a parameter of 0 keeps the earlier speed and sign.
      if (ch.param != 0)
        ch.portaSpeed = static_cast<int16_t>(ch.period > ch.targetPeriod ? -ch.param : ch.param);
      ApplyPeriod(c, ch);
      lastPeriod[c] = ch.period;
      break;
    case kEffectVibrato:
      ch.vibratoSpeed = x;
      ch.vibratoDepth = y;
      VibratoStep(c, ch);
      break;
    case kEffectVolumeAndPeriodSlide: {
      // 0x20 gives +2, raising both volume and period, so the pitch falls; 0x03 gives -3 for both.
      int16_t a = SlideAmount(ch.param);
      ch.volumeSlide = a;
      ch.portaSpeed = a;
      VolumeSlide(c, ch);
      ch.period = Add16(ch.period, a);
      ApplyPeriod(c, ch);
      break;
    }
    case kEffectVibratoAndVolumeSlide:
      ch.vibratoSpeed = x;
      ch.vibratoDepth = y;
      ch.volumeSlide = SlideAmount(ch.param);
      VolumeSlide(c, ch);
      VibratoStep(c, ch);
      break;
    case kEffectTremolo:
      ch.vibratoSpeed = x;
      ch.vibratoDepth = y;
      TremoloStep(c, ch);
      break;
    case kEffectCue:
      CueFlag = 1;
      pc::Mark("cue");
      break;
    case kEffectSampleOffset:
      // 0x10 skips 17 * 256 = 4352 bytes. A note on this row also starts from the moved begin.
      ch.begin += (uint32_t{ch.param} + 1) * 256;
      Retrigger(c, ch);
      break;
    case kEffectVolumeSlide:
      ch.volumeSlide = SlideAmount(ch.param);
      VolumeSlide(c, ch);
      break;
    case kEffectPositionJump:
      // From 64 the next NewRow wraps to row 1 and moves orderPos on. The remaining channels of
      // the present row still play.
      PlayState.row = 64;
      PlayState.orderPos = ch.param;
      break;
    case kEffectSetVolume:
      SetVolumeEffect(c, ch);
      break;
    case kEffectPatternBreak:
      PlayState.row = 64;
      break;
    case kEffectExtended:
      RowExtended(c, ch);
      break;
    case kEffectSpeedOrTempo:
      if (ch.param <= 15) {
        // 0 acts like 1, as the tick count is already 1 when it is compared.
        PlayState.speed = ch.param;
        if (ch.param == 15) {
          SongEndFlag = 1;
          pc::Mark("song end");
        }
      } else {
        SetTempo(ch.param);
      }
      break;
    default:
      break;
  }
}

void TickEffects() {
  for (uint8_t c = 1; c <= Tune.channelCount && c <= 8; ++c) {
    ChannelRecord& ch = Channels[c];
    switch (ch.effect) {
      case kEffectSlideUp:
        ch.param &= 0x0F;
        ch.period = Add16(ch.period, -ch.param);
        ApplyPeriod(c, ch);
        break;
      case kEffectSlideDown:
        ch.param &= 0x0F;
        ch.period = Add16(ch.period, ch.param);
        ApplyPeriod(c, ch);
        break;
      case kEffectTonePortamento: {
        ch.period = Add16(ch.period, ch.portaSpeed);
        // The direction decides which side is past: from 428 to 214 at -16, the fourteenth step
        // gives 204 and is set back to 214.
        bool past = ch.portaSpeed < 0 ? ch.period < ch.targetPeriod : ch.period > ch.targetPeriod;
        if (past) ch.period = ch.targetPeriod;
        ApplyPeriod(c, ch);
        lastPeriod[c] = ch.period;
        break;
      }
      case kEffectVibrato:
        VibratoStep(c, ch);
        break;
      case kEffectVolumeAndPeriodSlide:
        VolumeSlide(c, ch);
        ch.period = Add16(ch.period, ch.portaSpeed);
        ApplyPeriod(c, ch);
        break;
      case kEffectVibratoAndVolumeSlide:
        VolumeSlide(c, ch);
        VibratoStep(c, ch);
        break;
      case kEffectTremolo:
        TremoloStep(c, ch);
        break;
      case kEffectVolumeSlide:
        VolumeSlide(c, ch);
        break;
      case kEffectExtended:
        // A low digit of 0 stays out, or the count would wrap from 0 to 255.
        if ((ch.param >> 4) == kExtendedRetrigger && (ch.param & 0x0F) != 0) {
          ch.retrigCount = static_cast<uint8_t>(ch.retrigCount - 1);
          if (ch.retrigCount == 0) {
            ch.retrigCount = ch.param & 0x0F;
            Retrigger(c, ch);
          }
        }
        break;
      default:
        break;
    }
  }
}
