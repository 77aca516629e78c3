#include "pc/Vga.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "pc/PlanarScan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pc {

namespace {

// Bits and fields of the registers.
constexpr int kClockSelectShift = 2;          // Miscellaneous Output bits 3..2
constexpr uint8_t kEightDotClocks = 0x01;     // Clocking Mode: 8-dot characters, else 9
constexpr uint8_t kDotClockDivide = 0x08;     // Clocking Mode: half the dot clock
constexpr uint8_t kOddEvenDisable = 0x04;     // Memory Mode: planes addressed directly
constexpr uint8_t kChain4 = 0x08;             // Memory Mode
constexpr uint8_t kRotateCount = 0x07;        // Data Rotate bits 2..0
constexpr int kFunctionSelectShift = 3;       // Data Rotate bits 4..3: none, AND, OR, XOR
constexpr uint8_t kReadModeCompare = 0x08;    // Graphics Mode: read mode 1
constexpr uint8_t kShift256 = 0x40;           // Graphics Mode: 256-colour shift
constexpr uint8_t kOverflowVt8 = 0x01;        // Overflow: vertical total bit 8
constexpr uint8_t kOverflowVde8 = 0x02;       // vertical display end bit 8
constexpr uint8_t kOverflowVrs8 = 0x04;       // vertical retrace start bit 8
constexpr uint8_t kOverflowLc8 = 0x10;        // line compare bit 8
constexpr uint8_t kOverflowVt9 = 0x20;
constexpr uint8_t kOverflowVde9 = 0x40;
constexpr uint8_t kOverflowVrs9 = 0x80;
constexpr uint8_t kScanLineMask = 0x1F;       // Maximum Scan Line bits 4..0
constexpr uint8_t kScanDouble = 0x80;         // Maximum Scan Line: every line twice
constexpr uint8_t kCursorOff = 0x20;          // Cursor Start
constexpr uint8_t kCursorLineMask = 0x1F;     // Cursor Start / Cursor End
constexpr uint8_t kRetraceEndMask = 0x0F;     // Vertical Retrace End bits 3..0
constexpr uint8_t kProtect = 0x80;            // Vertical Retrace End: CRTC 00h..07h locked
constexpr uint8_t kDoubleWord = 0x40;         // Underline Location: double-word addressing
constexpr uint8_t kByteMode = 0x40;           // CRTC Mode Control: byte, else word addressing
constexpr uint8_t kAttrGraphics = 0x01;       // Attribute Mode Control: graphics, else text
constexpr uint8_t kLineGraphics = 0x04;       // Attribute Mode Control: 9th column of C0h..DFh
constexpr uint8_t kBlinkEnable = 0x08;        // Attribute Mode Control
constexpr uint8_t kPaletteBits54 = 0x80;      // Attribute Mode Control: P5-P4 from Color Select
constexpr uint8_t kPaletteAddressSource = 0x20;  // attribute index: the palette shows
constexpr uint8_t kAttrIndexMask = 0x1F;
constexpr uint8_t kDisplayDisabled = 0x01;    // Input Status 1: no active display now
constexpr uint8_t kVerticalRetrace = 0x08;    // Input Status 1

uint8_t Rotate(uint8_t v, int n) {
  n &= 7;
  return static_cast<uint8_t>((v >> n) | (v << ((8 - n) & 7)));
}

// Whether the 64 bytes at a and b are the same.
inline bool Same64(const uint8_t* a, const uint8_t* b) {
#if defined(__SSE2__)
  auto differ = [&](int at) {
    return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)));
  };
  const __m128i any = _mm_or_si128(_mm_or_si128(differ(0), differ(16)), _mm_or_si128(differ(32), differ(48)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
#else
  return std::memcmp(a, b, 64) == 0;
#endif
}

// The bytes of `src` that differ from those at `to`, from the first such to
// the last: [first, end), empty (first == end == n) when they are all the
// same. The equal ends are skipped 64 bytes at a time.
struct Difference {
  uint32_t first, end;
};
Difference Differing(const uint8_t* to, const uint8_t* src, uint32_t n) {
  uint32_t first = 0;
  while (n - first >= 64 && Same64(to + first, src + first)) first += 64;
  while (first < n && to[first] == src[first]) ++first;
  if (first == n) return {n, n};
  uint32_t end = n;
  while (end - first >= 64 && Same64(to + end - 64, src + end - 64)) end -= 64;
  while (to[end - 1] == src[end - 1]) --end;
  return {first, end};
}

}  // namespace

Vga::Vga(const Clock& clock)
    : clock_(clock),
      vram_(4 * 65536, 0),
      chained_(65536, 0),
      rowScans_(kMaxHeight, 0),
      pixels_(size_t(kMaxWidth) * kMaxHeight, 0) {
  seq_[kMapMask] = 0x0F;
  seq_[kMemoryMode] = 0x06;
  gc_[kGraphicsMode] = 0x00;
  gc_[kMiscellaneousGraphics] = 0x05;
  gc_[kColorDontCare] = 0x0F;
  gc_[kBitMask] = 0xFF;
  timing_ = ComputeTiming();
}

void Vga::MapPorts(IoBus& bus) {
  bus.Map(kAttributePort, kGraphicsDataPort, this);
  bus.Map(kCrtcIndexPort, kInputStatus1Port, this);
}

