// Instrument definitions (assets/tunes/*.ins) and the synthesiser that turns
// them into the 8-bit signed samples of a MOD file. The language is described
// in assets/tunes/README.md. All arithmetic is integer (FixedMath.h), so a
// definition renders to the same bytes everywhere.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "media/TrackerNotes.h"

namespace recipe {

// Amounts are kept as read: exact millionths of the written decimal
// (0.25 s is 250000), so that parsing involves no floating point.
using Micros = int64_t;

struct FilterDef {
  enum Kind { kNone, kLowpass, kHighpass, kBandpass, kNotch } kind = kNone;
  Micros cutoffHz = 0;
  Micros resonance = 0;   // 0..0.98
  Micros envOctaves = 0;  // cutoff × 2^(env × envelope)
  Micros envAttack = 0;   // seconds
  Micros envDecay = 0;    // seconds, time constant; 0 holds the envelope at 1
  Micros lfoHz = 0;
  Micros lfoOctaves = 0;
};

struct AmpDef {
  Micros attack = 0;      // seconds, linear rise
  Micros hold = 0;        // seconds at the peak
  Micros decay = 0;       // seconds, time constant towards sustain; 0 = none
  Micros sustain = -1;     // level the decay settles at; unset: 0 (a struck sound)
  Micros gate = -1;       // seconds after which the release starts; -1 = never
  Micros release = 0;     // seconds, time constant of the release
};

struct PartialDef {
  Micros ratio = 1000000;
  Micros level = 1000000;
  Micros decay = 0;  // seconds, time constant; 0 = none
};

struct LayerDef {
  enum Kind { kSine, kTriangle, kSaw, kSquare, kPulse, kNoise, kPluck, kModes, kFm } kind = kSine;
  int line = 0;
  bool hasHz = false;
  Micros hz = 0;
  Micros semis = 0;
  Micros ratio = 1000000;
  int voices = 1;
  Micros spreadCents = 0;
  Micros level = 1000000;
  Micros start = 0;  // seconds of silence before the layer sounds
  Micros width = 500000;
  Micros phase = 0;  // 0..1 of a cycle, for a single voice
  // Pitch glide: starts `pitchSemis` away and falls back with `pitchTime`.
  Micros pitchSemis = 0;
  Micros pitchTime = 0;
  Micros vibratoHz = 0;
  Micros vibratoCents = 0;
  Micros vibratoDelay = 0;
  // Plucked string.
  Micros decay = 1000000;  // seconds to fall by 60 dB
  Micros bright = 500000;
  Micros buzz = 0;
  Micros pick = 0;          // picking position, 0..0.9 of the string (0: 0.3)
  Micros noise = 250000;    // share of noise in the pluck
  // Struck body: partials.
  std::vector<PartialDef> partials;
  // Two-operator FM.
  Micros modRatio = 1000000;
  Micros index = 0;
  Micros indexDecay = 0;
  Micros indexSustain = 0;
  FilterDef filter;
  AmpDef amp;
};

struct InstrumentDef {
  std::string name;
  std::string file;
  int line = 0;
  int note = -1;            // tracker note index (octave × 12 + semitone) of the sample's rate
  bool hasRoot = false;
  Micros rootHz = 0;        // the pitch the sample sounds at on `note`
  Micros length = 0;        // seconds
  Micros loop = 0;          // seconds at the end that repeat; 0 = one-shot
  Micros xfade = -1;        // seconds of loop crossfade; -1 = automatic
  Micros highpassHz = 0;
  Micros lowpassHz = 0;
  Micros drive = 0;         // 0 = none, else the gain into a soft clipper
  Micros echoTime = 0;
  Micros echoFeedback = 0;
  Micros echoMix = 0;
  Micros peak = 1000000;    // level of the loudest byte, 1 = ±127
  uint64_t seed = 0;
  std::vector<LayerDef> layers;
};

// Parses one definitions file; `name` goes into error messages ("name:line: ...").
bool ParseInstruments(const std::string& text, const std::string& name,
                      std::map<std::string, InstrumentDef>& out, std::string& error);

// A rendered sample: signed bytes, even length; loopStart/loopLength in bytes
// (loopLength 0 for a one-shot).
struct RenderedSample {
  std::vector<int8_t> data;
  uint32_t loopStart = 0;
  uint32_t loopLength = 0;
};
bool RenderInstrument(const InstrumentDef& def, RenderedSample& out, std::string& error);

// A decimal such as "-12.5", "0.25" or "30ms" as exact millionths.
bool ParseMicros(const std::string& text, Micros& out);

// Tracker notes: "C-2", "F#3"; octaves 0..4 (media/TrackerNotes.h).
using media::NotePeriod;
using media::ParseNoteName;
// The rate in Hz × 65536 at which the card plays a sample on `period`:
// 41,160 × (88,195 div period) / 1,024.
int64_t PlaybackRateQ16(int period);
// The musical pitch of a note index in Hz × 1,000,000 (C-2 is middle C).
Micros NotePitchHz(int note);

}  // namespace recipe
