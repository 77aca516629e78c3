/*
 * Serves a program's extended-memory calls by pairing two kinds of state: a sorted list of free KB
 * ranges, which is pure bookkeeping, and a fixed table of handles, whose host buffers hold the
 * actual bytes. The constructor builds the free list and registers the entry routine, whose
 * address Multiplex gives out. Calls through it reach Call, which selects on AH and leaves its
 * answer in the caller's registers. Allocate cuts a range from the list for a handle and Free puts
 * it back, while Move copies between blocks and real-mode memory.
 */
#include "pc/Xms.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pc {

namespace {

constexpr uint32_t kConventionalLimit = 0x100000;  // handle 0 addresses the first megabyte
constexpr uint16_t kVersion = 0x0300;

// Sets only BL, so BH keeps the caller's value; a function that also returns DX fills it in
// afterwards.
void Succeed(Regs& r) {
  r.ax = 1;
  r.setBl(0);
}
void Refuse(Regs& r, uint8_t error) {
  r.ax = 0;
  r.setBl(error);
}

}  // namespace

// The handle table gets its full size here and is never resized, so pointers from Find stay good
// and a handle's number is its index plus one.
XmsDriver::XmsDriver(Cpu& cpu, Memory& mem, const Clock& clock, const XmsSettings& settings)
    : mem_(mem), clock_(clock), handles_(kHandleCount) {
  uint32_t total = settings.totalKb;
  uint32_t largest = settings.largestKb == 0 ? total : std::min(settings.largestKb, total);
  // Fragmented memory: free extents of the largest size with 1 KB of someone
  // else's memory between them, so that freeing never merges them.
  uint32_t at = 0;
  // With 15360 KB in all and 4096 KB at most in one piece, this gives extents at 0, 4097 and 8194
  // of 4096 KB each, and one at 12291 with the remaining 3072 KB.
  while (total > 0 && largest > 0) {
    uint32_t n = std::min(largest, total);
    free_.push_back(Extent{at, n});
    at += n + 1;
    total -= n;
  }
  entry_ = cpu.AddRoutine(
      kDriverSeg,
      [this](Regs& r) {
        // Call overwrites the registers, so the observer needs this copy to see what was asked.
        const Regs in = r;
        Call(r);
        if (onCall) onCall(in, r);
      },
      "XMS driver");
}

bool XmsDriver::Multiplex(Regs& r) {
  if (r.ax == 0x4300) {
    r.setAl(0x80);
    return true;
  }
  if (r.ax == 0x4310) {
    r.es = entry_.seg;
    r.bx = entry_.off;
    return true;
  }
  return false;
}

uint32_t XmsDriver::FreeKb() const {
  uint32_t n = 0;
  for (const Extent& e : free_) n += e.sizeKb;
  return n;
}

uint32_t XmsDriver::LargestFreeKb() const {
  uint32_t n = 0;
  for (const Extent& e : free_) n = std::max(n, e.sizeKb);
  return n;
}

const std::vector<uint8_t>* XmsDriver::Block(uint16_t handle) const {
  if (handle == 0 || handle > handles_.size() || !handles_[handle - 1u].used) return nullptr;
  return &handles_[handle - 1u].bytes;
}

// Handle 0 stands for real-mode memory in a move, so it never names a block and is turned away
// before the subtraction.
XmsDriver::Handle* XmsDriver::Find(uint16_t handle) {
  if (handle == 0 || handle > handles_.size() || !handles_[handle - 1u].used) return nullptr;
  return &handles_[handle - 1u];
}

void XmsDriver::Call(Regs& r) {
  switch (r.ah()) {
    case 0x00:  // version; no high memory area
      r.ax = kVersion;
      r.bx = kVersion;
      r.dx = 0;
      break;
    case 0x08: {  // the amounts are 16-bit KB counts, as the interface has them
      // AX carries an amount here instead of the success flag. On fragmented memory the total
      // exceeds the largest block, so an allocation within the total can still be refused.
      uint32_t largest = std::min<uint32_t>(LargestFreeKb(), 0xFFFF);
      uint32_t total = std::min<uint32_t>(FreeKb(), 0xFFFF);
      r.ax = static_cast<uint16_t>(largest);
      r.dx = static_cast<uint16_t>(total);
      r.setBl(total == 0 ? kOutOfMemory : 0);
      break;
    }
    case 0x09: Allocate(r); break;
    case 0x0A: Free(r); break;
    case 0x0B: Move(r); break;
    default: Refuse(r, kNotImplemented); break;
  }
}

