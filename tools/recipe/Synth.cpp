// The instrument synthesiser: layers of oscillators, noise, plucked strings,
// struck bodies and FM pairs, each through its own filter and envelope, mixed,
// looped and quantised to 8 bits. Signals are Q24 (1.0 = 2^24) in 64 bits,
// gains and coefficients Q30.
#include <algorithm>
#include <vector>

#include "FixedMath.h"
#include "Instruments.h"

namespace recipe {
namespace {

using namespace fx;

constexpr int64_t kLog2Of1000Q24 = 167198116;
constexpr int64_t kPhasePerRadianQ30 = 683565276;  // 2^32 / 2π
constexpr int64_t kSignalLimit = int64_t{1} << 44;
// Time constant of the offset filter every sample passes: 1 / (2π × 8 Hz).
constexpr Micros kDcBlockSeconds = 19894;
constexpr Micros kFadeInSeconds = 500;

int64_t ToQ30(Micros v) { return MulDiv(v, kQ30, kMicro); }
int64_t ToQ24(Micros v) { return MulDiv(v, kQ24, kMicro); }
int64_t HzToQ16(Micros hz) { return MulDiv(hz, 65536, kMicro); }

struct Context {
  int64_t rateQ16 = 0;  // samples per second × 65536
  int64_t length = 0;   // samples
  int64_t loop = 0;     // samples at the end that repeat, 0 for a one-shot

  int64_t Samples(Micros seconds) const {
    return static_cast<int64_t>((static_cast<Int128>(seconds) * rateQ16 + kMicro * 32768) /
                                (kMicro * 65536));
  }
  // Time constant in samples, Q24, for DecayFactorQ30.
  int64_t SamplesQ24(Micros seconds) const {
    return static_cast<int64_t>(static_cast<Int128>(seconds) * rateQ16 * 256 / kMicro);
  }
  // Phase step per sample, a whole cycle being 2^64; 0 at or above half the rate.
  uint64_t Increment(int64_t hzQ16) const {
    if (hzQ16 <= 0 || 2 * hzQ16 >= rateQ16) return 0;
    return static_cast<uint64_t>((static_cast<UInt128>(hzQ16) << 64) /
                                 static_cast<UInt128>(rateQ16));
  }
  // The step of the nearest frequency that a looped sample can repeat: a whole
  // number of cycles per loop.
  uint64_t LockedIncrement(int64_t hzQ16) const {
    if (loop == 0) return Increment(hzQ16);
    if (hzQ16 <= 0 || 2 * hzQ16 >= rateQ16) return 0;
    int64_t cycles = (hzQ16 * loop * 2 + rateQ16) / (2 * rateQ16);
    if (cycles < 1) cycles = 1;
    if (2 * cycles >= loop) return 0;
    return static_cast<uint64_t>((static_cast<UInt128>(cycles) << 64) /
                                 static_cast<UInt128>(loop));
  }
};

uint64_t ScaleIncrement(uint64_t inc, int64_t factorQ30) {
  UInt128 v = (static_cast<UInt128>(inc) * static_cast<uint64_t>(factorQ30)) >> 30;
  const UInt128 nyquist = static_cast<UInt128>(1) << 63;
  return v >= nyquist ? static_cast<uint64_t>(nyquist - 1) : static_cast<uint64_t>(v);
}

// Band-limiting correction at a waveform step, t and dt in 32-bit phase units;
// result Q30.
int64_t PolyBlep(int64_t t, int64_t dt) {
  constexpr int64_t cycle = int64_t{1} << 32;
  if (dt <= 0) return 0;
  if (t < dt) {
    int64_t x = (t << 30) / dt;
    return 2 * x - MulQ30(x, x) - kQ30;
  }
  if (t > cycle - dt) {
    int64_t x = ((t - cycle) << 30) / dt;
    return MulQ30(x, x) + 2 * x + kQ30;
  }
  return 0;
}

// Amplitude envelope: linear attack, hold, exponential decay towards the
// sustain level, and after the gate an exponential release.
class Envelope {
 public:
  Envelope(const AmpDef& d, const Context& c)
      : attack_(c.Samples(d.attack)),
        hold_(c.Samples(d.hold)),
        gate_(d.gate < 0 ? -1 : c.Samples(d.gate)),
        sustain_(d.sustain < 0 ? 0 : ToQ30(d.sustain)),
        decayK_(d.decay > 0 ? DecayFactorQ30(c.SamplesQ24(d.decay)) : kQ30),
        releaseK_(DecayFactorQ30(c.SamplesQ24(std::max<Micros>(d.release, 1000)))),
        hasDecay_(d.decay > 0) {}