// ---------------------------------------------------------------- ports

uint8_t Vga::In8(uint16_t port) {
  switch (port) {
    case kAttributePort: return acIndex_ | (acPaletteSource_ ? kPaletteAddressSource : 0);
    case kAttributeReadPort: return ac_[acIndex_ & kAttrIndexMask];
    case kSequencerIndexPort: return seqIndex_;
    case kSequencerDataPort: return seqIndex_ < kSeqCount ? seq_[seqIndex_] : 0xFF;
    case kDacMaskPort: return dacMask_;
    case kDacReadIndexPort: return dacState_;
    case kDacWriteIndexPort: return dacWrite_;
    case kDacDataPort: {
      uint8_t v = dac_[dacRead_ * 3 + dacReadComp_];
      if (++dacReadComp_ == 3) {
        dacReadComp_ = 0;
        ++dacRead_;
      }
      return v;
    }
    case kMiscOutputReadPort: return misc_;
    case kGraphicsIndexPort: return gcIndex_;
    case kGraphicsDataPort: return gcIndex_ < kGcCount ? gc_[gcIndex_] : 0xFF;
    case kCrtcIndexPort: return crtcIndex_;
    case kCrtcDataPort: return crtcIndex_ < kCrtcCount ? crtc_[crtcIndex_] : 0xFF;
    case kInputStatus1Port: {
      acDataNext_ = false;  // reading input status 1 resets the attribute flip-flop
      Time t = Now();
      uint8_t v = 0;
      if (InVerticalRetrace()) v |= kVerticalRetrace | kDisplayDisabled;
      else {
        // Display-enable low during horizontal blanking.
        int64_t dots = static_cast<int64_t>(static_cast<Int128>(t - epoch_) * timing_.dotClockHz /
                                            kPicosPerSecond);
        int64_t line = dots / timing_.hTotalDots;
        int64_t inLine = dots % timing_.hTotalDots;
        if (inLine >= timing_.hDisplayDots || line % timing_.vTotal >= timing_.vDisplay)
          v |= kDisplayDisabled;
      }
      return v;
    }
    default: return 0xFF;
  }
}

void Vga::Out8(uint16_t port, uint8_t value) {
  switch (port) {
    case kAttributePort:
    case kAttributeReadPort:
      if (!acDataNext_) {
        acIndex_ = value & kAttrIndexMask;
        bool pas = (value & kPaletteAddressSource) != 0;
        if (pas != acPaletteSource_) ++displayVersion_;
        acPaletteSource_ = pas;
      } else if (acIndex_ < kAcCount) {
        ac_[acIndex_] = value;
        ++displayVersion_;
      }
      acDataNext_ = !acDataNext_;
      break;
    case kMiscOutputWritePort:
      misc_ = value;
      RetimeIfChanged();
      break;
    case kSequencerIndexPort: seqIndex_ = value & 0x07; break;
    case kSequencerDataPort:
      if (seqIndex_ < kSeqCount) {
        seq_[seqIndex_] = value;
        if (seqIndex_ == kMapMask || seqIndex_ == kMemoryMode) UpdateSimpleWrite();
        if (seqIndex_ != kMapMask) ++displayVersion_;
        if (seqIndex_ == kClockingMode) RetimeIfChanged();
      }
      break;
    case kDacMaskPort:
      dacMask_ = value;
      ++displayVersion_;
      break;
    case kDacReadIndexPort:
      dacRead_ = value;
      dacReadComp_ = 0;
      dacState_ = 0x03;
      break;
    case kDacWriteIndexPort:
      dacWrite_ = value;
      dacWriteComp_ = 0;
      dacState_ = 0x00;
      break;
    case kDacDataPort:
      dacPending_[dacWriteComp_] = value & 0x3F;
      if (++dacWriteComp_ == 3) {
        dacWriteComp_ = 0;
        std::memcpy(&dac_[dacWrite_ * 3], dacPending_.data(), 3);
        ++dacWrite_;
        ++dacVersion_;
      }
      break;
    case kGraphicsIndexPort: gcIndex_ = value & 0x0F; break;
    case kGraphicsDataPort:
      if (gcIndex_ < kGcCount) {
        gc_[gcIndex_] = value;
        if (gcIndex_ == kGraphicsMode || gcIndex_ == kMiscellaneousGraphics) ++displayVersion_;
        UpdateSimpleWrite();
      }
      break;
    case kCrtcIndexPort: crtcIndex_ = value & 0x1F; break;
    case kCrtcDataPort:
      if (crtcIndex_ < kCrtcCount) {
        // The protect bit locks registers 00h..07h, all but line compare
        // bit 8 of the overflow register.
        bool locked = (crtc_[kVerticalRetraceEnd] & kProtect) != 0;
        if (locked && crtcIndex_ < kOverflow) break;
        if (locked && crtcIndex_ == kOverflow) {
          crtc_[kOverflow] =
              static_cast<uint8_t>((crtc_[kOverflow] & ~kOverflowLc8) | (value & kOverflowLc8));
        } else {
          crtc_[crtcIndex_] = value;
        }
        ++displayVersion_;
        RetimeIfChanged();
      }
      break;
    default: break;
  }
}

// ---------------------------------------------------------------- memory

