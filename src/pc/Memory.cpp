/*
 * Moves blocks between host buffers and the emulated address space. ForEachPiece cuts a range into
 * pieces that lie wholly inside or outside the video window; plain pieces are copied directly,
 * while video pieces go to the adapter and are charged to the video bus. Long video transfers are
 * cut again at the clock's events, so devices act on a partly finished transfer at the right time.
 */
#include "pc/Memory.h"

#include <algorithm>

namespace pc {

namespace {
// Splits [linear, linear + count) at the 1 MB wrap and at the video window's
// edges, calling `plain(offset, count)` or `video(offset, count)` for each piece.
template <typename Plain, typename Video>
void ForEachPiece(uint32_t linear, uint32_t count, Plain plain, Video video) {
  uint32_t done = 0;
  while (done < count) {
    // Masking after the addition wraps each piece, not just the start. 20h bytes from 9FFF0h
    // become 10h plain bytes at 9FFF0h and 10h video bytes at A0000h.
    uint32_t a = (linear + done) & (Memory::kSize - 1);
    uint32_t limit;
    bool isVideo = a >= Memory::kVideoStart && a < Memory::kVideoEnd;
    if (isVideo) limit = Memory::kVideoEnd - a;
    else if (a < Memory::kVideoStart) limit = Memory::kVideoStart - a;
    else limit = Memory::kSize - a;
    uint32_t n = std::min(limit, count - done);
    if (isVideo) video(a, done, n);
    else plain(a, done, n);
    done += n;
  }
}
}  // namespace

void Memory::WriteBlock(uint32_t linear, const void* src, uint32_t count) {
  const auto* s = static_cast<const uint8_t*>(src);
  ForEachPiece(
      linear, count,
      [&](uint32_t a, uint32_t at, uint32_t n) {
        // ROM starts where the video window ends, and pieces are cut there, so the first address
        // decides for the whole piece.
        if (a >= kRomStart) return;
        std::memcpy(bytes_.data() + a, s + at, n);
      },
      [&](uint32_t a, uint32_t at, uint32_t n) {
        VideoBlock(n, 1, [&](uint32_t first, uint32_t k) {
          // Indexes add up: `at` is the piece's place in the caller's buffer, `first` the place
          // within the piece. Without an adapter the bytes are dropped but still take bus time.
          if (video_) video_->WriteMemBlock(a - kVideoStart + first, s + at + first, k);
        });
      });
}

void Memory::ReadBlock(uint32_t linear, void* dst, uint32_t count) {
  auto* d = static_cast<uint8_t*>(dst);
  ForEachPiece(
      linear, count,
      [&](uint32_t a, uint32_t at, uint32_t n) { std::memcpy(d + at, bytes_.data() + a, n); },
      [&](uint32_t a, uint32_t at, uint32_t n) {
        VideoBlock(n, 1, [&](uint32_t first, uint32_t k) {
          // With no adapter the bus reads as FFh, the same as Read8.
          if (video_) video_->ReadMemBlock(a - kVideoStart + first, d + at + first, k);
          else std::memset(d + at + first, 0xFF, k);
        });
      });
}

void Memory::WriteBlockMasked(uint32_t linear, const void* src, const uint8_t* which,
                              uint32_t count) {
  const auto* s = static_cast<const uint8_t*>(src);
  ForEachPiece(
      linear, count,
      [&](uint32_t a, uint32_t at, uint32_t n) {
        if (a >= kRomStart) return;
        for (uint32_t i = 0; i < n; ++i)
          if (which[at + i]) bytes_[a + i] = s[at + i];
      },
      [&](uint32_t a, uint32_t at, uint32_t n) { VideoMasked(a - kVideoStart, s + at, which + at, n); });
}

void Memory::VideoMasked(uint32_t address, const uint8_t* src, const uint8_t* which, uint32_t count) {
  // Only the bytes stored take the bus; the pieces end where the stores that
  // go before the clock's next event end.
  uint32_t at = 0;
  while (at < count) {
    // The budget counts stores, not entries, and must be at least 1 for the loop to advance.
    // Without timing it covers everything in one pass.
    uint64_t budget = videoTiming_ != nullptr ? videoTiming_->StartingBeforeNextEvent(count - at) : count;
    // Skipped entries are passed over at no cost: with `which` 1,0,0,1,1 and a budget of 2, the
    // piece ends after the fourth entry and the last store waits for the next round.
    uint32_t end = at;
    uint64_t stores = 0;
    while (end < count && stores < budget) stores += which[end++] != 0;
    if (video_) video_->WriteMemMasked(address + at, src + at, which + at, end - at);
    VideoBytes(stores);
    at = end;
  }
}

void Memory::WriteWords(FarPtr base, const uint16_t* offsets, const uint16_t* values, uint32_t count) {
  // A segment that lies in the video window with the byte after it (the
  // second byte of a word at offset FFFFh): one call to the adapter.
  const uint32_t segment = uint32_t{base.seg} << 4;
  // Segment A000h qualifies, as its last word ends at B0000h. B000h does not: a word at offset
  // FFFFh would leave the window, so it takes the loop below.
  if (video_ && base.off == 0 && segment >= kVideoStart && segment + 0x10000 < kVideoEnd) {
    VideoBlock(count, 2, [&](uint32_t first, uint32_t k) {
      video_->WriteMemWords(segment - kVideoStart, offsets + first, values + first, k);
    });
    return;
  }
  for (uint32_t i = 0; i < count; ++i) Write16((base + offsets[i]).Linear(), values[i]);
}

void Memory::Fill(uint32_t linear, uint8_t value, uint32_t count) {
  ForEachPiece(
      linear, count,
      [&](uint32_t a, uint32_t, uint32_t n) {
        if (a >= kRomStart) return;
        std::memset(bytes_.data() + a, value, n);
      },
      [&](uint32_t a, uint32_t, uint32_t n) {
        VideoBlock(n, 1, [&](uint32_t first, uint32_t k) {
          if (!video_) return;
          // MemoryWindow has no fill call, so each byte is stored separately.
          for (uint32_t i = first; i < first + k; ++i) video_->WriteMem(a - kVideoStart + i, value);
        });
      });
}

}  // namespace pc
