#include "pc/Gus.h"

#include <algorithm>
#include <cstring>

#include "pc/GusMix.h"

namespace pc {

namespace {

// Port offsets from the base.
constexpr uint16_t kMixControl = 0x000;
constexpr uint16_t kIrqStatus = 0x006;
constexpr uint16_t kVoiceSelect = 0x102;
constexpr uint16_t kRegisterSelect = 0x103;
constexpr uint16_t kDataLow = 0x104;
constexpr uint16_t kDataHigh = 0x105;
constexpr uint16_t kDram = 0x107;

// Reset register bits; mix control bits.
constexpr uint8_t kRun = 0x01;
constexpr uint8_t kOutputEnable = 0x02;
constexpr uint8_t kLineOutOff = 0x02;

// Constant-power pan with 7 in the middle: the angle from full left grows by
// 45°/7 a step up to 7 and by 45°/8 a step above it, to 90° at 15; the gains
// are its cosine (left) and sine (right) in units of 2^-15. Worked out at
// compile time by their series in 60-bit fixed point, every entry checked to
// lie clear of a rounding tie, so that no library's sine reaches the sound.
struct PanGains {
  uint32_t left[16] = {}, right[16] = {};
  bool clearOfTies = true;
};

constexpr PanGains MakePanGains() {
  constexpr int kFraction = 60;
  constexpr Int128 kOne = Int128{1} << kFraction;
  constexpr Int128 kPi = 0x3243F6A8885A308DLL;  // π · 2^60
  PanGains g;
  // Rounded to 2^-15; the series are good to far better than 2^-40.
  auto round15 = [&g](Int128 x) {
    constexpr Int128 kUnit = Int128{1} << (kFraction - 15);
    Int128 rest = ((x % kUnit) + kUnit) % kUnit;
    Int128 fromTie = rest > kUnit / 2 ? rest - kUnit / 2 : kUnit / 2 - rest;
    if (fromTie < (Int128{1} << (kFraction - 40))) g.clearOfTies = false;
    return static_cast<uint32_t>((x + kUnit / 2) >> (kFraction - 15));
  };
  for (int p = 0; p < 16; ++p) {
    Int128 angle = p <= 7 ? kPi * p / 28 : kPi * (p + 1) / 32;
    Int128 square = angle * angle >> kFraction;
    Int128 cosine = 0, sine = 0, cosTerm = kOne, sinTerm = angle;
    for (int k = 1; k <= 20; ++k) {
      cosine += cosTerm;
      sine += sinTerm;
      cosTerm = -(cosTerm * square >> kFraction) / ((2 * k - 1) * (2 * k));
      sinTerm = -(sinTerm * square >> kFraction) / ((2 * k) * (2 * k + 1));
    }
    g.left[p] = round15(cosine);
    g.right[p] = round15(sine);
  }
  return g;
}

constexpr PanGains kPanGains = MakePanGains();
static_assert(kPanGains.clearOfTies);
static_assert(kPanGains.left[7] == kPanGains.right[7]);
static_assert(kPanGains.left[0] == 32768 && kPanGains.right[0] == 0);
static_assert(kPanGains.left[15] == 0 && kPanGains.right[15] == 32768);

struct GainTables {
  // Amplitude of each 12-bit level, (256 + m) · 2^(e − 24), in units of 2^-16.
  uint32_t amplitude[4096];
  GainTables() {
    for (uint32_t level = 0; level < 4096; ++level) {
      uint32_t e = level >> 8, m = level & 0xFF;
      amplitude[level] = e >= 8 ? (256 + m) << (e - 8)
                                : ((256 + m) + (1u << (7 - e))) >> (8 - e);  // rounded
    }
  }
};

const GainTables& Gains() {
  static const GainTables tables;
  return tables;
}

uint32_t RampPeriod(uint8_t rate) { return 1u << (3 * (rate >> 6)); }

// The registers that take and give 16 bits.
bool IsWide(uint8_t reg) {
  switch (reg) {
    case Gus::kFrequencyControl:
    case Gus::kStartAddressHigh:
    case Gus::kStartAddressLow:
    case Gus::kEndAddressHigh:
    case Gus::kEndAddressLow:
    case Gus::kCurrentVolume:
    case Gus::kCurrentAddressHigh:
    case Gus::kCurrentAddressLow:
    case Gus::kDramAddressLow:
      return true;
    default:
      return false;
  }
}

// The register a read selects: voice registers read back at 80h..8Eh, and
// the numbers they are written at answer too.
uint8_t ReadNumber(uint8_t reg) {
  constexpr uint8_t first = Gus::kReadVoiceRegister, last = first + Gus::kActiveVoices;
  return reg >= first && reg <= last ? static_cast<uint8_t>(reg - first) : reg;
}

bool IsWideRead(uint8_t reg) { return IsWide(ReadNumber(reg)); }

// An address register pair holds 20.9 fixed point: the high register bits
// 28..16, the low register bits 15..0. Inside, addresses keep one more
// fraction bit (20.10) so that a voice steps by exactly frequency / 1024.
uint32_t SetHigh(uint32_t address, uint16_t v) {
  return (address & 0x1FFFF) | (uint32_t{v & 0x1FFFu} << 17);
}
uint32_t SetLow(uint32_t address, uint16_t v) { return (address & 0x3FFE0000u) | (uint32_t{v} << 1); }
uint16_t High(uint32_t address) { return static_cast<uint16_t>(address >> 17); }
uint16_t Low(uint32_t address) { return static_cast<uint16_t>(address >> 1); }

}  // namespace

Gus::Gus(const GusSettings& settings, const Clock& clock) : settings_(settings), clock_(clock) {
  uint32_t kb = std::clamp<uint32_t>(settings_.memoryKb, 64, 1024);
  uint32_t bytes = 64 * 1024;
  while (bytes * 2 <= kb * 1024) bytes *= 2;
  // The mixer's vector loop reads a little past the pairs it uses.
  ram_.assign(bytes + gusmix::kReadAhead, 0);
  memMask_ = bytes - 1;
  Gains();
}

void Gus::MapPorts(IoBus& bus) {
  bus.Map(settings_.basePort, static_cast<uint16_t>(settings_.basePort + 0x0F), this);
  bus.Map(static_cast<uint16_t>(settings_.basePort + 0x100),
          static_cast<uint16_t>(settings_.basePort + 0x10F), this);
}

// ---------------------------------------------------------------- ports

void Gus::Out8(uint16_t port, uint8_t value) {
  uint16_t off = static_cast<uint16_t>(port - settings_.basePort);
  // An upload's two ports first, with nothing to call on their way: a
  // program writes them in turn for every byte.
  if (off == kDram) {
    const uint32_t at = dramAddress_ & memMask_;
    if (readsKnown_ && (at < readsFrom_ || at > readsTo_)) {
      ram_[at] = static_cast<int8_t>(value);
      return;
    }
    return StoreAfterMixing(at, value);
  }
  if (off == kRegisterSelect) {
    registerSelect_ = value;
    return;
  }
  OtherOut8(off, value);
}

void Gus::StoreAfterMixing(uint32_t at, uint8_t value) {
  // Voices that move unmixed do not read the memory either: a sample upload
  // before the time mixing starts leaves them for the next register.
  if (Now() > unmixedBefore_ && VoicesMayRead(at)) Advance(Now());
  ram_[at] = static_cast<int8_t>(value);
}

void Gus::OtherOut8(uint16_t off, uint8_t value) {
  switch (off) {
    case kMixControl:
      Advance(Now());
      mixControl_ = value;
      break;
    case kVoiceSelect:
      voiceSelect_ = value & 0x1F;
      break;
    case kDataLow:
      BeforeWrite(registerSelect_);
      if (IsWide(registerSelect_)) {
        uint16_t old = ReadRegister(registerSelect_);
        WriteRegister(registerSelect_, static_cast<uint16_t>((old & 0xFF00) | value));
      }
      break;
    case kDataHigh: {
      BeforeWrite(registerSelect_);
      if (IsWide(registerSelect_)) {
        uint16_t old = ReadRegister(registerSelect_);
        WriteRegister(registerSelect_, static_cast<uint16_t>((old & 0x00FF) | (value << 8)));
      } else {
        WriteRegister(registerSelect_, value);
      }
      break;
    }
    default:
      break;
  }
}

bool Gus::Out16(uint16_t port, uint16_t value) {
  uint16_t off = static_cast<uint16_t>(port - settings_.basePort);
  if (off != kDataLow) return false;
  // An upload sets the address for every byte.
  if (registerSelect_ == kDramAddressLow) {
    dramAddress_ = (dramAddress_ & 0xF0000) | value;
    return true;
  }
  WordOut(value);
  return true;
}

void Gus::WordOut(uint16_t value) {
  BeforeWrite(registerSelect_);
  // The word cycle carries the low byte to 104h and the high byte to 105h;
  // an 8-bit register takes the high byte.
  if (IsWide(registerSelect_)) WriteRegister(registerSelect_, value);
  else WriteRegister(registerSelect_, static_cast<uint8_t>(value >> 8));
}

uint8_t Gus::In8(uint16_t port) {
  uint16_t off = static_cast<uint16_t>(port - settings_.basePort);
  switch (off) {
    case kIrqStatus:
      return 0;  // no card interrupt is ever pending
    case kVoiceSelect:
      return voiceSelect_;
    case kRegisterSelect:
      return registerSelect_;
    case kDataLow:
    case kDataHigh: {
      Advance(Now());
      uint16_t v = ReadRegister(registerSelect_);
      // An 8-bit register answers on the high data port.
      if (!IsWideRead(registerSelect_)) return off == kDataHigh ? static_cast<uint8_t>(v) : 0;
      return off == kDataHigh ? static_cast<uint8_t>(v >> 8) : static_cast<uint8_t>(v);
    }
    case kDram:
      // Mixing reads card memory and never writes it.
      return static_cast<uint8_t>(ram_[dramAddress_ & memMask_]);
    default:
      return 0xFF;
  }
}

bool Gus::In16(uint16_t port, uint16_t& value) {
  uint16_t off = static_cast<uint16_t>(port - settings_.basePort);
  if (off != kDataLow) return false;
  Advance(Now());
  value = ReadRegister(registerSelect_);
  if (!IsWideRead(registerSelect_)) value = static_cast<uint16_t>(value << 8);
  return true;
}

// ---------------------------------------------------------------- registers

void Gus::BeforeWrite(uint8_t reg) {
  // The card-memory address and the controls of what is not modelled (DMA,
  // the timers, sampling) change nothing a voice plays.
  switch (reg) {
    case kDmaControl:
    case kDramAddressLow:
    case kDramAddressHigh:
    case kTimerControl:
    case kSamplingControl:
      return;
    default:
      Advance(Now());
      readsKnown_ = false;
  }
}

void Gus::FindReads() {
  readsFrom_ = UINT32_MAX;
  readsTo_ = 0;
  readsKnown_ = true;
  for (int i = 0; i < activeVoices_; ++i) {
    const Voice& v = voices_[static_cast<size_t>(i)];
    if (v.control & (kStopped | kStop)) continue;
    // A voice moves from its position towards its end and may go round from
    // its loop start: it reads only between them, and the byte after each
    // sample's for the blend.
    uint32_t from = std::min(v.position, v.start) >> 10;
    uint32_t to = (std::max({v.position, v.start, v.end}) >> 10) + 1;
    if (to > memMask_) {
      // Its addresses wrap at the end of card memory.
      readsFrom_ = 0;
      readsTo_ = memMask_;
      return;
    }
    readsFrom_ = std::min(readsFrom_, from);
    readsTo_ = std::max(readsTo_, to);
  }
}

void Gus::WriteRegister(uint8_t reg, uint16_t value) {
  Voice& v = voices_[voiceSelect_];
  auto byte = static_cast<uint8_t>(value);
  switch (reg) {
    case kVoiceControl: v.control = byte; break;
    case kFrequencyControl: v.frequency = value; break;
    case kStartAddressHigh: v.start = SetHigh(v.start, value); break;
    case kStartAddressLow: v.start = SetLow(v.start, value); break;
    case kEndAddressHigh: v.end = SetHigh(v.end, value); break;
    case kEndAddressLow: v.end = SetLow(v.end, value); break;
    case kVolumeRampRate: v.rampRate = byte; break;
    case kVolumeRampStart: v.rampStart = byte; break;
    case kVolumeRampEnd: v.rampEnd = byte; break;
    case kCurrentVolume: v.volume = value; break;
    case kCurrentAddressHigh: v.position = SetHigh(v.position, value); break;
    case kCurrentAddressLow: v.position = SetLow(v.position, value); break;
    case kPanPosition: v.pan = byte & 0x0F; break;
    case kVolumeRampControl:
      v.rampControl = byte;
      if (!(byte & (kStopped | kStop))) v.rampWait = RampPeriod(v.rampRate);
      break;
    case kActiveVoices:
      SetActiveVoices(std::max(kMinActiveVoices, (byte & 0x1F) + 1));
      break;
    case kDmaControl: dmaControl_ = byte; break;
    case kDramAddressLow: dramAddress_ = (dramAddress_ & 0xF0000) | value; break;
    case kDramAddressHigh: dramAddress_ = (dramAddress_ & 0xFFFF) | (uint32_t{byte & 0x0Fu} << 16); break;
    case kTimerControl: timerControl_ = byte; break;
    case kSamplingControl: samplingControl_ = byte; break;
    case kReset:
      // Holding the synthesizer in reset halts every voice and ramp.
      if (!(byte & kRun)) {
        for (Voice& each : voices_) {
          each.control |= kStopped | kStop;
          each.rampControl |= kStopped | kStop;
        }
      }
      reset_ = byte;
      break;
    default:
      break;
  }
}

uint16_t Gus::ReadRegister(uint8_t reg) {
  const Voice& v = voices_[voiceSelect_];
  switch (ReadNumber(reg)) {
    case kVoiceControl: return v.control;
    case kFrequencyControl: return v.frequency;
    case kStartAddressHigh: return High(v.start);
    case kStartAddressLow: return Low(v.start);
    case kEndAddressHigh: return High(v.end);
    case kEndAddressLow: return Low(v.end);
    case kVolumeRampRate: return v.rampRate;
    case kVolumeRampStart: return v.rampStart;
    case kVolumeRampEnd: return v.rampEnd;
    case kCurrentVolume: return v.volume;
    case kCurrentAddressHigh: return High(v.position);
    case kCurrentAddressLow: return Low(v.position);
    case kPanPosition: return v.pan;
    case kVolumeRampControl: return v.rampControl;
    case kActiveVoices: return static_cast<uint16_t>(0xC0 | (activeVoices_ - 1));
    case kDmaControl: return 0;  // reading clears a pending DMA interrupt; there is none
    case kDramAddressLow: return static_cast<uint16_t>(dramAddress_);
    case kDramAddressHigh: return static_cast<uint16_t>(dramAddress_ >> 16);
    case kTimerControl: return timerControl_;
    case kSamplingControl: return 0;
    case kReset: return reset_;
    case kReadVoiceRegister + kVoiceIrqSource: return 0xE0;  // no voice interrupt pending
    default: return 0xFF;
  }
}

bool Gus::OutputOn() const {
  return (reset_ & (kRun | kOutputEnable)) == (kRun | kOutputEnable) && !(mixControl_ & kLineOutOff);
}

void Gus::SetActiveVoices(int count) {
  if (count == activeVoices_) return;
  // Everything before this moment was mixed at the old rate.
  Flush();
  segmentStart_ = Now();
  segmentDone_ = 0;
  bufferFirst_ = 0;
  activeVoices_ = count;
  advancedTo_ = kNoTime;
  quietUntil_ = segmentStart_;
}

// ---------------------------------------------------------------- mixing

int64_t Gus::SamplesDue(Time t) const {
  if (t <= segmentStart_) return 0;
  // Sample k of the stretch sounds at segmentStart_ + k / rate; those before
  // `t` are due.
  Int128 num = static_cast<Int128>(t - segmentStart_) * kMixClockHz;
  Int128 den = static_cast<Int128>(activeVoices_) * kPicosPerSecond;
  return static_cast<int64_t>((num + den - 1) / den);
}

void Gus::AdvanceTo(Time t) {
  advancedTo_ = t;
  if (t <= quietUntil_) return;
  const int64_t due = SamplesDue(t);
  const int64_t unmixed = SamplesDue(unmixedBefore_);
  while (segmentDone_ < due) {
    size_t room = kBlockFrames - bufferFill_;
    int64_t until = segmentDone_ < unmixed ? std::min(due, unmixed) : due;
    auto n = static_cast<size_t>(std::min<int64_t>(until - segmentDone_, static_cast<int64_t>(room)));
    MixBlock(n, segmentDone_ >= unmixed);
    segmentDone_ += static_cast<int64_t>(n);
    if (bufferFill_ == kBlockFrames) Flush();
  }
  // The next sample is due after the time of its own.
  quietUntil_ = segmentStart_ + RationalCountToTime(segmentDone_, kMixClockHz, activeVoices_);
}

void Gus::RenderUpTo(Time t) {
  Advance(t);
  Flush();
}

void Gus::Flush() {
  if (bufferFill_ > 0 && onAudio) {
    Time start = segmentStart_ + RationalCountToTime(bufferFirst_, kMixClockHz, activeVoices_);
    onAudio(start, MixRate(), buffer_.data(), bufferFill_);
  }
  bufferFill_ = 0;
  bufferFirst_ = segmentDone_;
}

void Gus::MixBlock(size_t frames, bool mix) {
  if (mix) {
    // Whole-block clears: a sanitizer build checks an element loop at every element.
    std::memset(mixLeft_.data(), 0, frames * sizeof mixLeft_[0]);
    std::memset(mixRight_.data(), 0, frames * sizeof mixRight_[0]);
  }
  // A synthesizer held in reset stands still.
  if (reset_ & kRun) {
    for (int i = 0; i < activeVoices_; ++i) MixVoice(voices_[i], frames, mix);
  }
  int16_t* out = buffer_.data() + 2 * bufferFill_;
  if (mix && OutputOn()) {
    gusmix::ClampToPcm(mixLeft_.data(), mixRight_.data(), out, frames);
  } else {
    std::memset(out, 0, 2 * frames * sizeof *out);
  }
  bufferFill_ += frames;
}

void Gus::StepRamp(Voice& v) {
  auto level = static_cast<int32_t>(v.volume >> 4);
  int32_t step = v.rampRate & 0x3F;
  int32_t low = int32_t{v.rampStart} << 4, high = int32_t{v.rampEnd} << 4;
  uint8_t& c = v.rampControl;
  if (!(c & kDecreasing)) {
    level += step;
    if (level >= high) {
      if (!(c & kLoop)) {
        level = high;
        c |= kStopped;
      } else if (c & kBidirectional) {
        level = high;
        c |= kDecreasing;
      } else {
        level = low;
      }
    }
  } else {
    level -= step;
    if (level <= low) {
      if (!(c & kLoop)) {
        level = low;
        c |= kStopped;
      } else if (c & kBidirectional) {
        level = low;
        c = static_cast<uint8_t>(c & ~kDecreasing);
      } else {
        level = high;
      }
    }
  }
  v.volume = static_cast<uint16_t>(std::clamp(level, 0, 4095) << 4);
}

bool Gus::PassEnd(Voice& v) {
  if (!(v.control & kLoop)) {
    v.control |= kStopped;
    v.position = v.end;
    return false;
  }
  if (v.end > v.start) {
    v.position = v.start + (v.position - v.end) % (v.end - v.start);
    return false;
  }
  // A loop that ends before it starts: the voice stays at its start.
  v.position = v.start;
  return true;
}

void Gus::MixVoice(Voice& v, size_t frames, bool mix) {
  const GainTables& g = Gains();
  const int8_t* ram = ram_.data();
  const uint32_t mask = memMask_;
  auto left = static_cast<uint32_t>(frames);
  while (left > 0) {
    bool running = !(v.control & (kStopped | kStop));
    bool ramping = !(v.rampControl & (kStopped | kStop));
    if (!running && !ramping) return;
    uint32_t step = v.frequency;  // 1/1024 bytes per sample
    bool hold = running && v.position >= v.end && PassEnd(v);
    running = !(v.control & (kStopped | kStop));
    uint32_t run = left;
    if (ramping) run = std::min(run, v.rampWait);
    if (running && !hold && step != 0) run = std::min(run, (v.end - v.position + step - 1) / step);
    if (running) {
      uint32_t amp = g.amplitude[v.volume >> 4];
      auto gl = static_cast<int32_t>((amp * kPanGains.left[v.pan & 15]) >> 16);
      auto gr = static_cast<int32_t>((amp * kPanGains.right[v.pan & 15]) >> 16);
      uint32_t pos = v.position;
      uint32_t inc = hold ? 0 : step;
      if (mix && (gl != 0 || gr != 0)) {
        int32_t* outLeft = mixLeft_.data() + (frames - left);
        int32_t* outRight = mixRight_.data() + (frames - left);
        // A looping voice's last byte blends towards the loop start, as if
        // that byte were copied behind the end: a looped constant stays
        // constant. The few samples that blend it take the loop below; the
        // vector loop mixes those before them.
        uint32_t wrapAt = UINT32_MAX;
        int32_t wrapByte = 0;
        uint32_t plain = run;
        if ((v.control & kLoop) && v.end > v.start) {
          wrapAt = (v.end - 1) >> 10;
          wrapByte = ram[(v.start >> 10) & mask];
          uint32_t tailFrom = wrapAt << 10;
          plain = pos >= tailFrom ? 0 : inc == 0 ? run : std::min(run, (tailFrom - pos + inc - 1) / inc);
        }
        // The last byte pair of the vector loop's part, to see whether the
        // address wraps in it.
        uint64_t lastPair = ((uint64_t{pos} + uint64_t{inc} * (plain - 1)) >> 10) + 1;
        uint32_t i = 0;
        if (plain > 0 && lastPair <= mask) {
          gusmix::MixRun(ram, pos, inc, gl, gr, outLeft, outRight, plain);
          pos += inc * plain;
          i = plain;
        }
        for (; i < run; ++i) {
          uint32_t a = pos >> 10;
          auto frac = static_cast<int32_t>((pos >> 1) & 511);
          int32_t s0 = ram[a & mask];
          int32_t s1 = a == wrapAt ? wrapByte : ram[(a + 1) & mask];
          int32_t s = s0 * 512 + (s1 - s0) * frac;
          outLeft[i] += (s * gl) >> 16;
          outRight[i] += (s * gr) >> 16;
          pos += inc;
        }
      } else {
        pos += inc * run;
      }
      v.position = pos;
      if (pos >= v.end) PassEnd(v);
    }
    if (ramping) {
      v.rampWait -= run;
      if (v.rampWait == 0) {
        StepRamp(v);
        v.rampWait = RampPeriod(v.rampRate);
      }
    }
    left -= run;
  }
}

}  // namespace pc