bool Vga::MapAddress(uint32_t address, uint32_t& a) const {
  switch (MemoryMap()) {
    case 0: a = address & 0xFFFF; return address < 0x20000;
    case 1: a = address; return address < 0x10000;
    case 2: a = address - 0x10000; return address >= 0x10000 && address < 0x18000;
    default: a = address - 0x18000; return address >= 0x18000 && address < 0x20000;
  }
}

void Vga::PlaneTarget(uint32_t a, uint8_t& planes, uint32_t& planeAddress) const {
  uint8_t mask = seq_[kMapMask] & 0x0F;
  if (seq_[kMemoryMode] & kChain4) {  // the low two address bits pick the plane
    planes = static_cast<uint8_t>(mask & (1u << (a & 3)));
    planeAddress = a & 0xFFFC;
  } else if (!(seq_[kMemoryMode] & kOddEvenDisable)) {  // the low address bit picks planes 0/2 or 1/3
    planes = static_cast<uint8_t>(mask & (0x05u << (a & 1)));
    planeAddress = a & 0xFFFE;
  } else {
    planes = mask;
    planeAddress = a & 0xFFFF;
  }
}

void Vga::UpdateSimpleWrite() {
  simpleWrite_ = WriteMode() == 0 && gc_[kEnableSetReset] == 0 && gc_[kDataRotate] == 0 &&
                 gc_[kBitMask] == 0xFF;
  linear256_ = simpleWrite_ && (seq_[kMemoryMode] & kChain4) && (seq_[kMapMask] & 0x0F) == 0x0F &&
               MemoryMap() == 1;
}

// Chain 4 puts byte a of the window in plane a & 3 of cell a & ~3: the
// four bytes from a multiple of four fill one cell.
void Vga::SpreadChained() const {
  for (uint32_t a = 0; a < 0x10000; a += 4) std::memcpy(&vram_[a * 4], &chained_[a], 4);
  chainedAhead_ = false;
}

void Vga::GatherChained() {
  for (uint32_t a = 0; a < 0x10000; a += 4) std::memcpy(&chained_[a], &vram_[a * 4], 4);
  planesAhead_ = false;
}

void Vga::WritePlanes(uint32_t pa, uint8_t planes, uint8_t value) {
  uint8_t* cell = PlanesToStore() + pa * 4;
  uint32_t before;
  std::memcpy(&before, cell, 4);
  // A store that leaves the cell as it was changes no picture.
  auto storedIfChanged = [&] {
    uint32_t after;
    std::memcpy(&after, cell, 4);
    if (after != before) Stored(pa);
  };
  if (simpleWrite_) {
    for (int p = 0; p < 4; ++p)
      if ((planes >> p) & 1) cell[p] = value;
    storedIfChanged();
    return;
  }
  uint8_t writeMode = WriteMode();
  uint8_t op = (gc_[kDataRotate] >> kFunctionSelectShift) & 3;
  uint8_t bitMask = gc_[kBitMask];
  uint8_t rotated = Rotate(value, gc_[kDataRotate] & kRotateCount);
  for (int p = 0; p < 4; ++p) {
    if (!((planes >> p) & 1)) continue;
    uint8_t setReset = ((gc_[kSetReset] >> p) & 1) ? 0xFF : 0x00;
    uint8_t v;
    uint8_t mask = bitMask;
    switch (writeMode) {
      case 0: v = ((gc_[kEnableSetReset] >> p) & 1) ? setReset : rotated; break;
      case 1: cell[p] = latch_[p]; continue;
      case 2: v = ((value >> p) & 1) ? 0xFF : 0x00; break;
      default:
        v = setReset;
        mask = static_cast<uint8_t>(rotated & bitMask);
        break;
    }
    if (writeMode != 3) {
      switch (op) {
        case 1: v &= latch_[p]; break;
        case 2: v |= latch_[p]; break;
        case 3: v ^= latch_[p]; break;
        default: break;
      }
    }
    cell[p] = static_cast<uint8_t>((v & mask) | (latch_[p] & ~mask));
  }
  storedIfChanged();
}

void Vga::WriteMem(uint32_t address, uint8_t value) {
  if (linear256_ && address < 0x10000) {
    if (Chained()[address] == value) return;
    ChainedToStore()[address] = value;
    StoredChained(address, address);
    return;
  }
  DecodeWrite(address, value);
}

void Vga::DecodeWrite(uint32_t address, uint8_t value) {
  uint32_t a;
  if (!MapAddress(address, a)) return;
  uint8_t planes;
  uint32_t pa;
  PlaneTarget(a, planes, pa);
  if (planes != 0) WritePlanes(pa, planes, value);
}

void Vga::WriteMem16(uint32_t address, uint16_t value) {
  if (linear256_ && address + 1 < 0x10000) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    if (std::memcmp(Chained() + address, bytes, 2) == 0) return;
    std::memcpy(ChainedToStore() + address, bytes, 2);
    StoredChained(address, address + 1);
    return;
  }
  DecodeWrite16(address, value);
}

