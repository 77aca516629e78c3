/*
 * Turns instrument source text into InstrumentDef records, using integers alone, and converts
 * periods and notes to rates and pitches. ParseInstruments walks the lines in order with two
 * cursors, the open instrument and its newest layer, and each setting is stored through one of
 * them. Values pass through Parser::Number, which relies on ParseMicros for exact millionths and
 * then checks the range. What can only be judged once the text has been read, such as a missing
 * length, is checked in a last pass.
 */
#include "Instruments.h"

#include <algorithm>
#include <array>
#include <functional>
#include <sstream>

#include "FixedMath.h"
#include "recipe/SourceText.h"

namespace recipe {
namespace {

using namespace fx;

}  // namespace

// Reads a decimal number with an optional sign and an optional "s" or "ms" suffix as exact
// millionths, in seconds when there is a suffix. Anything that would need rounding is refused, and
// `out` is written only on success.
bool ParseMicros(const std::string& text, Micros& out) {
  std::string s = text;
  int64_t scale = 1;
  // "ms" has to be tried before "s", since "5ms" ends in both.
  if (s.size() > 2 && s.compare(s.size() - 2, 2, "ms") == 0) {
    s.resize(s.size() - 2);
    scale = 1000;
  } else if (s.size() > 1 && s.back() == 's') {
    s.pop_back();
  }
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  int64_t whole = 0;
  int digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    whole = whole * 10 + (s[i++] - '0');
    // Twelve digits keep the value below 10^18 once multiplied by a million, which fits in 64
    // bits.
    if (++digits > 12) return false;
  }
  int64_t frac = 0;
  int fracDigits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (++fracDigits > 6) return false;
      frac = frac * 10 + (s[i++] - '0');
    }
  }
  // Leftover characters or a number without digits fail here; "5." and ".5" both pass.
  if (i != s.size() || digits + fracDigits == 0) return false;
  // Pads the fraction to six places: "1.5" arrives as 5 with one digit and becomes 500000.
  while (fracDigits < 6) {
    frac *= 10;
    ++fracDigits;
  }
  int64_t v = whole * kMicro + frac;
  // Milliseconds must come out as whole microseconds: "2.5ms" is 2500000 / 1000 = 2500, while
  // "0.0005ms" leaves 500 over and is refused.
  if (v % scale != 0) return false;
  v /= scale;
  out = negative ? -v : v;
  return true;
}

namespace {

struct Parser : SourcePlace {
  // `lo` and `hi` are inclusive and in millionths like the value, so callers write them as
  // multiples of kM. `out` keeps its old value on failure; `key` serves only the message.
  bool Number(const std::string& key, const std::string& text, Micros lo, Micros hi, Micros& out) {
    Micros v = 0;
    if (!ParseMicros(text, v)) return Fail("'" + text + "' is not a number (" + key + ")");
    if (v < lo || v > hi) return Fail(key + " " + text + " is out of range");
    out = v;
    return true;
  }
};

constexpr Micros kM = kMicro;

// An unknown word leaves `kind` as it was and returns false; the caller words the error.
bool ParseFilterKind(const std::string& t, FilterDef::Kind& kind) {
  if (t == "lowpass") kind = FilterDef::kLowpass;
  else if (t == "highpass") kind = FilterDef::kHighpass;
  else if (t == "bandpass") kind = FilterDef::kBandpass;
  else if (t == "notch") kind = FilterDef::kNotch;
  else return false;
  return true;
}

bool ParseLayerKind(const std::string& t, LayerDef::Kind& kind) {
  static const std::pair<const char*, LayerDef::Kind> kinds[] = {
      {"sine", LayerDef::kSine},   {"triangle", LayerDef::kTriangle}, {"saw", LayerDef::kSaw},
      {"square", LayerDef::kSquare}, {"pulse", LayerDef::kPulse},     {"noise", LayerDef::kNoise},
      {"pluck", LayerDef::kPluck}, {"modes", LayerDef::kModes},       {"fm", LayerDef::kFm}};
  for (const auto& [name, k] : kinds) {
    if (t == name) {
      kind = k;
      return true;
    }
  }
  return false;
}

// key value pairs from token `first` on.
bool ParsePairs(Parser& p, const std::vector<std::string>& tok, size_t first,
                const std::function<bool(const std::string&, const std::string&)>& set) {
  // An odd count means the last key stands alone: "layer saw hz" leaves one token after the first
  // two. `first` must not exceed the token count, or the unsigned subtraction wraps.
  if ((tok.size() - first) % 2 != 0) return p.Fail("'" + tok.back() + "' has no value");
  for (size_t i = first; i + 1 < tok.size(); i += 2) {
    if (!set(tok[i], tok[i + 1])) return false;
  }
  return true;
}

}  // namespace

