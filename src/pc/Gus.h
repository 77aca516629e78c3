// The Gravis UltraSound: 32 wavetable voices that play 8-bit samples from the
// card's own memory, each with a logarithmic volume, a volume ramp and a pan
// position, mixed by the card into one stereo stream. The mixing rate follows
// the number of active voices (617,400 Hz / voices, 14..32 voices).
//
// The model renders lazily: before every access that can change or observe
// what it plays, and whenever the machine asks (every frame), it mixes all
// samples due up to that moment at the rate in force, so each register write
// takes effect at its exact time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "pc/IoBus.h"
#include "pc/Clock.h"

namespace pc {

struct GusSettings {
  uint16_t basePort = 0x220;
  // Card memory; rounded down to a power of two from 64 KB to 1 MB, as the
  // card's address lines wrap.
  uint32_t memoryKb = 1024;
};

class Gus : public IoDevice {
 public:
  static constexpr int kVoices = 32;
  static constexpr int64_t kMixClockHz = 617'400;
  static constexpr int kMinActiveVoices = 14;

  // The card asks the clock for the time on every data-port access.
  Gus(const GusSettings& settings, const Clock& clock);

  // The synthesizer's registers, selected at base + 103h and reached through
  // the data ports (104h the low byte or a whole word, 105h the high byte).
  // 00h..0Fh act on the voice selected at base + 102h; they read back at
  // 80h..8Fh.
  enum Register : uint8_t {
    kVoiceControl = 0x00,       // 8: stopped, stop, 16-bit data, loop, bidirectional
    kFrequencyControl = 0x01,   // 16: step per output sample in 1/1024 bytes
    kStartAddressHigh = 0x02,   // 16: where a looping voice goes on, bits 19..7
    kStartAddressLow = 0x03,    // 16: bits 6..0 and the fraction, in 15..5
    kEndAddressHigh = 0x04,     // 16: where the voice stops or loops
    kEndAddressLow = 0x05,
    kVolumeRampRate = 0x06,     // 8: step size (5..0) and rate (7..6)
    kVolumeRampStart = 0x07,    // 8: the ramp's lower level, high 8 bits
    kVolumeRampEnd = 0x08,      // 8: the ramp's upper level, high 8 bits
    kCurrentVolume = 0x09,      // 16: the 12-bit logarithmic level in 15..4
    kCurrentAddressHigh = 0x0A, // 16: where the voice plays next
    kCurrentAddressLow = 0x0B,
    kPanPosition = 0x0C,        // 8: 0 left .. 15 right
    kVolumeRampControl = 0x0D,  // 8: stopped, stop, loop, bidirectional, decreasing
    kActiveVoices = 0x0E,       // 8: voices mixed - 1, in bits 4..0
    kVoiceIrqSource = 0x0F,     // read only, at 8Fh
    kReadVoiceRegister = 0x80,  // added to a voice register's number to read it
    kDmaControl = 0x41,
    kDramAddressLow = 0x43,     // 16: card-memory address for base + 107h, bits 15..0
    kDramAddressHigh = 0x44,    // 8: bits 19..16
    kTimerControl = 0x45,
    kSamplingControl = 0x49,
    kReset = 0x4C,              // 8: run, output on, card interrupts on
  };

  // Decodes base + 0..Fh and base + 100h..10Fh.
  void MapPorts(IoBus& bus);
  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;
  bool In16(uint16_t port, uint16_t& value) override;
  bool Out16(uint16_t port, uint16_t value) override;

  // Mixes the voices up to `t` and hands everything rendered so far to
  // `onAudio`.
  void RenderUpTo(Time t);
  // Receives rendered sound: the time of the first sample frame, the mixing
  // rate, interleaved stereo 16-bit samples and the number of frames.
  std::function<void(Time start, int rate, const int16_t* samples, size_t frames)> onAudio;
  // The samples due before `t` leave as silence, unmixed; the voices move on
  // exactly as when mixed. (A host replaying the machine up to a show time
  // that no one listens to before; with the end of time, a card nobody hears.)
  void SkipMixingBefore(Time t) { unmixedBefore_ = t; }

  // One voice. Addresses are byte addresses with ten fraction bits; the
  // registers show them with nine.
  struct Voice {
    uint8_t control = 3;
    uint16_t frequency = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t position = 0;
    uint8_t rampRate = 0;
    uint8_t rampStart = 0;
    uint8_t rampEnd = 0;
    uint8_t rampControl = 3;
    uint16_t volume = 0;  // register image; the level is bits 15..4
    uint8_t pan = 7;
    uint32_t rampWait = 0;  // output samples until the ramp's next step
  };
  // Voice control and volume ramp control bits.
  static constexpr uint8_t kStopped = 0x01;
  static constexpr uint8_t kStop = 0x02;
  static constexpr uint8_t kLoop = 0x08;
  static constexpr uint8_t kBidirectional = 0x10;
  static constexpr uint8_t kDecreasing = 0x40;