void Vga::WriteMemWords(uint32_t base, const uint16_t* offsets, const uint16_t* values,
                        uint32_t count) {
  if (!linear256_) {  // the stores cannot change the mode
    for (uint32_t i = 0; i < count; ++i) DecodeWrite16(base + offsets[i], values[i]);
    return;
  }
  uint8_t* const chained = ChainedToStore();
  // The first and last byte stored, in registers rather than the pages'
  // bits, which the byte stores might alias. (The words are not compared
  // with what they replace: a test a word, on bytes spread over the copy,
  // costs more than the few pictures it would find unchanged.)
  uint32_t lowest = 0xFFFF, highest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t a = base + offsets[i];
    const uint16_t word = values[i];
    // The window ends at FFFFh: a byte past it goes nowhere.
    const uint8_t bytes[2] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
    if (a + 1 < 0x10000) std::memcpy(chained + a, bytes, 2);
    else if (a < 0x10000) chained[a] = bytes[0];
    lowest = std::min(lowest, a);
    highest = std::max(highest, a + 1);
  }
  if (count > 0) StoredChained(std::min(lowest, 0xFFFFu), std::min(highest, 0xFFFFu));
  else Stored();
}

void Vga::DecodeWrite16(uint32_t address, uint16_t value) {
  DecodeWrite(address, static_cast<uint8_t>(value));
  DecodeWrite(address + 1, static_cast<uint8_t>(value >> 8));
}

uint8_t Vga::ReadMem(uint32_t address) {
  uint32_t a;
  if (!MapAddress(address, a)) return 0xFF;
  uint8_t planes;
  uint32_t pa;
  PlaneTarget(a, planes, pa);
  const uint8_t* cell = Planes() + pa * 4;
  for (int p = 0; p < 4; ++p) latch_[p] = cell[p];
  if (gc_[kGraphicsMode] & kReadModeCompare) {
    uint8_t result = 0xFF;
    for (int p = 0; p < 4; ++p) {
      if (!((gc_[kColorDontCare] >> p) & 1)) continue;
      uint8_t want = ((gc_[kColorCompare] >> p) & 1) ? 0xFF : 0x00;
      result &= static_cast<uint8_t>(~(cell[p] ^ want));
    }
    return result;
  }
  int plane;
  if (seq_[kMemoryMode] & kChain4) plane = a & 3;
  else if (!(seq_[kMemoryMode] & kOddEvenDisable)) plane = static_cast<int>((a & 1) | (gc_[kReadMapSelect] & 2));
  else plane = gc_[kReadMapSelect] & 3;
  return cell[plane];
}

// True when every byte of the block lies in the window and the sequencer
// addresses the planes directly (neither chain 4 nor odd/even): byte i then
// goes to plane address (first + i) & FFFFh in the planes of the map mask.
bool Vga::PlanarRange(uint32_t address, uint32_t count, uint32_t& first) const {
  if ((seq_[kMemoryMode] & kChain4) || !(seq_[kMemoryMode] & kOddEvenDisable) || count == 0) return false;
  uint32_t last;
  if (!MapAddress(address, first) || !MapAddress(address + count - 1, last)) return false;
  // Map mode 0 spans 128 KB; the plane address wraps inside it.
  return MemoryMap() == 0 || last - first == count - 1;
}

void Vga::WriteMemBlock(uint32_t address, const uint8_t* src, uint32_t count) {
  // The common case of a linear 256-colour copy: no per-byte mode decoding.
  // Only the bytes from the first that differs to the last are copied; a
  // copy of what is there already changes no picture.
  if (linear256_ && address + count <= 0x10000) {
    const Difference d = Differing(Chained() + address, src, count);
    if (d.first == d.end) return;
    std::memcpy(ChainedToStore() + address + d.first, src + d.first, d.end - d.first);
    StoredChained(address + d.first, address + d.end - 1);
    return;
  }
  // Planar stores in write mode 0 without set/reset: each byte lands as it is.
  uint32_t first;
  if (simpleWrite_ && PlanarRange(address, count, first)) {
    StorePlanar(first, src, nullptr, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) WriteMem(address + i, src[i]);
}

void Vga::WriteMemMasked(uint32_t address, const uint8_t* src, const uint8_t* which,
                         uint32_t count) {
  uint32_t first;
  if (simpleWrite_ && PlanarRange(address, count, first)) {
    StorePlanar(first, src, which, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i)
    if (which[i]) WriteMem(address + i, src[i]);
}

// The four planes of one address lie side by side, so a byte goes to the
// planes of the map mask in one 32-bit merge.
void Vga::StorePlanar(uint32_t first, const uint8_t* src, const uint8_t* which, uint32_t count) {
  // The map mask as a mask of the cell's four bytes, in the host's order;
  // built without a store and a wider load that would stall.
  uint32_t planeMask = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (int p = 0; p < 4; ++p)
      if ((seq_[kMapMask] >> p) & 1) planeMask |= 0xFFu << (8 * p);
  } else {
    uint8_t maskBytes[4];
    for (int p = 0; p < 4; ++p) maskBytes[p] = ((seq_[kMapMask] >> p) & 1) ? 0xFF : 0x00;
    std::memcpy(&planeMask, maskBytes, 4);
  }
  const uint8_t enabled = seq_[kMapMask] & 0x0F;
  const int onlyPlane = enabled == 1 ? 0 : enabled == 2 ? 1 : enabled == 4 ? 2 : enabled == 8 ? 3 : -1;
  // Bits that differ from what the cells held: stores that change nothing
  // change no picture.
  uint32_t changed = 0;
  uint32_t done = 0;
  while (done < count) {
    // Up to the end of the plane address space, where it wraps.
    uint32_t at = (first + done) & 0xFFFF;
    uint32_t n = std::min(count - done, 0x10000 - at);
    uint8_t* cells = PlanesToStore() + at * 4;
    const uint8_t* s = src + done;
    const uint8_t* w = which ? which + done : nullptr;
    if (w == nullptr && onlyPlane >= 0) {
      // One plane, every byte: a plain strided copy.
      uint8_t* plane = cells + onlyPlane;
      for (uint32_t i = 0; i < n; ++i) {
        changed |= static_cast<uint32_t>(plane[4 * i] ^ s[i]);
        plane[4 * i] = s[i];
      }
      done += n;
      continue;
    }
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t m = (w == nullptr || w[i]) ? planeMask : 0;
      uint32_t cell;
      std::memcpy(&cell, cells + 4 * i, 4);
      const uint32_t stored = (cell & ~m) | ((s[i] * 0x01010101u) & m);
      changed |= stored ^ cell;
      std::memcpy(cells + 4 * i, &stored, 4);
    }
    done += n;
  }
  if (changed == 0) return;
  if (first + count - 1 <= 0xFFFF) MarkPages(first, first + count - 1);
  else MarkPages(0, 0xFFFF);
  Stored();
}

