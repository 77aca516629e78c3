// The only code that touches the sound card: detection, reset, one operation
// per register group, and the upload of bytes into card memory.
#include <algorithm>

#include "music/Music.h"
#include "pc/Program.h"

// Drives the card through indexed registers: a register number goes to selectPort, then the value
// to a data port, and voice registers also need their voice chosen through voicePort. GusDetect
// has to succeed first, since it fills in the ports that the register functions use; GusStart then
// resets the card. The selections are shared, so card access from an interrupt between two of
// these writes would redirect the second.
GusPorts GusCard;

// From volume 8 up each doubling of the tune volume raises the level by about
// one exponent step, so loudness follows the volume; 0 is inaudible.
const uint16_t VolumeTable[65] = {
    0x1500, 0x9C44, 0xA668, 0xAED0, 0xB250, 0xB5D0, 0xBA08, 0xBD40, 0xC050, 0xC380, 0xC598,
    0xC7A8, 0xC9C8, 0xCBD8, 0xCD68, 0xCEF0, 0xD080, 0xD1F8, 0xD300, 0xD408, 0xD4F8, 0xD5F0,
    0xD6F0, 0xD7F0, 0xD8F8, 0xD9E0, 0xDAF0, 0xDBE0, 0xDCD8, 0xDDD0, 0xDEA0, 0xDF60, 0xE028,
    0xE110, 0xE198, 0xE220, 0xE290, 0xE300, 0xE388, 0xE400, 0xE470, 0xE4E8, 0xE560, 0xE5D8,
    0xE650, 0xE6D0, 0xE748, 0xE7C8, 0xE848, 0xE8C0, 0xE948, 0xE9A8, 0xEA28, 0xEAA8, 0xEB10,
    0xEB98, 0xEBF8, 0xEC80, 0xECE8, 0xED70, 0xEDD8, 0xEE40, 0xEE88, 0xEEF8, 0xEF40,
};

namespace {

// 0x00 to 0x0D act on the voice last selected; the others belong to the whole card.
constexpr uint8_t kRegControl = 0x00;
constexpr uint8_t kRegFrequency = 0x01;
constexpr uint8_t kRegLoopStartHigh = 0x02;
constexpr uint8_t kRegLoopStartLow = 0x03;
constexpr uint8_t kRegEndHigh = 0x04;
constexpr uint8_t kRegEndLow = 0x05;
constexpr uint8_t kRegRampRate = 0x06;
constexpr uint8_t kRegRampStart = 0x07;
constexpr uint8_t kRegRampEnd = 0x08;
constexpr uint8_t kRegVolume = 0x09;
constexpr uint8_t kRegPositionHigh = 0x0A;
constexpr uint8_t kRegPositionLow = 0x0B;
constexpr uint8_t kRegPan = 0x0C;
constexpr uint8_t kRegRampControl = 0x0D;
constexpr uint8_t kRegActiveVoices = 0x0E;
constexpr uint8_t kRegDmaControl = 0x41;
constexpr uint8_t kRegDramLow = 0x43;
constexpr uint8_t kRegDramHigh = 0x44;
constexpr uint8_t kRegTimerControl = 0x45;
constexpr uint8_t kRegSampling = 0x49;
constexpr uint8_t kRegReset = 0x4C;
constexpr uint8_t kRegIrqSource = 0x8F;

constexpr uint16_t kDelayPort = 0x300;

// The high port is the upper half of a 16-bit register, so an 8-bit write to kRegVolume sets only
// its top byte.
void Write8(uint8_t reg, uint8_t value) {
  pc::Out8(GusCard.selectPort, reg);
  pc::Out8(GusCard.dataHighPort, value);
}

void Write16(uint8_t reg, uint16_t value) {
  pc::Out8(GusCard.selectPort, reg);
  pc::Out16(GusCard.dataLowPort, value);
}

uint8_t Read8(uint8_t reg) {
  pc::Out8(GusCard.selectPort, reg);
  return pc::In8(GusCard.dataHighPort);
}

void SelectVoice(uint8_t voice) { pc::Out8(GusCard.voicePort, voice); }

// A card address in the layout of a high/low register pair.
uint16_t AddressHigh(uint32_t a) { return static_cast<uint16_t>(a >> 7); }
// The pair splits at bit 7: 0x12345 gives 0x246 high and 0x45 << 9 = 0x8A00 low.
uint16_t AddressLow(uint32_t a) { return static_cast<uint16_t>((a & 0x7F) << 9); }

// Reading these registers acknowledges their interrupts; the values are not needed.
void ClearPendingInterrupts() {
  Read8(kRegDmaControl);
  Read8(kRegSampling);
  Read8(kRegIrqSource);
}

}  // namespace

void GusDelay() {
  for (int i = 0; i < 7; ++i) pc::In8(kDelayPort);
}