void XmsDriver::Allocate(Regs& r) {
  uint32_t kb = r.dx;
  auto slot = std::find_if(handles_.begin(), handles_.end(), [](const Handle& h) { return !h.used; });
  if (slot == handles_.end()) return Refuse(r, kOutOfHandles);
  // First fit: the lowest extent that is large enough is taken, even if a later one fits more
  // closely.
  auto fit = std::find_if(free_.begin(), free_.end(), [kb](const Extent& e) { return e.sizeKb >= kb; });
  Extent extent{0, 0};
  // A request for 0 KB takes a handle but no extent, so it succeeds even when no memory is free.
  if (kb > 0) {
    if (fit == free_.end()) return Refuse(r, kOutOfMemory);
    extent = Extent{fit->startKb, kb};
    // Cutting from the front keeps the list sorted: 260 KB out of an extent at 0 of 4096 KB leaves
    // one at 260 of 3836 KB. An extent used up must go, since empty ones have no place in the
    // list.
    fit->startKb += kb;
    fit->sizeKb -= kb;
    if (fit->sizeKb == 0) free_.erase(fit);
  }
  slot->used = true;
  slot->extent = extent;
  slot->bytes.assign(size_t{kb} * 1024, 0);
  Succeed(r);
  r.dx = static_cast<uint16_t>(slot - handles_.begin() + 1);
}

void XmsDriver::Free(Regs& r) {
  Handle* h = Find(r.dx);
  if (h == nullptr) return Refuse(r, kBadHandle);
  if (h->extent.sizeKb > 0) {
    Extent e = h->extent;
    // Finds the first free extent above the returned one; inserting before it keeps the order that
    // the neighbour tests below rely on.
    auto it = std::lower_bound(free_.begin(), free_.end(), e.startKb,
                               [](const Extent& f, uint32_t s) { return f.startKb < s; });
    it = free_.insert(it, e);
    // Join the neighbours that touch it, so that large blocks come back.
    if (it + 1 != free_.end() && it->startKb + it->sizeKb == (it + 1)->startKb) {
      // The upper neighbour is absorbed first, so the lower one then takes in the joined size.
      // Returning 100..149 between free 0..99 and 150..199 gives 100 KB at 100, then 200 KB at 0.
      it->sizeKb += (it + 1)->sizeKb;
      free_.erase(it + 1);
    }
    if (it != free_.begin() && (it - 1)->startKb + (it - 1)->sizeKb == it->startKb) {
      (it - 1)->sizeKb += it->sizeKb;
      free_.erase(it);
    }
  }
  // The handle keeps its storage, so that the next block in it needs no fresh memory.
  h->used = false;
  h->extent = Extent{};
  h->bytes.clear();
  Succeed(r);
}