  // State read-outs, for tests and tools.
  // A voice's registers as mixed up to the last access or frame.
  const Voice& VoiceRegisters(int voice) const { return voices_[static_cast<size_t>(voice & 31)]; }
  int ActiveVoices() const { return activeVoices_; }
  // The mixing rate, rounded to whole hertz.
  int MixRate() const { return static_cast<int>((kMixClockHz + activeVoices_ / 2) / activeVoices_); }
  uint32_t MemoryBytes() const { return memMask_ + 1; }
  // True when the voice is stopped and so makes no sound.
  bool VoiceStopped(int voice) const { return (voices_[static_cast<size_t>(voice & 31)].control & 1) != 0; }
  uint8_t PeekMemory(uint32_t address) const {
    return static_cast<uint8_t>(ram_[address & memMask_]);
  }

 private:
  static constexpr size_t kBlockFrames = 2048;

  // Mixes everything due before `t`; a second access at the same instant
  // (a tick writes dozens of registers at once) has nothing to do.
  void Advance(Time t) {
    if (t != advancedTo_) AdvanceTo(t);
  }
  void AdvanceTo(Time t);
  Time Now() const { return clock_.Now(); }
  void Flush();
  void MixBlock(size_t frames, bool mix);
  void MixVoice(Voice& v, size_t frames, bool mix);
  void StepRamp(Voice& v);
  // At or past the end address: a looping voice goes on at its loop start
  // plus the overshoot, any other stops. True when the voice must hold still.
  bool PassEnd(Voice& v);
  // Before a write through the data ports to `reg`: everything due is mixed
  // first, unless the register changes nothing a voice plays.
  void BeforeWrite(uint8_t reg);
  // Whether a running voice may read card memory at `at` before its
  // registers are next written: if so, a store there waits for the samples
  // due before it to be mixed. Writes to other bytes need no mixing first.
  bool VoicesMayRead(uint32_t at) {
    if (!readsKnown_) FindReads();
    return at >= readsFrom_ && at <= readsTo_;
  }
  void FindReads();
  // Out of line, the ports' other paths: the upload's own need no registers
  // saved.
  [[gnu::noinline]] void StoreAfterMixing(uint32_t at, uint8_t value);
  [[gnu::noinline]] void OtherOut8(uint16_t off, uint8_t value);
  [[gnu::noinline]] void WordOut(uint16_t value);
  void WriteRegister(uint8_t reg, uint16_t value);
  uint16_t ReadRegister(uint8_t reg);
  void SetActiveVoices(int count);
  int64_t SamplesDue(Time t) const;
  bool OutputOn() const;

  GusSettings settings_;
  const Clock& clock_;
  std::vector<int8_t> ram_;
  uint32_t memMask_ = 0;
  std::array<Voice, kVoices> voices_{};

  uint8_t voiceSelect_ = 0;
  uint8_t registerSelect_ = 0;
  uint32_t dramAddress_ = 0;
  uint8_t reset_ = 0;         // bit 0 run, bit 1 output on
  uint8_t mixControl_ = 0x03; // base + 0: bit 1 set = line out off
  uint8_t dmaControl_ = 0, timerControl_ = 0, samplingControl_ = 0;
  int activeVoices_ = kMinActiveVoices;

  // The current stretch of constant rate: where it began and how many
  // samples of it are mixed; the buffer holds those not yet handed on.
  Time segmentStart_ = 0;
  int64_t segmentDone_ = 0;
  int64_t bufferFirst_ = 0;  // segment index of the first buffered frame
  size_t bufferFill_ = 0;
  // The time up to which everything due is mixed, for the stretch in force.
  static constexpr Time kNoTime = INT64_MIN;
  Time advancedTo_ = kNoTime;
  // Until this time no further sample is due (every port cycle takes time,
  // and most come between two samples).
  Time quietUntil_ = 0;
  Time unmixedBefore_ = kNoTime;
  // The bytes of card memory the running voices may read until a register
  // is next written (none where readsFrom_ > readsTo_).
  bool readsKnown_ = false;
  uint32_t readsFrom_ = 0, readsTo_ = 0;
  std::array<int32_t, kBlockFrames> mixLeft_{}, mixRight_{};
  std::array<int16_t, 2 * kBlockFrames> buffer_{};
};

}  // namespace pc