  int64_t Next(int64_t t) {
    int64_t v;
    if (t < attack_) {
      v = (t + 1) * kQ30 / attack_;
    } else if (t < attack_ + hold_ || !hasDecay_) {
      v = kQ30;
    } else {
      level_ = sustain_ + MulQ30(level_ - sustain_, decayK_);
      v = level_;
    }
    if (gate_ >= 0 && t >= gate_) {
      if (!released_) {
        released_ = true;
        release_ = v;
      } else {
        release_ = MulQ30(release_, releaseK_);
      }
      v = std::min(v, release_);
    }
    return v;
  }

 private:
  int64_t attack_, hold_, gate_, sustain_, decayK_, releaseK_;
  bool hasDecay_;
  int64_t level_ = kQ30;
  bool released_ = false;
  int64_t release_ = 0;
};

// Two-pole state-variable filter in the trapezoidal form, which stays stable
// however fast its cutoff moves.
class Svf {
 public:
  Svf(FilterDef::Kind kind, int64_t resonanceQ30) : kind_(kind), k_(2 * kQ30 - 2 * resonanceQ30) {}

  void SetCutoff(int64_t hzQ16, int64_t rateQ16) {
    int64_t lo = 10 * 65536;
    int64_t hi = rateQ16 * 45 / 100;
    hzQ16 = Clamp(hzQ16, lo, hi);
    auto phase = static_cast<uint32_t>((static_cast<Int128>(hzQ16) << 31) / rateQ16);
    int64_t g = (Sin30(phase) << 30) / Cos30(phase);
    int64_t d = kQ30 + MulQ30(g, g + k_);
    a1_ = (kQ30 << 30) / d;
    a2_ = MulQ30(g, a1_);
    a3_ = MulQ30(g, a2_);
  }

  int64_t Process(int64_t x) {
    int64_t v3 = x - ic2_;
    int64_t v1 = MulQ30(a1_, ic1_) + MulQ30(a2_, v3);
    int64_t v2 = ic2_ + MulQ30(a2_, ic1_) + MulQ30(a3_, v3);
    ic1_ = Clamp(2 * v1 - ic1_, -kSignalLimit, kSignalLimit);
    ic2_ = Clamp(2 * v2 - ic2_, -kSignalLimit, kSignalLimit);
    switch (kind_) {
      case FilterDef::kLowpass: return v2;
      case FilterDef::kHighpass: return x - MulQ30(k_, v1) - v2;
      case FilterDef::kBandpass: return MulQ30(k_, v1);
      case FilterDef::kNotch: return x - MulQ30(k_, v1);
      case FilterDef::kNone: break;
    }
    return x;
  }

 private:
  FilterDef::Kind kind_;
  int64_t k_;
  int64_t a1_ = 0, a2_ = 0, a3_ = 0;
  int64_t ic1_ = 0, ic2_ = 0;
};

// The layer's pitch movement in semitones (Q24) at sample t: the glide and
// the vibrato.
class PitchMotion {
 public:
  PitchMotion(const LayerDef& l, const Context& c)
      : glide_(ToQ24(l.pitchSemis)),
        glideK_(DecayFactorQ30(c.SamplesQ24(l.pitchTime))),
        vibDepth_(ToQ24(l.vibratoCents) / 100),
        vibInc_(c.LockedIncrement(HzToQ16(l.vibratoHz))),
        vibRamp_(c.Samples(l.vibratoDelay)) {}

  bool Active() const { return glide_ != 0 || (vibDepth_ != 0 && vibInc_ != 0); }