void XmsDriver::Move(Regs& r) {
  // The extended memory move structure at DS:SI.
  uint32_t record = FarPtr{r.si, r.ds}.Linear();
  Memory& mem = mem_;
  uint32_t length = mem.Read32(record);
  uint16_t sourceHandle = mem.Read16(record + 4);
  uint32_t sourceOffset = mem.Read32(record + 6);
  uint16_t destHandle = mem.Read16(record + 10);
  uint32_t destOffset = mem.Read32(record + 12);
  // Recorded before any check, so refused moves count too; the error stays 0 unless refuse fills
  // it in.
  lastMove_ = MoveRecord{lastMove_.count + 1, clock_.Now(), length, sourceHandle, sourceOffset,
                         destHandle, destOffset, 0};
  auto refuse = [&](uint8_t error) {
    lastMove_.error = error;
    Refuse(r, error);
  };

  if (length % 2 != 0) return refuse(kBadLength);
  // Where a side lies: a block of a handle, or real-mode memory by far pointer.
  struct Side {
    Handle* block = nullptr;
    uint32_t start = 0;
  };
  // Returns 0 when the whole range fits its side, otherwise the error code; the caller supplies
  // the codes that differ between source and destination.
  auto resolve = [&](uint16_t handle, uint32_t offset, uint8_t badHandle, uint8_t badOffset,
                     Side& side) -> uint8_t {
    uint32_t limit = kConventionalLimit;
    if (handle == 0) {
      side.start = FarPtr::FromPacked(offset).Linear();
    } else {
      side.block = Find(handle);
      if (side.block == nullptr) return badHandle;
      side.start = offset;
      limit = static_cast<uint32_t>(side.block->bytes.size());
    }
    // This test must come first, so that the subtraction below cannot wrap. Comparing with the
    // room left also avoids overflow in start plus length: in a 1024-byte block, offset 1000
    // leaves 24 bytes, so a length of 26 is refused.
    if (side.start > limit) return badOffset;
    if (length > limit - side.start) return kBadLength;
    return 0;
  };
  Side source, dest;
  // Both sides are resolved before a byte is copied; when both are bad, the source's error is the
  // one reported.
  if (uint8_t e = resolve(sourceHandle, sourceOffset, kBadSourceHandle, kBadSourceOffset, source))
    return refuse(e);
  if (uint8_t e = resolve(destHandle, destOffset, kBadDestHandle, kBadDestOffset, dest))
    return refuse(e);

  // Through a scratch buffer, so that overlapping ranges move as a whole.
  scratch_.resize(length);
  if (source.block != nullptr) {
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (length > 0) std::memcpy(scratch_.data(), source.block->bytes.data() + source.start, length);
  } else {
    mem.ReadBlock(source.start, scratch_.data(), length);
  }
  if (dest.block != nullptr) {
    if (length > 0) std::memcpy(dest.block->bytes.data() + dest.start, scratch_.data(), length);
  } else {
    mem.WriteBlock(dest.start, scratch_.data(), length);
  }
  Succeed(r);
}

// Requests are worded from the registers before the call and results from those after it, since an
// allocation replaces the size in DX with the handle.
std::string XmsDriver::DescribeCall(const Regs& in, const Regs& out) const {
  char b[160];
  // One side of a move: a block by handle and offset, or a far pointer.
  auto side = [](uint16_t handle, uint32_t offset) {
    char s[40];
    if (handle == 0) {
      FarPtr p = FarPtr::FromPacked(offset);
      std::snprintf(s, sizeof s, "%04X:%04X", p.seg, p.off);
    } else {
      std::snprintf(s, sizeof s, "handle %u at %u", handle, offset);
    }
    return std::string(s);
  };
  switch (in.ah()) {
    case 0x08:
      std::snprintf(b, sizeof b, "xms 08h query free memory: %u KB in all, %u KB in one block", out.dx,
                    out.ax);
      return b;
    case 0x09:
      if (out.ax == 1) std::snprintf(b, sizeof b, "xms 09h allocate %u KB: handle %u", in.dx, out.dx);
      else std::snprintf(b, sizeof b, "xms 09h allocate %u KB: refused, error %02Xh", in.dx, out.bl());
      return b;
    case 0x0A:
      if (out.ax == 1) std::snprintf(b, sizeof b, "xms 0Ah free handle %u", in.dx);
      else std::snprintf(b, sizeof b, "xms 0Ah free handle %u: refused, error %02Xh", in.dx, out.bl());
      return b;
    case 0x0B: {
      uint32_t record = FarPtr{in.si, in.ds}.Linear();
      // The record as the driver read it; one in video memory is not read
      // again, since a read there takes the bus's time.
      const uint8_t* m = mem_.Ram(record, 16);
      if (m == nullptr) return "xms 0Bh move, its record in video memory";
      // Assembles little-endian values byte by byte, so neither the host's byte order nor the
      // record's alignment matters: 00 04 00 00 reads as 1024.
      auto u16 = [m](int at) { return static_cast<uint16_t>(m[at] | (m[at + 1] << 8)); };
      auto u32 = [u16](int at) { return uint32_t{u16(at)} | uint32_t{u16(at + 2)} << 16; };
      std::string from = side(u16(4), u32(6)), to = side(u16(10), u32(12));
      std::snprintf(b, sizeof b, "xms 0Bh move %u bytes from %s to %s", u32(0), from.c_str(), to.c_str());
      // Copied out because the buffer is used again for the error suffix.
      std::string s = b;
      if (out.ax != 1) {
        std::snprintf(b, sizeof b, ": refused, error %02Xh", out.bl());
        s += b;
      }
      return s;
    }
    default:
      std::snprintf(b, sizeof b, "xms %02Xh: ax %04Xh bx %04Xh dx %04Xh", in.ah(), out.ax, out.bx, out.dx);
      return b;
  }
}

}  // namespace pc