void Vga::ReadMemBlock(uint32_t address, uint8_t* dst, uint32_t count) {
  // Read mode 0 of one plane: the bytes of the read map's plane, and the
  // latches hold the last address read.
  uint32_t first;
  if (!(gc_[kGraphicsMode] & kReadModeCompare) && PlanarRange(address, count, first)) {
    int plane = gc_[kReadMapSelect] & 3;
    const uint8_t* vram = Planes();
    if (first + count <= 0x10000) {
      const uint8_t* from = vram + size_t{first} * 4 + static_cast<size_t>(plane);
      for (uint32_t i = 0; i < count; ++i) dst[i] = from[4 * size_t{i}];
    } else {
      for (uint32_t i = 0; i < count; ++i) dst[i] = vram[((first + i) & 0xFFFF) * 4 + plane];
    }
    const uint8_t* cell = vram + ((first + count - 1) & 0xFFFF) * 4;
    for (int p = 0; p < 4; ++p) latch_[p] = cell[p];
    return;
  }
  for (uint32_t i = 0; i < count; ++i) dst[i] = ReadMem(address + i);
}

// ---------------------------------------------------------------- BIOS side

void Vga::LoadModeRegisters(const VgaModeRegisters& r) {
  misc_ = r.misc;
  for (size_t i = 0; i < r.seq.size(); ++i) seq_[i] = r.seq[i];
  for (size_t i = 0; i < r.crtc.size(); ++i) crtc_[i] = r.crtc[i];
  for (size_t i = 0; i < r.gc.size(); ++i) gc_[i] = r.gc[i];
  for (size_t i = 0; i < r.ac.size(); ++i) ac_[i] = r.ac[i];
  acPaletteSource_ = true;
  acDataNext_ = false;
  dacMask_ = 0xFF;
  UpdateSimpleWrite();
  ++displayVersion_;
  RetimeIfChanged();
}

void Vga::ClearPlanes(uint8_t planeMask, uint8_t value) {
  if ((planeMask & 0x0F) == 0x0F) {
    std::memset(vram_.data(), value, vram_.size());
    std::memset(chained_.data(), value, chained_.size());
    chainedAhead_ = planesAhead_ = false;
    ++displayVersion_;
    return;
  }
  uint8_t* vram = PlanesToStore();
  for (uint32_t a = 0; a < 65536; ++a)
    for (int p = 0; p < 4; ++p)
      if ((planeMask >> p) & 1) vram[a * 4 + p] = value;
  ++displayVersion_;
}

void Vga::FillTextMemory(uint16_t words, uint16_t value) {
  // Text memory as the odd/even mapping lays it out: characters in plane 0,
  // attributes in plane 1, at even addresses.
  uint8_t* vram = PlanesToStore();
  for (uint32_t i = 0; i < words; ++i) {
    uint32_t a = (i * 2) & 0xFFFF;
    vram[a * 4 + 0] = static_cast<uint8_t>(value);
    vram[a * 4 + 1] = static_cast<uint8_t>(value >> 8);
  }
  ++displayVersion_;
}

void Vga::LoadFont(const uint8_t* glyphs, int height) {
  uint8_t* vram = PlanesToStore();
  for (int c = 0; c < 256; ++c)
    for (int row = 0; row < 32; ++row)
      vram[(c * 32 + row) * 4 + 2] = row < height ? glyphs[c * height + row] : 0;
  ++displayVersion_;
}

void Vga::SetDacEntry(int index, uint8_t r, uint8_t g, uint8_t b) {
  dac_[index * 3 + 0] = r & 0x3F;
  dac_[index * 3 + 1] = g & 0x3F;
  dac_[index * 3 + 2] = b & 0x3F;
  ++dacVersion_;
}

void Vga::SetPaletteRegister(int index, uint8_t value) {
  if (index >= 0 && index < kAcCount) ac_[index] = value;
  ++displayVersion_;
}