  int64_t Next(int64_t t) {
    int64_t semis = glide_;
    glide_ = MulQ30(glide_, glideK_);
    if (vibDepth_ != 0 && vibInc_ != 0) {
      int64_t depth = vibDepth_;
      if (t < vibRamp_) depth = depth * t / vibRamp_;
      semis += MulQ30(depth, Sin30(static_cast<uint32_t>(vibPhase_ >> 32)));
      vibPhase_ += vibInc_;
    }
    return semis;
  }

 private:
  int64_t glide_, glideK_, vibDepth_;
  uint64_t vibInc_;
  int64_t vibRamp_;
  uint64_t vibPhase_ = 0;
};

int64_t SemisFactorQ30(int64_t semisQ24) { return Exp2Q30(semisQ24 / 12); }

int64_t LayerBaseHzQ16(const LayerDef& l, int64_t rootQ16) {
  int64_t hz = l.hasHz ? HzToQ16(l.hz) : MulDiv(rootQ16, l.ratio, kMicro);
  return ScaleByExp2(hz, ToQ24(l.semis) / 12);
}

// One voice of an oscillator, noise, modes or FM layer, added into `out`.
void RenderVoice(const LayerDef& l, const Context& c, int64_t hzQ16, uint64_t phase0,
                 uint64_t seed, int64_t gainQ30, std::vector<int64_t>& out) {
  PitchMotion motion(l, c);
  const bool moving = motion.Active();
  Random rnd(seed);
  const int64_t n = static_cast<int64_t>(out.size());
  const uint64_t inc0 = c.LockedIncrement(hzQ16);
  const int64_t width = MulDiv(l.width, int64_t{1} << 32, kMicro);
  uint64_t phase = phase0;

  if (l.kind == LayerDef::kModes) {
    struct Mode {
      uint64_t inc, phase;
      int64_t amp, k;
    };
    std::vector<Mode> modes;
    for (const auto& p : l.partials) {
      int64_t f = MulDiv(hzQ16, p.ratio, kMicro);
      modes.push_back(Mode{c.LockedIncrement(f), 0, ToQ30(p.level),
                           p.decay > 0 ? DecayFactorQ30(c.SamplesQ24(p.decay)) : kQ30});
    }
    for (int64_t t = 0; t < n; ++t) {
      int64_t factor = moving ? SemisFactorQ30(motion.Next(t)) : kQ30;
      int64_t sum = 0;
      for (auto& m : modes) {
        if (m.inc == 0) continue;
        sum += MulQ30(m.amp, Sin30(static_cast<uint32_t>(m.phase >> 32)));
        m.phase += moving ? ScaleIncrement(m.inc, factor) : m.inc;
        m.amp = MulQ30(m.amp, m.k);
      }
      out[t] += MulQ30(sum >> 6, gainQ30);
    }
    return;
  }

  if (l.kind == LayerDef::kFm) {
    const uint64_t modInc0 = c.LockedIncrement(MulDiv(hzQ16, l.modRatio, kMicro));
    int64_t index = ToQ24(l.index);
    const int64_t sustain = ToQ24(l.indexSustain);
    const int64_t k = l.indexDecay > 0 ? DecayFactorQ30(c.SamplesQ24(l.indexDecay)) : kQ30;
    uint64_t modPhase = 0;
    for (int64_t t = 0; t < n; ++t) {
      int64_t factor = moving ? SemisFactorQ30(motion.Next(t)) : kQ30;
      int64_t m = Sin30(static_cast<uint32_t>(modPhase >> 32));
      int64_t radiansQ30 = MulShift(m, index, 24);
      auto offset = static_cast<uint32_t>(static_cast<uint64_t>(MulQ30(radiansQ30, kPhasePerRadianQ30)));
      int64_t v = Sin30(static_cast<uint32_t>(phase >> 32) + offset);
      out[t] += MulQ30(v >> 6, gainQ30);
      phase += moving ? ScaleIncrement(inc0, factor) : inc0;
      modPhase += moving ? ScaleIncrement(modInc0, factor) : modInc0;
      index = sustain + MulQ30(index - sustain, k);
    }
    return;
  }

  for (int64_t t = 0; t < n; ++t) {
    uint64_t inc = moving ? ScaleIncrement(inc0, SemisFactorQ30(motion.Next(t))) : inc0;
    int64_t v = 0;  // Q30
    const int64_t p = static_cast<int64_t>(phase >> 32);
    const int64_t dt = static_cast<int64_t>(inc >> 32);
    switch (l.kind) {
      case LayerDef::kSine:
        v = Sin30(static_cast<uint32_t>(p));
        break;
      case LayerDef::kTriangle: {
        int64_t x = p >> 1;  // Q31 of the cycle
        v = x < (int64_t{1} << 30) ? 2 * x - kQ30 : 3 * kQ30 - 2 * x;
        break;
      }
      case LayerDef::kSaw:
        v = (p >> 1) - kQ30 - PolyBlep(p, dt);
        break;
      case LayerDef::kSquare:
      case LayerDef::kPulse: {
        // Less the pulse's mean, 2w - 1, so that a narrow pulse stands on no
        // offset.
        int64_t w = l.kind == LayerDef::kSquare ? (int64_t{1} << 31) : width;
        v = (p < w ? kQ30 : -kQ30) - ((w >> 1) - kQ30) + PolyBlep(p, dt) -
            PolyBlep((p - w) & 0xFFFFFFFF, dt);
        break;
      }
      case LayerDef::kNoise:
        v = rnd.Signal() << 6;
        break;
      default:
        break;
    }
    if (inc != 0 || l.kind == LayerDef::kNoise) out[t] += MulQ30(v >> 6, gainQ30);
    phase += inc;
  }
}

// A plucked string: a delay line one period long, fed back through a gentle
// lowpass and a loss, excited by the shape of the pluck. `buzz` folds the
// string's crests against a bridge, as a sitar's curved bridge does.
void RenderPluck(const LayerDef& l, const Context& c, int64_t hzQ16, uint64_t seed, int64_t gainQ30,
                 std::vector<int64_t>& out) {
  hzQ16 = std::max<int64_t>(hzQ16, 65536);
  const int64_t periodQ16 = static_cast<int64_t>((static_cast<Int128>(c.rateQ16) << 16) / hzQ16);
  if (periodQ16 < (4 << 16)) return;  // too high for the rate
  const int64_t b = ToQ30(l.bright);
  const int64_t delayQ16 = periodQ16 - ((kQ30 - b) >> 14);
  const int64_t di = delayQ16 >> 16;
  const int64_t df = delayQ16 & 0xFFFF;
  const int64_t size = di + 4;
  std::vector<int64_t> line(static_cast<size_t>(size), 0);

  // The excitation is the string's first period: the triangle of a string
  // drawn aside at the picking position, roughened by a little noise.
  Random rnd(seed);
  std::vector<int64_t> exc(static_cast<size_t>(size), 0);
  const int64_t period = std::max<int64_t>(2, periodQ16 >> 16);
  const int64_t apex = std::clamp<int64_t>(MulDiv(period, l.pick > 0 ? l.pick : 300000, kMicro), 1, period - 1);
  const int64_t noise = ToQ30(l.noise);
  for (int64_t i = 0; i < size; ++i) {
    int64_t x = i % period;
    int64_t shape = x < apex ? kQ24 * x / apex : kQ24 * (period - x) / (period - apex);
    exc[i] = MulQ30(shape, kQ30 - noise) + MulQ30(rnd.Signal(), noise);
  }
  int64_t mean = 0;
  for (int64_t i = 0; i < period; ++i) mean += exc[i];
  mean /= period;
  for (int64_t i = 0; i < size; ++i) line[i] = exc[i] - mean;

  // Each sample passes the loss once per period: 60 dB down after `decay`.
  // The lowpass and the fractional delay damp the fundamental too; the loss
  // makes up for them so that the decay time holds.
  auto twoTapGain = [&](int64_t a) {  // |a + (1 - a) e^-iω| at the fundamental, Q30
    auto w = static_cast<uint32_t>((static_cast<Int128>(hzQ16) << 32) / c.rateQ16);
    int64_t na = kQ30 - a;
    int64_t sq = MulQ30(a, a) + MulQ30(na, na) + 2 * MulQ30(MulQ30(a, na), Cos30(w));
    return ISqrt(sq << 30);
  };
  const int64_t damping = MulQ30(twoTapGain(b), twoTapGain(kQ30 - (df << 14)));
  int64_t g = Exp2Q30(-MulDiv(kLog2Of1000Q24, kMicro * 65536, l.decay * hzQ16));
  g = std::min<int64_t>(MulDiv(g, kQ30, std::max<int64_t>(damping, kQ30 / 2)), kQ30 - 16);
  const int64_t buzz = ToQ30(l.buzz);
  int64_t envelope = 0;  // running peak of the string, for the bridge
  const int64_t envK = DecayFactorQ30(c.SamplesQ24(30000));
  int64_t prev = 0;
  int64_t w = 0;  // write position: line[w] is the oldest sample
  int64_t dcIn = 0, dcOut = 0;
  const int64_t n = static_cast<int64_t>(out.size());
  for (int64_t t = 0; t < n; ++t) {
    int64_t i0 = (w + size - di) % size;
    int64_t i1 = (i0 + size - 1) % size;
    int64_t d = line[i0] + (((line[i1] - line[i0]) * df) >> 16);
    int64_t y = MulQ30(MulQ30(d, b) + MulQ30(prev, kQ30 - b), g);
    prev = d;
    line[w] = y;
    w = (w + 1) % size;
    int64_t v = y;
    if (buzz > 0) {
      // The string's crests touching the bridge: the part of each crest above
      // half the present amplitude, which keeps its edge as the note fades.
      int64_t a = y < 0 ? -y : y;
      envelope = std::max(a, MulQ30(envelope, envK));
      int64_t crest = y - envelope / 2;
      if (crest > 0) v += MulQ30(2 * crest, buzz);
    }
    // The loop passes a standing offset unchanged; keep it out of the sound.
    dcOut = v - dcIn + MulQ30(dcOut, kQ30 - kQ30 / 256);
    dcIn = v;
    out[t] += MulQ30(dcOut, gainQ30);
  }
}

void RenderLayer(const InstrumentDef& def, size_t index, const Context& c, int64_t rootQ16,
                 std::vector<int64_t>& mix) {
  const LayerDef& l = def.layers[index];
  const int64_t start = std::min<int64_t>(c.Samples(l.start), c.length);
  std::vector<int64_t> buf(static_cast<size_t>(c.length - start), 0);
  const int64_t base = LayerBaseHzQ16(l, rootQ16);
  Random phases(def.seed ^ (0x51ED27ull * (index + 1)));
  const int voices = std::max(1, l.voices);
  const int64_t voiceGain = kQ30 * 1000 / ISqrt(int64_t{voices} * 1000000);
  for (int v = 0; v < voices; ++v) {
    int64_t cents = 0;  // Q24
    if (voices > 1) cents = MulDiv(ToQ24(l.spreadCents), 2 * v - (voices - 1), 2 * (voices - 1));
    int64_t hz = ScaleByExp2(base, cents / 1200);
    uint64_t phase0 = voices > 1 ? phases.Next() : static_cast<uint64_t>(MulDiv(l.phase, 1 << 30, kMicro)) << 34;
    uint64_t seed = def.seed ^ (0x9E3779B97F4A7C15ull * (index * 17 + v + 1));
    if (l.kind == LayerDef::kPluck) {
      RenderPluck(l, c, hz, seed, voiceGain, buf);
    } else {
      RenderVoice(l, c, hz, phase0, seed, voiceGain, buf);
    }
  }

  if (l.filter.kind != FilterDef::kNone) {
    const FilterDef& f = l.filter;
    Svf svf(f.kind, ToQ30(f.resonance));
    const int64_t cutoff = HzToQ16(f.cutoffHz);
    const int64_t envOct = ToQ24(f.envOctaves);
    const int64_t lfoOct = ToQ24(f.lfoOctaves);
    const uint64_t lfoInc = c.LockedIncrement(HzToQ16(f.lfoHz));
    const bool moving = envOct != 0 || (lfoOct != 0 && lfoInc != 0);
    const int64_t attack = c.Samples(f.envAttack);
    const int64_t k = f.envDecay > 0 ? DecayFactorQ30(c.SamplesQ24(f.envDecay)) : kQ30;
    int64_t env = kQ30;
    uint64_t lfo = 0;
    svf.SetCutoff(cutoff, c.rateQ16);
    for (size_t t = 0; t < buf.size(); ++t) {
      if (moving && t % 4 == 0) {
        int64_t e = static_cast<int64_t>(t) < attack ? env * static_cast<int64_t>(t) / attack : env;
        int64_t oct = MulQ30(envOct, e);
        if (lfoInc != 0) oct += MulQ30(lfoOct, Sin30(static_cast<uint32_t>(lfo >> 32)));
        svf.SetCutoff(ScaleByExp2(cutoff, oct), c.rateQ16);
      }
      if (static_cast<int64_t>(t) >= attack) env = MulQ30(env, k);
      lfo += lfoInc;
      buf[t] = svf.Process(buf[t]);
    }
  }

  Envelope amp(l.amp, c);
  const int64_t level = ToQ30(l.level);
  for (size_t t = 0; t < buf.size(); ++t) {
    int64_t v = MulQ30(MulQ30(buf[t], amp.Next(static_cast<int64_t>(t))), level);
    mix[start + t] = Clamp(mix[start + t] + v, -kSignalLimit, kSignalLimit);
  }
}

int64_t Peak(const std::vector<int64_t>& s) {
  int64_t peak = 0;
  for (auto v : s) peak = std::max(peak, v < 0 ? -v : v);
  return peak;
}

// The loop length nearest the one asked for that holds a whole number of the
// root's periods as closely as an even number of bytes can.
int64_t ChooseLoop(int64_t wanted, int64_t rootQ16, const Context& c) {
  if (rootQ16 <= 0) return wanted & ~int64_t{1};
  Int128 periodQ16 = (static_cast<Int128>(c.rateQ16) << 16) / rootQ16;
  int64_t m0 = static_cast<int64_t>((static_cast<Int128>(wanted) << 16) / std::max<Int128>(periodQ16, 1));
  int64_t best = wanted & ~int64_t{1};
  Int128 bestErr = -1;
  for (int64_t m = std::max<int64_t>(1, m0 - 8); m <= m0 + 8; ++m) {
    int64_t len = static_cast<int64_t>((periodQ16 * m + (Int128{1} << 16)) >> 17) * 2;
    if (len < 10) continue;
    // Pitch error of m cycles in len samples, compared as len × root − m × rate.
    Int128 err = static_cast<Int128>(len) * rootQ16 - static_cast<Int128>(m) * c.rateQ16;
    if (err < 0) err = -err;
    err = err * 1000000 / len;
    if (bestErr < 0 || err < bestErr) {
      bestErr = err;
      best = len;
    }
  }
  return best;
}

}  // namespace

bool RenderInstrument(const InstrumentDef& def, RenderedSample& out, std::string& error) {
  auto fail = [&](const std::string& why) {
    error = def.file + ":" + std::to_string(def.line) + ": instrument '" + def.name + "' " + why;
    return false;
  };
  const int note = def.note >= 0 ? def.note : ParseNoteName("C-3");
  Context c;
  c.rateQ16 = PlaybackRateQ16(NotePeriod(note));
  const int64_t rootQ16 = HzToQ16(def.hasRoot ? def.rootHz : NotePitchHz(note));
  c.length = c.Samples(def.length);
  c.length += c.length & 1;
  if (c.length < 12) return fail("is too short (at least 12 bytes)");
  if (c.length > 65534) {
    return fail("is " + std::to_string(c.length) + " bytes long, more than a sample can hold (65,534)");
  }
  if (def.loop > 0) {
    c.loop = ChooseLoop(c.Samples(def.loop), rootQ16, c);
    if (c.loop < 10) return fail("has a loop under 10 bytes, which the player does not repeat");
    if (c.loop >= c.length) return fail("has a loop as long as the sample");
  }

  std::vector<int64_t> mix(static_cast<size_t>(c.length), 0);
  for (size_t i = 0; i < def.layers.size(); ++i) RenderLayer(def, i, c, rootQ16, mix);

  auto filterAll = [&](FilterDef::Kind kind, Micros hz) {
    Svf svf(kind, ToQ30(293000));  // Butterworth damping
    svf.SetCutoff(HzToQ16(hz), c.rateQ16);
    for (auto& v : mix) v = svf.Process(v);
  };
  if (def.highpassHz > 0) filterAll(FilterDef::kHighpass, def.highpassHz);
  if (def.lowpassHz > 0) filterAll(FilterDef::kLowpass, def.lowpassHz);

  if (def.drive > 0) {
    int64_t peak = Peak(mix);
    if (peak > 0) {
      const int64_t drive = ToQ24(def.drive);
      for (auto& v : mix) {
        int64_t u = MulShift(MulDiv(v, kQ24, peak), drive, 24);  // Q24
        u = Clamp(u, -3 * kQ24, 3 * kQ24);
        // tanh by its Padé approximant u (27 + u²) / (27 + 9u²)
        int64_t u2 = MulShift(u, u, 24);
        int64_t y = MulDiv(u, 27 * kQ24 + u2, 27 * kQ24 + 9 * u2);
        v = Clamp(y, -kQ24, kQ24);
      }
    }
  }

  if (def.echoTime > 0 && def.echoMix > 0) {
    const int64_t d = std::max<int64_t>(1, c.Samples(def.echoTime));
    const int64_t fb = ToQ30(def.echoFeedback);
    const int64_t wet = ToQ30(def.echoMix);
    std::vector<int64_t> tap(mix.size(), 0);
    for (size_t t = static_cast<size_t>(d); t < mix.size(); ++t) {
      tap[t] = mix[t - d] + MulQ30(tap[t - d], fb);
    }
    for (size_t t = 0; t < mix.size(); ++t) mix[t] = Clamp(mix[t] + MulQ30(tap[t], wet), -kSignalLimit, kSignalLimit);
  }

  // No sample carries a standing offset: a looped one would hold it for as
  // long as it sounds, a struck one adds it to every hit, and either makes the
  // voice click where it is stopped. A one-pole highpass far below any note
  // takes it out.
  {
    const int64_t k = DecayFactorQ30(c.SamplesQ24(kDcBlockSeconds));
    int64_t in = 0, y = 0;
    for (auto& v : mix) {
      y = v - in + MulQ30(y, k);
      in = v;
      v = y;
    }
  }

  // Nor does any start with a step out of silence: a note set to its volume
  // at once (effect C) would make it a click. Half a millisecond of fade is
  // shorter than any attack that is heard.
  {
    const int64_t f = std::min<int64_t>(c.length / 4, c.Samples(kFadeInSeconds));
    for (int64_t i = 0; i < f; ++i) mix[static_cast<size_t>(i)] = mix[static_cast<size_t>(i)] * (i + 1) / (f + 1);
  }

  const int64_t loopStart = c.length - c.loop;
  if (c.loop > 0) {
    // Blend the end of the loop into what precedes its start, so the jump
    // back lands on a continuation of what was just heard.
    int64_t x = def.xfade >= 0 ? c.Samples(def.xfade) : std::min<int64_t>(c.loop / 4, c.Samples(30000));
    x = std::min({x, loopStart, c.loop});
    for (int64_t i = 0; i < x; ++i) {
      int64_t wq = (i + 1) * kQ30 / (x + 1);
      int64_t& end = mix[c.length - x + i];
      end = MulQ30(end, kQ30 - wq) + MulQ30(mix[loopStart - x + i], wq);
    }
  } else {
    // A one-shot ends on silence, since the voice stops on its last byte.
    int64_t f = std::min<int64_t>(c.length / 4, c.Samples(2000));
    for (int64_t i = 0; i < f; ++i) {
      int64_t& v = mix[c.length - 1 - i];
      v = v * i / f;
    }
  }

  const int64_t peak = Peak(mix);
  if (peak == 0) return fail("renders silent");
  out.data.assign(static_cast<size_t>(c.length), 0);
  const Int128 den = static_cast<Int128>(peak) * kMicro;
  for (size_t t = 0; t < mix.size(); ++t) {
    Int128 num = static_cast<Int128>(mix[t]) * 127 * def.peak;
    Int128 q = (num + (num < 0 ? -den / 2 : den / 2)) / den;
    out.data[t] = static_cast<int8_t>(Clamp(static_cast<int64_t>(q), -127, 127));
  }
  out.loopStart = static_cast<uint32_t>(c.loop > 0 ? loopStart : 0);
  out.loopLength = static_cast<uint32_t>(c.loop);
  return true;
}

}  // namespace recipe
