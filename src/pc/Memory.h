// The real-mode address space: 1 MB of conventional memory, BIOS data and ROM,
// with the video window (A0000h..BFFFFh) routed to the display adapter.
// Addresses wrap at 1 MB, as with the A20 line off. Conventional memory is
// the processor's own and takes no time; every byte read or written in the
// video window takes the video bus's time.
#pragma once

#include <cstring>
#include <vector>

#include "pc/BusTiming.h"
#include "pc/Types.h"

namespace pc {

// A device that decodes part of the address space (the VGA's window).
class MemoryWindow {
 public:
  virtual ~MemoryWindow() = default;
  // `address` is relative to A0000h, 0..1FFFFh.
  virtual uint8_t ReadMem(uint32_t address) = 0;
  virtual void WriteMem(uint32_t address, uint8_t value) = 0;
  // Block forms; devices override them with faster paths.
  virtual void WriteMemBlock(uint32_t address, const uint8_t* src, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) WriteMem(address + i, src[i]);
  }
  virtual void ReadMemBlock(uint32_t address, uint8_t* dst, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) dst[i] = ReadMem(address + i);
  }
  // A word store: the low byte at `address`, the high byte after it (both
  // inside the window).
  virtual void WriteMem16(uint32_t address, uint16_t value) {
    WriteMem(address, static_cast<uint8_t>(value));
    WriteMem(address + 1, static_cast<uint8_t>(value >> 8));
  }
  // Word stores in turn: values[i] at address base + offsets[i] (every word
  // inside the window).
  virtual void WriteMemWords(uint32_t base, const uint16_t* offsets, const uint16_t* values,
                             uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) WriteMem16(base + offsets[i], values[i]);
  }
  // The byte stores of a block where `which[i]` is non-zero, in increasing
  // address order; the others are left alone.
  virtual void WriteMemMasked(uint32_t address, const uint8_t* src, const uint8_t* which,
                              uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
      if (which[i]) WriteMem(address + i, src[i]);
  }
};

class Memory {
 public:
  static constexpr uint32_t kSize = 0x100000;
  static constexpr uint32_t kVideoStart = 0xA0000;
  static constexpr uint32_t kVideoEnd = 0xC0000;

  Memory() : bytes_(kSize, 0) {}

  void SetVideoWindow(MemoryWindow* w) { video_ = w; }
  // The time a byte over the video bus takes (none without).
  void SetVideoTiming(BusTiming* timing) { videoTiming_ = timing; }

  uint8_t Read8(uint32_t linear) {
    linear &= kSize - 1;
    if (IsVideo(linear)) {
      uint8_t v = video_ ? video_->ReadMem(linear - kVideoStart) : 0xFF;
      VideoBytes(1);
      return v;
    }
    return bytes_[linear];
  }
  void Write8(uint32_t linear, uint8_t v) {
    linear &= kSize - 1;
    if (IsVideo(linear)) {
      if (video_) video_->WriteMem(linear - kVideoStart, v);
      VideoBytes(1);
      return;
    }
    if (linear >= kRomStart) return;  // ROM ignores writes
    bytes_[linear] = v;
  }
  uint16_t Read16(uint32_t linear) {
    return static_cast<uint16_t>(Read8(linear) | (Read8(linear + 1) << 8));
  }
  uint32_t Read32(uint32_t linear) {
    return uint32_t{Read16(linear)} | (uint32_t{Read16(linear + 2)} << 16);
  }
  void Write16(uint32_t linear, uint16_t v) {
    linear &= kSize - 1;
    // A word inside the video window reaches the adapter in one call.
    if (linear >= kVideoStart && linear + 1 < kVideoEnd) {
      if (video_) video_->WriteMem16(linear - kVideoStart, v);
      VideoBytes(2);
      return;
    }
    Write8(linear, static_cast<uint8_t>(v));
    Write8(linear + 1, static_cast<uint8_t>(v >> 8));
  }
  void Write32(uint32_t linear, uint32_t v) {
    Write16(linear, static_cast<uint16_t>(v));
    Write16(linear + 2, static_cast<uint16_t>(v >> 16));
  }

  // Block copies between host buffers and the address space. Plain RAM is
  // copied directly; the video window goes through the adapter.
  void WriteBlock(uint32_t linear, const void* src, uint32_t count);
  void ReadBlock(uint32_t linear, void* dst, uint32_t count);
  void Fill(uint32_t linear, uint8_t value, uint32_t count);
  // Word stores in turn, values[i] at segment:(offset + offsets[i]), each as
  // Write16 would make it.
  void WriteWords(FarPtr base, const uint16_t* offsets, const uint16_t* values, uint32_t count);
  // Stores only the bytes whose `which` entry is non-zero.
  void WriteBlockMasked(uint32_t linear, const void* src, const uint8_t* which, uint32_t count);

  // Direct view of plain RAM below the video window, for devices that move
  // data (DMA-like services). Returns nullptr when the range leaves it.
  uint8_t* Ram(uint32_t linear, uint32_t count) {
    if (linear >= kVideoStart || count > kVideoStart - linear) return nullptr;
    return bytes_.data() + linear;
  }

  // Far-pointer forms: segment:offset as the processor forms the address.
  uint8_t Read8(FarPtr p) { return Read8(p.Linear()); }
  void Write8(FarPtr p, uint8_t v) { Write8(p.Linear(), v); }
  uint16_t Read16(FarPtr p) { return Read16(p.Linear()); }
  void Write16(FarPtr p, uint16_t v) { Write16(p.Linear(), v); }
  uint32_t Read32(FarPtr p) { return Read32(p.Linear()); }
  void Write32(FarPtr p, uint32_t v) { Write32(p.Linear(), v); }

 private:
  static constexpr uint32_t kRomStart = 0xC0000;
  static bool IsVideo(uint32_t linear) { return linear >= kVideoStart && linear < kVideoEnd; }
  void VideoMasked(uint32_t address, const uint8_t* src, const uint8_t* which, uint32_t count);
  void VideoBytes(uint64_t n) {
    if (videoTiming_ != nullptr) videoTiming_->Spend(n);
  }
  // Runs `part(first, count)` over items first .. first + count - 1 of a
  // video block of `items` stores or loads of `itemBytes` bytes each, in
  // pieces between which the clock's events come at their times, so that a
  // frame handed out meanwhile shows the work in progress.
  template <typename Part>
  void VideoBlock(uint32_t items, uint32_t itemBytes, Part&& part) {
    if (videoTiming_ == nullptr || videoTiming_->Instant()) {
      part(0u, items);
      VideoBytes(uint64_t{items} * itemBytes);
      return;
    }
    uint32_t done = 0;
    while (done < items) {
      uint64_t bytes = videoTiming_->StartingBeforeNextEvent(uint64_t{items - done} * itemBytes);
      // The items whose first byte goes before the event.
      auto k = static_cast<uint32_t>((bytes + itemBytes - 1) / itemBytes);
      part(done, k);
      VideoBytes(uint64_t{k} * itemBytes);
      done += k;
    }
  }

  std::vector<uint8_t> bytes_;
  MemoryWindow* video_ = nullptr;
  BusTiming* videoTiming_ = nullptr;
};

}  // namespace pc