// ---------------------------------------------------------------- timing

Vga::Timing Vga::ComputeTiming() const {
  Timing t;
  t.dotClockHz = ((misc_ >> kClockSelectShift) & 3) == 1 ? 28'322'000 : 25'175'000;
  int64_t charWidth = (seq_[kClockingMode] & kEightDotClocks) ? 8 : 9;
  int64_t dotDivide = (seq_[kClockingMode] & kDotClockDivide) ? 2 : 1;
  uint8_t ovf = crtc_[kOverflow];
  t.hTotalDots = (int64_t{crtc_[kHorizontalTotal]} + 5) * charWidth * dotDivide;
  t.hDisplayDots = (int64_t{crtc_[kHorizontalDisplayEnd]} + 1) * charWidth * dotDivide;
  t.vTotal = (crtc_[kVerticalTotal] | ((ovf & kOverflowVt8) << 8) | ((ovf & kOverflowVt9) << 4)) + 2;
  t.vRetraceStart =
      crtc_[kVerticalRetraceStart] | ((ovf & kOverflowVrs8) << 6) | ((ovf & kOverflowVrs9) << 2);
  int64_t endNibble = crtc_[kVerticalRetraceEnd] & kRetraceEndMask;
  int64_t len = (endNibble - (t.vRetraceStart & 0x0F)) & 0x0F;
  if (len == 0) len = 16;
  t.vRetraceEnd = t.vRetraceStart + len;
  t.vDisplay =
      (crtc_[kVerticalDisplayEnd] | ((ovf & kOverflowVde8) << 7) | ((ovf & kOverflowVde9) << 3)) + 1;
  // Keep nonsense register values from stopping the clock.
  if (t.vTotal < 2) t.vTotal = 2;
  if (t.hTotalDots < 8) t.hTotalDots = 8;
  if (t.vRetraceStart >= t.vTotal) t.vRetraceStart = t.vTotal - 1;
  if (t.vRetraceEnd > t.vRetraceStart + t.vTotal - 1) t.vRetraceEnd = t.vRetraceStart + 1;
  return t;
}

void Vga::RetimeIfChanged() {
  Timing t = ComputeTiming();
  if (t == timing_) return;
  timing_ = t;
  epoch_ = Now();
  // A new timing starts at the top of the display; a retrace under way is cut.
  nextEdge_ = 0;
  ScheduleChanged();
}

Time Vga::EdgeTime(int64_t edge) const {
  int64_t frame = edge / 2;
  int64_t line = frame * timing_.vTotal + ((edge & 1) ? timing_.vRetraceEnd : timing_.vRetraceStart);
  return epoch_ + static_cast<Time>(static_cast<Int128>(line) * timing_.hTotalDots *
                                    kPicosPerSecond / timing_.dotClockHz);
}

bool Vga::InVerticalRetrace() {
  // Edges due now that the scheduler has not delivered yet count as passed.
  Time t = Now();
  int64_t edge = nextEdge_;
  while (EdgeTime(edge) <= t) ++edge;
  return (edge & 1) != 0;
}

double Vga::RefreshHz() const {
  return static_cast<double>(timing_.dotClockHz) /
         static_cast<double>(timing_.hTotalDots * timing_.vTotal);
}

Time Vga::FramePeriod() const { return EdgeTime(2) - EdgeTime(0); }

void Vga::OnEvent(Time t) {
  bool isEnd = (nextEdge_ & 1) != 0;
  ++nextEdge_;
  if (!isEnd) return;
  ++frames_;
  ++blinkPhase_;
  // The cursor blinks every 16 frames: a text picture changes with it.
  if ((blinkPhase_ & 15) == 0 && !(ac_[kAttributeModeControl] & kAttrGraphics)) ++displayVersion_;
  Geometry g = ComputeGeometry();
  last_.time = t;
  last_.number = frames_;
  last_.width = g.width;
  last_.height = g.height;
  last_.text = g.text;
  last_.refreshHz = RefreshHz();
  last_.biosMode = biosMode_;
  if (onFrame) onFrame(last_);
}

VideoFrame Vga::Snapshot() {
  Geometry g = ComputeGeometry();
  VideoFrame f = last_;
  f.time = Now();
  f.number = frames_ + 1;
  f.width = g.width;
  f.height = g.height;
  f.text = g.text;
  f.refreshHz = RefreshHz();
  f.biosMode = biosMode_;
  return f;
}

Vga::TextScreen Vga::TextCells() const {
  Geometry g = ComputeGeometry();
  TextScreen s;
  if (!g.text) return s;
  const uint8_t* vram = Planes();
  s.columns = g.charClocks;
  s.rows = (g.height + g.charHeight - 1) / g.charHeight;
  s.cells.reserve(size_t(s.columns) * s.rows);
  for (int r = 0; r < s.rows; ++r) {
    uint32_t ma = static_cast<uint32_t>(g.start + r * g.rowAdvance);
    for (int c = 0; c < s.columns; ++c) {
      uint32_t addr = ((ma + c) << g.addressShift) & 0xFFFF;
      s.cells.push_back(static_cast<uint16_t>(vram[addr * 4] | (vram[addr * 4 + 1] << 8)));
    }
  }
  return s;
}