// Each base tried gets a reset pulse and a test byte at card address 0; the first to read it back
// wins. The ports are worked out locally, so a failed search leaves GusCard as it was.
uint16_t GusDetect() {
  for (uint16_t base = 0x200; base <= 0x280; base = static_cast<uint16_t>(base + 0x10)) {
    auto select = static_cast<uint16_t>(base + 0x103);
    auto dataHigh = static_cast<uint16_t>(base + 0x105);
    auto dram = static_cast<uint16_t>(base + 0x107);
    pc::Out8(select, kRegReset);
    pc::Out8(dataHigh, 0);
    GusDelay();
    GusDelay();
    pc::Out8(select, kRegReset);
    pc::Out8(dataHigh, 1);
    pc::Out8(select, kRegDramLow);
    pc::Out8(dataHigh, 0);
    pc::Out8(select, kRegDramHigh);
    pc::Out8(dataHigh, 0);
    pc::Out8(dram, 0xAA);
    GusDelay();
    GusDelay();
    if (pc::In8(dram) == 0xAA) {
      GusCard.basePort = base;
      GusCard.statusPort = static_cast<uint16_t>(base + 6);
      GusCard.voicePort = static_cast<uint16_t>(base + 0x102);
      GusCard.selectPort = select;
      GusCard.dataLowPort = static_cast<uint16_t>(base + 0x104);
      GusCard.dataHighPort = dataHigh;
      GusCard.dramPort = dram;
      return 0;
    }
  }
  return 1;
}

void GusReset() {
  Write8(kRegReset, 0);
  GusDelay();
  GusDelay();
  Write8(kRegReset, 1);
  GusDelay();
  GusDelay();
  Write8(kRegDmaControl, 0);
  Write8(kRegTimerControl, 0);
  Write8(kRegSampling, 0);
  // The low bits hold the voice count less one, here 14; 617,400 / 15 = 41,160.
  Write8(kRegActiveVoices, 0xCE);  // 15 voices: 41,160 samples a second
  pc::In8(GusCard.statusPort);
  ClearPendingInterrupts();
  for (uint8_t voice = 0; voice < 32; ++voice) {
    SelectVoice(voice);
    Write8(kRegControl, kVoiceStopped);
    Write8(kRegRampControl, kVoiceStopped);
  }
  // Cleared once more, so that nothing old is pending when the last write enables interrupts.
  ClearPendingInterrupts();
  // Bit 0 keeps the chip running, bit 1 enables its output and bit 2 its interrupts.
  Write8(kRegReset, 7);
}

void GusStart() {
  GusReset();
  pc::Out8(GusCard.basePort, 4);  // line out on
}

// With the stop bits clear the voice runs on from its current position, so a new note needs its
// addresses set first.
void GusSetVoiceControl(uint8_t voice, uint8_t value) {
  SelectVoice(voice);
  Write8(kRegControl, value);
}

void SilenceVoices() {
  for (uint8_t voice = 0; voice < 32; ++voice) GusSetVoiceControl(voice, kVoiceStopped);
}

// 0 is left, 7 the middle and 15 right.
void GusSetPan(uint8_t voice, uint8_t position) {
  SelectVoice(voice);
  Write8(kRegPan, position);
}

void GusSetVolume(uint8_t voice, uint8_t v) {
  SelectVoice(voice);
  Write16(kRegVolume, VolumeTable[std::min<uint8_t>(v, 64)]);
}

// The ramp registers hold only the top byte of a level: v = 64 has 0xEF40, so the climb ends at
// 0xEF. The control write comes last because it starts the ramp.
void GusRampVolume(uint8_t voice, uint8_t v) {
  SelectVoice(voice);
  Write8(kRegRampRate, 0x7F);
  Write8(kRegVolume, 0);
  Write8(kRegRampStart, 0);
  Write8(kRegRampEnd, static_cast<uint8_t>(VolumeTable[std::min<uint8_t>(v, 64)] >> 8));
  Write8(kRegRampControl, 0);
}

void GusSetFrequency(uint8_t voice, uint16_t f) {
  SelectVoice(voice);
  Write16(kRegFrequency, f);
}

// This also moves the playing position to begin, so a running voice jumps there.
void GusSetAddresses(uint8_t voice, uint32_t begin, uint32_t loopStart, uint32_t end) {
  SelectVoice(voice);
  Write16(kRegPositionHigh, AddressHigh(begin));
  Write16(kRegPositionLow, AddressLow(begin));
  Write16(kRegLoopStartHigh, AddressHigh(loopStart));
  Write16(kRegLoopStartLow, AddressLow(loopStart));
  Write16(kRegEndHigh, AddressHigh(end));
  Write16(kRegEndLow, AddressLow(end));
}

// Interrupts stay off for the whole copy, since the music tick uses the same select port. They are
// on at return, even if the caller had turned them off.
void GusPoke(pc::FarPtr source, uint32_t address, uint16_t count) {
  pc::Cli();
  auto high = static_cast<uint8_t>(address >> 16);
  auto low = static_cast<uint16_t>(address);
  Write8(kRegDramHigh, high);
  for (uint16_t i = 0; i < count; ++i) {
    // The card does not advance this address by itself, so it is set for each byte.
    Write16(kRegDramLow, low);
    pc::Out8(GusCard.dramPort, pc::Peek8(source));
    source = source + 1;
    // The low part has 16 bits: after 0x1FFFF the next byte needs high 2, low 0.
    if (low == 0xFFFF) {
      low = 0;
      high = static_cast<uint8_t>(high + 1);
      Write8(kRegDramHigh, high);
    } else {
      low = static_cast<uint16_t>(low + 1);
    }
  }
  pc::Sti();
}