// The first division drops its fraction before the multiplication, so the order of the steps
// decides the result: period 428 gives f = 206 and 41160 × 206 × 64 = 542653440, about 8280.23 in
// Q16. A period of zero or less gives 0.
int64_t PlaybackRateQ16(int period) {
  if (period <= 0) return 0;
  int64_t f = 88195 / period;
  return 41160 * f * 64;  // × 65536 / 1024
}

// The result is in millionths of a hertz. Note 24 becomes 60, nine semitones below the 440 Hz of
// 69, so x is -0.75 octave in Q24 and the pitch about 261.63 Hz. Multiplying by kQ24 before
// dividing by 12 keeps the fraction of an octave.
Micros NotePitchHz(int note) {
  int midi = 12 * 3 + note;  // C-2 (note 24) is MIDI 60
  int64_t x = static_cast<int64_t>(midi - 69) * kQ24 / 12;
  return ScaleByExp2(440 * kMicro, x);
}

// Adds to `out` without clearing it, so a name left there by an earlier call counts as a duplicate
// too. A failure stops at once and leaves the instruments read so far in `out`, the last perhaps
// half filled.
bool ParseInstruments(const std::string& text, const std::string& name,
                      std::map<std::string, InstrumentDef>& out, std::string& error) {
  Parser p{{name, error}};
  // Points into the map, whose elements stay in place when others are added.
  InstrumentDef* cur = nullptr;
  LayerDef* layer = nullptr;
  for (const SourceLine& source : SplitSource(text, name)) {
    p.line = source.number;
    const std::vector<std::string>& tok = source.tokens;
    const std::string& key = tok[0];
    // `n` counts the keyword itself, so need(2) asks for one value.
    auto need = [&](size_t n) {
      if (tok.size() != n) return p.Fail("'" + key + "' takes " + std::to_string(n - 1) + " value(s)");
      return true;
    };
    if (key == "instrument") {
      if (!need(2)) return false;
      if (out.count(tok[1])) return p.Fail("instrument '" + tok[1] + "' is defined twice");
      cur = &out[tok[1]];
      cur->name = tok[1];
      cur->file = name;
      cur->line = p.line;
      // The default seed depends on the name alone, so moving an instrument within the text does
      // not change it.
      cur->seed = HashText(tok[1].c_str());
      // Without this, a shaping line ahead of the new instrument's first layer would change the
      // previous instrument's layer.
      layer = nullptr;
      continue;
    }
    if (cur == nullptr) return p.Fail("'" + key + "' outside an instrument");
    // After "end" only another "instrument" line is accepted. A new "instrument" line also closes
    // the one before it.
    if (key == "end") {
      if (!need(1)) return false;
      cur = nullptr;
      layer = nullptr;
      continue;
    }
    if (key == "note") {
      if (!need(2)) return false;
      cur->note = ParseNoteName(tok[1]);
      if (cur->note < 0) return p.Fail("'" + tok[1] + "' is not a note (C-0 .. B-4)");
    } else if (key == "root") {
      if (!need(2)) return false;
      int n = ParseNoteName(tok[1]);
      cur->hasRoot = true;
      // A note name is tried first; any other text must be a frequency from 0.01 to 20000 Hz.
      if (n >= 0) {
        cur->rootHz = NotePitchHz(n);
      } else if (!p.Number("root", tok[1], kM / 100, 20000 * kM, cur->rootHz)) {
        return false;
      }
    } else if (key == "length") {
      // The smallest length is one millionth of a second, so 0 cannot be written and the last pass
      // can take it as missing.
      if (!need(2) || !p.Number("length", tok[1], 1, 10 * kM, cur->length)) return false;
    } else if (key == "loop") {
      if (!need(2) || !p.Number("loop", tok[1], 1, 10 * kM, cur->loop)) return false;
    } else if (key == "xfade") {
      if (!need(2) || !p.Number("xfade", tok[1], 0, 10 * kM, cur->xfade)) return false;
    } else if (key == "highpass") {
      if (!need(2) || !p.Number("highpass", tok[1], 1, 20000 * kM, cur->highpassHz)) return false;
    } else if (key == "lowpass") {
      if (!need(2) || !p.Number("lowpass", tok[1], 1, 20000 * kM, cur->lowpassHz)) return false;
    } else if (key == "drive") {
      if (!need(2) || !p.Number("drive", tok[1], 0, 100 * kM, cur->drive)) return false;
    } else if (key == "peak") {
      if (!need(2) || !p.Number("peak", tok[1], kM / 100, kM, cur->peak)) return false;
    } else if (key == "seed") {
      Micros s = 0;
      if (!need(2) || !p.Number("seed", tok[1], 0, 1000000000 * kM, s)) return false;
      // The constant is HashText's own default start, so "seed 0" gives the same seed as no seed
      // line.
      cur->seed = HashText(cur->name.c_str(), static_cast<uint64_t>(s) ^ 0xCBF29CE484222325ull);
    } else if (key == "echo") {
      // Feedback stops at 0.95, below the 1 at which an echo would no longer die away.
      if (!need(4) || !p.Number("echo time", tok[1], kM / 1000, 2 * kM, cur->echoTime) ||
          !p.Number("echo feedback", tok[2], 0, kM * 95 / 100, cur->echoFeedback) ||
          !p.Number("echo mix", tok[3], 0, 2 * kM, cur->echoMix)) {
        return false;
      }
    } else if (key == "layer") {
      if (tok.size() < 2) return p.Fail("'layer' needs a kind");
      cur->layers.emplace_back();
      // Taken anew for each layer, because growing the vector may move the layers and leave an
      // older pointer dangling.
      layer = &cur->layers.back();
      layer->line = p.line;
      if (!ParseLayerKind(tok[1], layer->kind)) return p.Fail("unknown layer kind '" + tok[1] + "'");
      bool ok = ParsePairs(p, tok, 2, [&](const std::string& k, const std::string& v) {
        LayerDef& l = *layer;
        Micros cents = 0;
        if (k == "hz") {
          l.hasHz = true;
          return p.Number(k, v, kM / 100, 20000 * kM, l.hz);
        }
        if (k == "semis") return p.Number(k, v, -60 * kM, 60 * kM, l.semis);
        if (k == "cents") {
          if (!p.Number(k, v, -1200 * kM, 1200 * kM, cents)) return false;
          // A hundred cents make a semitone, and they add to what is there: after "semis 7",
          // "cents -10" gives 7000000 - 100000 = 6900000.
          l.semis += cents / 100;
          return true;
        }
        if (k == "ratio") return p.Number(k, v, kM / 100, 100 * kM, l.ratio);
        if (k == "voices") {
          Micros n = 0;
          // The value is in millionths, so a remainder means a fraction: 2.5 leaves 500000 and is
          // refused, 3 becomes 3000000 / kM = 3.
          if (!p.Number(k, v, kM, 16 * kM, n) || n % kM != 0) return p.Fail("voices is a whole number 1..16");
          l.voices = static_cast<int>(n / kM);
          return true;
        }
        if (k == "spread") return p.Number(k, v, 0, 1200 * kM, l.spreadCents);
        if (k == "level") return p.Number(k, v, 0, 16 * kM, l.level);
        if (k == "start") return p.Number(k, v, 0, 10 * kM, l.start);
        if (k == "width") return p.Number(k, v, kM / 100, kM * 99 / 100, l.width);
        if (k == "phase") return p.Number(k, v, 0, kM, l.phase);
        if (k == "decay") return p.Number(k, v, kM / 1000, 60 * kM, l.decay);
        if (k == "bright") return p.Number(k, v, kM / 2, kM, l.bright);
        if (k == "buzz") return p.Number(k, v, 0, kM, l.buzz);
        if (k == "pick") return p.Number(k, v, 0, kM * 9 / 10, l.pick);
        if (k == "noise") return p.Number(k, v, 0, kM, l.noise);
        if (k == "mod") return p.Number(k, v, kM / 100, 32 * kM, l.modRatio);
        if (k == "index") return p.Number(k, v, 0, 32 * kM, l.index);
        if (k == "indexdecay") return p.Number(k, v, 0, 60 * kM, l.indexDecay);
        if (k == "indexsustain") return p.Number(k, v, 0, 32 * kM, l.indexSustain);
        return p.Fail("unknown layer setting '" + k + "'");
      });
      if (!ok) return false;
    } else {
      // The rest shape the layer above them.
      if (layer == nullptr) return p.Fail("'" + key + "' before the first layer");
      LayerDef& l = *layer;
      if (key == "partial") {
        if (l.kind != LayerDef::kModes) return p.Fail("'partial' belongs to a modes layer");
        // Filled apart from the layer, so that a line with a bad value adds no partial.
        PartialDef d;
        if (!need(4) || !p.Number("partial ratio", tok[1], kM / 100, 100 * kM, d.ratio) ||
            !p.Number("partial level", tok[2], 0, 16 * kM, d.level) ||
            !p.Number("partial decay", tok[3], 0, 60 * kM, d.decay)) {
          return false;
        }
        l.partials.push_back(d);
      } else if (key == "pitch") {
        if (!need(3) || !p.Number("pitch", tok[1], -60 * kM, 60 * kM, l.pitchSemis) ||
            !p.Number("pitch time", tok[2], kM / 10000, 60 * kM, l.pitchTime)) {
          return false;
        }
      } else if (key == "vibrato") {
        // Three words without a delay, five with one, the keyword included.
        if (tok.size() != 3 && tok.size() != 5) return p.Fail("'vibrato' takes RATE CENTS [delay T]");
        if (!p.Number("vibrato rate", tok[1], 0, 50 * kM, l.vibratoHz) ||
            !p.Number("vibrato depth", tok[2], 0, 1200 * kM, l.vibratoCents)) {
          return false;
        }
        if (tok.size() == 5) {
          if (tok[3] != "delay") return p.Fail("unknown vibrato setting '" + tok[3] + "'");
          if (!p.Number("vibrato delay", tok[4], 0, 60 * kM, l.vibratoDelay)) return false;
        }
      } else if (key == "amp") {
        bool ok = ParsePairs(p, tok, 1, [&](const std::string& k, const std::string& v) {
          // Refers to the layer's own envelope, so a second "amp" line changes only the settings
          // it names.
          AmpDef& a = l.amp;
          if (k == "attack") return p.Number(k, v, 0, 60 * kM, a.attack);
          if (k == "hold") return p.Number(k, v, 0, 60 * kM, a.hold);
          if (k == "decay") return p.Number(k, v, 0, 60 * kM, a.decay);
          if (k == "sustain") return p.Number(k, v, 0, kM, a.sustain);
          if (k == "gate") return p.Number(k, v, 0, 60 * kM, a.gate);
          if (k == "release") return p.Number(k, v, 0, 60 * kM, a.release);
          return p.Fail("unknown amp setting '" + k + "'");
        });
        if (!ok) return false;
      } else if (key == "filter") {
        if (tok.size() < 3) return p.Fail("'filter' takes a kind and a cutoff");
        FilterDef& f = l.filter;
        if (!ParseFilterKind(tok[1], f.kind)) return p.Fail("unknown filter kind '" + tok[1] + "'");
        if (!p.Number("cutoff", tok[2], kM, 30000 * kM, f.cutoffHz)) return false;
        size_t i = 3;
        // ParsePairs does not fit here, because "lfo" takes two values where the other settings
        // take one.
        while (i < tok.size()) {
          const std::string& k = tok[i];
          size_t values = k == "lfo" ? 2 : 1;
          // The last value must still lie inside the line: "filter lowpass 800 lfo 5" has five
          // words, and 3 + 2 reaches 5, so it is refused before tok[i + 2] is read.
          if (i + values >= tok.size()) return p.Fail("'" + k + "' has no value");
          bool ok = true;
          if (k == "res") ok = p.Number(k, tok[i + 1], 0, kM * 98 / 100, f.resonance);
          else if (k == "env") ok = p.Number(k, tok[i + 1], -10 * kM, 10 * kM, f.envOctaves);
          else if (k == "attack") ok = p.Number(k, tok[i + 1], 0, 60 * kM, f.envAttack);
          else if (k == "decay") ok = p.Number(k, tok[i + 1], 0, 60 * kM, f.envDecay);
          else if (k == "lfo") {
            ok = p.Number("lfo rate", tok[i + 1], 0, 50 * kM, f.lfoHz) &&
                 p.Number("lfo depth", tok[i + 2], 0, 10 * kM, f.lfoOctaves);
          } else {
            return p.Fail("unknown filter setting '" + k + "'");
          }
          if (!ok) return false;
          i += 1 + values;
        }
      } else {
        return p.Fail("unknown setting '" + key + "'");
      }
    }
  }
  // These checks wait for the end because a length or a partial may come on any later line of its
  // instrument. The parser's line is set back to where the instrument or layer began, so that the
  // error points there and not at the last line read.
  for (auto& [n, def] : out) {
    if (def.length == 0) {
      p.line = def.line;
      return p.Fail("instrument '" + n + "' has no length");
    }
    if (def.layers.empty()) {
      p.line = def.line;
      return p.Fail("instrument '" + n + "' has no layer");
    }
    for (const auto& l : def.layers) {
      if (l.kind == LayerDef::kModes && l.partials.empty()) {
        p.line = l.line;
        return p.Fail("a modes layer needs at least one partial");
      }
    }
  }
  return true;
}

}  // namespace recipe