// ---------------------------------------------------------------- scan-out

Vga::Geometry Vga::ComputeGeometry() const {
  Geometry g;
  g.text = !(ac_[kAttributeModeControl] & kAttrGraphics);
  g.colour256 = !g.text && (gc_[kGraphicsMode] & kShift256);
  g.charClocks = crtc_[kHorizontalDisplayEnd] + 1;
  g.charWidth = (seq_[kClockingMode] & kEightDotClocks) ? 8 : 9;
  int maxScan = (crtc_[kMaximumScanLine] & kScanLineMask) + 1;
  int doubleScan = (crtc_[kMaximumScanLine] & kScanDouble) ? 2 : 1;
  int scanLines = static_cast<int>(timing_.vDisplay);
  if (crtc_[kUnderlineLocation] & kDoubleWord) g.addressShift = 2;
  else if (crtc_[kCrtcModeControl] & kByteMode) g.addressShift = 0;
  else g.addressShift = 1;
  g.rowAdvance = crtc_[kOffset] * 2;
  g.start = static_cast<uint16_t>((crtc_[kStartAddressHigh] << 8) | crtc_[kStartAddressLow]);
  if (g.text) {
    g.charHeight = maxScan;
    g.width = g.charClocks * g.charWidth;
    g.height = scanLines / doubleScan;
  } else {
    g.lineRepeat = maxScan * doubleScan;
    g.width = g.charClocks * (g.colour256 ? 4 : 8);
    g.height = scanLines / g.lineRepeat;
  }
  g.width = std::clamp(g.width, 1, kMaxWidth);
  g.height = std::clamp(g.height, 1, kMaxHeight);
  if (g.text) g.charClocks = std::min(g.charClocks, kMaxWidth / g.charWidth);
  else g.charClocks = g.width / (g.colour256 ? 4 : 8);
  return g;
}

void Vga::BuildAttributeLut(uint8_t lut[16]) const {
  uint8_t enable = ac_[kColorPlaneEnable] & 0x0F;
  const uint8_t select = ac_[kColorSelect];
  for (int i = 0; i < 16; ++i) {
    uint8_t pr = ac_[kPalette0 + (i & enable)];
    uint8_t v = (ac_[kAttributeModeControl] & kPaletteBits54)
                    ? static_cast<uint8_t>((pr & 0x0F) | ((select & 3) << 4))
                    : static_cast<uint8_t>(pr & 0x3F);
    v = static_cast<uint8_t>(v | ((select & 0x0C) << 4));
    lut[i] = static_cast<uint8_t>(v & dacMask_);
  }
}

const uint8_t* Vga::FramePixels() {
  if (scannedVersion_ != displayVersion_) {
    ScanOut();
    scannedVersion_ = displayVersion_;
  }
  return shown_;
}

void Vga::ScanOut() {
  Geometry g = ComputeGeometry();
  // Only stores since the last scan of the same picture: registers, timing
  // and the border are as they were.
  const bool onlyStores = displayVersion_ - scannedVersion_ == storesSinceScan_ && g == scannedGeometry_;
  const Scanned before = scanned_;
  scannedGeometry_ = g;
  scanned_ = Scanned::kOther;
  shown_ = pixels_.data();
  ++scans_;
  bool whole = true;
  if (!acPaletteSource_) {
    // With the palette address source cleared the screen shows the border.
    std::memset(pixels_.data(), ac_[kOverscanColor] & dacMask_, size_t(g.width) * g.height);
  } else if (g.text) {
    ScanText(g);
  } else if (g.colour256) {
    if (Scan256(g)) {
      scanned_ = Scanned::kChained;
      if (onlyStores && before == Scanned::kChained) {
        // The rows of the chained copy that the stores reached.
        const uint32_t from = uint32_t{g.start} * 4, width = static_cast<uint32_t>(g.width);
        for (int y = 0; y < g.height; ++y) {
          const uint32_t first = from + static_cast<uint32_t>(y) * width;
          if (PagesStored(first, first + width - 1)) rowScans_[static_cast<size_t>(y)] = scans_;
        }
        whole = false;
      }
    }
  } else {
    ScanPlanar16(g, onlyStores && before == Scanned::kPlanar);
    scanned_ = Scanned::kPlanar;
    whole = false;
  }
  if (whole) std::fill_n(rowScans_.begin(), g.height, scans_);
  storesSinceScan_ = 0;
  storedPages_.fill(0);
}

bool Vga::Scan256(const Geometry& g) {
  uint8_t* out = pixels_.data();
  const auto clocks = static_cast<uint32_t>(g.charClocks);
  // Mode 13h as the BIOS sets it: the picture is the chained copy itself,
  // row after row, from the start address on.
  if (g.addressShift == 2 && g.rowAdvance == g.charClocks && dacMask_ == 0xFF &&
      (uint32_t{g.start} + static_cast<uint32_t>(g.height) * clocks) * 4 <= 0x10000) {
    shown_ = Chained() + size_t{g.start} * 4;
    return true;
  }
  for (int y = 0; y < g.height; ++y) {
    uint32_t ma = static_cast<uint32_t>(g.start + y * g.rowAdvance);
    uint8_t* row = out + size_t(y) * g.width;
    if (((ma + clocks) << g.addressShift) <= 0x10000) {
      // A row that does not wrap: its cells lie at a fixed stride (one cell,
      // or every second or fourth with word and double-word addressing).
      const size_t stride = size_t{4} << g.addressShift;
      if (stride == 16) {
        // Mode 13h: the first four bytes of every fourth cell, which are the
        // chained copy's bytes from the row's start on.
        std::memcpy(row, Chained() + (size_t{ma} << 2), size_t{clocks} * 4);
        continue;
      }
      const uint8_t* cell = Planes() + (size_t{ma} << g.addressShift) * 4;
      if (stride == 4) {
        std::memcpy(row, cell, size_t{clocks} * 4);
      } else {
        for (uint32_t c = 0; c < clocks; ++c, cell += stride) std::memcpy(row + c * 4, cell, 4);
      }
    } else {
      const uint8_t* vram = Planes();
      for (uint32_t c = 0; c < clocks; ++c) {
        uint32_t a = ((ma + c) << g.addressShift) & 0xFFFF;
        std::memcpy(row + c * 4, vram + a * 4, 4);
      }
    }
    if (dacMask_ != 0xFF)
      for (int x = 0; x < g.width; ++x) row[x] &= dacMask_;
  }
  return false;
}

void Vga::ScanPlanar16(const Geometry& g, bool changedOnly) {
  uint8_t lut[16];
  BuildAttributeLut(lut);
  uint8_t* out = pixels_.data();
  const uint8_t* vram = Planes();
  for (int y = 0; y < g.height; ++y) {
    uint32_t ma = static_cast<uint32_t>(g.start + y * g.rowAdvance);
    if (changedOnly && g.charClocks > 0) {
      uint32_t first = (ma << g.addressShift) & 0xFFFF;
      uint32_t last = first + (static_cast<uint32_t>(g.charClocks - 1) << g.addressShift);
      // A row that wraps around the planes is always scanned.
      if (last <= 0xFFFF && !PagesStored(first, last)) continue;
    }
    rowScans_[static_cast<size_t>(y)] = scans_;
    uint8_t* row = out + size_t(y) * g.width;
    // Byte addressing, the cells of a row side by side unless it wraps.
    if (g.addressShift == 0 && (ma & 0xFFFF) + static_cast<uint32_t>(g.charClocks) <= 0x10000) {
      planarscan::ScanCells(vram + size_t{ma & 0xFFFF} * 4, g.charClocks, lut, row);
      continue;
    }
    for (int c = 0; c < g.charClocks; ++c) {
      uint32_t a = ((ma + c) << g.addressShift) & 0xFFFF;
      planarscan::ScanCells(vram + a * 4, 1, lut, row + c * 8);
    }
  }
}

void Vga::ScanText(const Geometry& g) {
  uint8_t lut[16];
  BuildAttributeLut(lut);
  uint8_t* out = pixels_.data();
  bool blinkEnabled = (ac_[kAttributeModeControl] & kBlinkEnable) != 0;
  bool lineGraphics = (ac_[kAttributeModeControl] & kLineGraphics) != 0;
  bool cursorOn = !(crtc_[kCursorStart] & kCursorOff) && ((blinkPhase_ >> 4) & 1) == 0;
  bool charBlinkVisible = ((blinkPhase_ >> 5) & 1) == 0;
  uint16_t cursorAt = static_cast<uint16_t>((crtc_[kCursorLocationHigh] << 8) | crtc_[kCursorLocationLow]);
  int cursorStart = crtc_[kCursorStart] & kCursorLineMask, cursorEnd = crtc_[kCursorEnd] & kCursorLineMask;
  int rows = (g.height + g.charHeight - 1) / g.charHeight;
  const uint8_t* vram = Planes();
  for (int r = 0; r < rows; ++r) {
    uint32_t ma = static_cast<uint32_t>(g.start + r * g.rowAdvance);
    for (int c = 0; c < g.charClocks; ++c) {
      uint32_t addr = ((ma + c) << g.addressShift) & 0xFFFF;
      uint8_t ch = vram[addr * 4 + 0];
      uint8_t at = vram[addr * 4 + 1];
      uint8_t fg = at & 0x0F, bg = at >> 4;
      bool hide = false;
      if (blinkEnabled) {
        if (bg & 8) hide = !charBlinkVisible;
        bg &= 7;
      }
      bool cursorHere = cursorOn && static_cast<uint16_t>(ma + c) == cursorAt;
      for (int line = 0; line < g.charHeight; ++line) {
        int y = r * g.charHeight + line;
        if (y >= g.height) break;
        uint8_t bits = hide ? 0 : vram[(ch * 32u + static_cast<uint32_t>(line)) * 4 + 2];
        if (cursorHere && line >= cursorStart && line <= cursorEnd) bits = 0xFF;
        uint8_t* o = out + size_t(y) * g.width + size_t(c) * g.charWidth;
        for (int i = 0; i < 8; ++i) o[i] = lut[((bits >> (7 - i)) & 1) ? fg : bg];
        if (g.charWidth == 9) {
          bool ninth = lineGraphics && ch >= 0xC0 && ch <= 0xDF && (bits & 1);
          o[8] = lut[ninth ? fg : bg];
        }
      }
    }
  }
}

}  // namespace pc
