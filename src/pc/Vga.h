// The VGA adapter: four 64 KB bit planes behind the sequencer, graphics
// controller, CRT controller, attribute controller and DAC, with its display
// timing derived from the CRT controller's registers. At the end of every
// vertical retrace it hands out the frame now shown.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "pc/IoBus.h"
#include "pc/Memory.h"
#include "pc/Clock.h"

namespace pc {

struct VideoFrame {
  Time time = 0;          // end of the vertical retrace that ends this frame
  uint64_t number = 0;    // frames since power-on, from 1
  int width = 0;          // pixels of the picture as the adapter scans it
  int height = 0;
  bool text = false;      // a text mode (the picture is the rendered characters)
  double refreshHz = 0;   // frames per second of the timing in force
  uint8_t biosMode = 0;   // the mode number the BIOS last set, for information
};

// Register values that the video BIOS loads for a mode.
struct VgaModeRegisters;

class Vga : public IoDevice, public MemoryWindow, public EventSource {
 public:
  static constexpr int kMaxWidth = 1024;
  static constexpr int kMaxHeight = 1024;

  explicit Vga(const Clock& clock);

  // ---- the adapter's ports and the numbers of its indexed registers, named
  // as its manuals name them
  static constexpr uint16_t kAttributePort = 0x3C0;       // attribute index and data, in turn
  static constexpr uint16_t kAttributeReadPort = 0x3C1;   // reads the attribute data
  static constexpr uint16_t kMiscOutputWritePort = 0x3C2;
  static constexpr uint16_t kSequencerIndexPort = 0x3C4;
  static constexpr uint16_t kSequencerDataPort = 0x3C5;
  static constexpr uint16_t kDacMaskPort = 0x3C6;
  static constexpr uint16_t kDacReadIndexPort = 0x3C7;    // reads: the DAC state
  static constexpr uint16_t kDacWriteIndexPort = 0x3C8;
  static constexpr uint16_t kDacDataPort = 0x3C9;
  static constexpr uint16_t kMiscOutputReadPort = 0x3CC;
  static constexpr uint16_t kGraphicsIndexPort = 0x3CE;
  static constexpr uint16_t kGraphicsDataPort = 0x3CF;
  static constexpr uint16_t kCrtcIndexPort = 0x3D4;
  static constexpr uint16_t kCrtcDataPort = 0x3D5;
  static constexpr uint16_t kInputStatus1Port = 0x3DA;

  // Sequencer registers
  enum SeqRegister : uint8_t {
    kReset = 0x00,
    kClockingMode = 0x01,
    kMapMask = 0x02,
    kCharacterMapSelect = 0x03,
    kMemoryMode = 0x04,
    kSeqCount = 5,
  };

  // Graphics controller registers
  enum GcRegister : uint8_t {
    kSetReset = 0x00,
    kEnableSetReset = 0x01,
    kColorCompare = 0x02,
    kDataRotate = 0x03,
    kReadMapSelect = 0x04,
    kGraphicsMode = 0x05,
    kMiscellaneousGraphics = 0x06,
    kColorDontCare = 0x07,
    kBitMask = 0x08,
    kGcCount = 9,
  };

  // CRT controller registers
  enum CrtcRegister : uint8_t {
    kHorizontalTotal = 0x00,
    kHorizontalDisplayEnd = 0x01,
    kStartHorizontalBlanking = 0x02,
    kEndHorizontalBlanking = 0x03,
    kStartHorizontalRetrace = 0x04,
    kEndHorizontalRetrace = 0x05,
    kVerticalTotal = 0x06,
    kOverflow = 0x07,
    kPresetRowScan = 0x08,
    kMaximumScanLine = 0x09,
    kCursorStart = 0x0A,
    kCursorEnd = 0x0B,
    kStartAddressHigh = 0x0C,
    kStartAddressLow = 0x0D,
    kCursorLocationHigh = 0x0E,
    kCursorLocationLow = 0x0F,
    kVerticalRetraceStart = 0x10,
    kVerticalRetraceEnd = 0x11,
    kVerticalDisplayEnd = 0x12,
    kOffset = 0x13,
    kUnderlineLocation = 0x14,
    kStartVerticalBlanking = 0x15,
    kEndVerticalBlanking = 0x16,
    kCrtcModeControl = 0x17,
    kLineCompare = 0x18,
    kCrtcCount = 25,
  };

  // Attribute controller registers; 00h..0Fh are the sixteen palette registers.
  enum AcRegister : uint8_t {
    kPalette0 = 0x00,
    kAttributeModeControl = 0x10,
    kOverscanColor = 0x11,
    kColorPlaneEnable = 0x12,
    kHorizontalPixelPanning = 0x13,
    kColorSelect = 0x14,
    kAcCount = 21,
  };

  // Decodes 3C0h..3CFh and 3D4h..3DAh.
  void MapPorts(IoBus& bus);
  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;

  // The video window A0000h..BFFFFh (addresses relative to A0000h).
  uint8_t ReadMem(uint32_t address) override;
  void WriteMem(uint32_t address, uint8_t value) override;
  void WriteMem16(uint32_t address, uint16_t value) override;
  void WriteMemWords(uint32_t base, const uint16_t* offsets, const uint16_t* values,
                     uint32_t count) override;
  void WriteMemBlock(uint32_t address, const uint8_t* src, uint32_t count) override;
  void ReadMemBlock(uint32_t address, uint8_t* dst, uint32_t count) override;
  void WriteMemMasked(uint32_t address, const uint8_t* src, const uint8_t* which,
                      uint32_t count) override;

  // Display timing: an event at the start and at the end of every vertical
  // retrace.
  Time NextEventTime() const override { return EdgeTime(nextEdge_); }
  void OnEvent(Time t) override;

  // Called at the end of every vertical retrace with the frame now shown.
  std::function<void(const VideoFrame&)> onFrame;

  // The picture of the last frame as DAC indices, width × height, scanned out
  // on demand and cached until video memory or a display register changes;
  // it may be video memory itself, so it holds only until the machine runs on.
  const uint8_t* FramePixels();
  // The DAC: 256 entries of red, green, blue, 6-bit levels.
  const uint8_t* Dac() const { return dac_.data(); }
  uint64_t DacVersion() const { return dacVersion_; }
  // Changes whenever the scanned picture may have changed.
  uint64_t PixelVersion() const { return displayVersion_; }
  // The scan-outs counted from 1, and for each row of the picture the scan
  // since which it is as it is now: a row with a number at or below a
  // scan's holds the same pixels as that scan's picture, of the same size.
  uint64_t ScanNumber() const { return scans_; }
  const uint64_t* RowScans() const { return rowScans_.data(); }
  const VideoFrame& LastFrame() const { return last_; }
  // The frame as it would be handed out now, numbered as the next (the
  // picture left on screen when a program ends between two retraces).
  VideoFrame Snapshot();

  bool InVerticalRetrace();
  double RefreshHz() const;
  // The length of one frame of the timing in force.
  Time FramePeriod() const;

  // What the video BIOS, which sits on the adapter, does directly.
  void LoadModeRegisters(const VgaModeRegisters& r);
  void SetBiosMode(uint8_t mode) { biosMode_ = mode; }
  uint8_t BiosMode() const { return biosMode_; }
  void ClearPlanes(uint8_t planeMask, uint8_t value);
  void FillTextMemory(uint16_t words, uint16_t value);
  void LoadFont(const uint8_t* glyphs, int height);  // 256 glyphs into plane 2
  void SetDacEntry(int index, uint8_t r, uint8_t g, uint8_t b);
  void SetPaletteRegister(int index, uint8_t value);

  // Inspection, for tests and tools.
  // The text screen as the scan-out reads it: `columns` x `rows` cells of
  // character (low byte) and attribute (high byte), row by row; no cells in
  // a graphics mode.
  struct TextScreen {
    int columns = 0, rows = 0;
    std::vector<uint16_t> cells;
  };
  TextScreen TextCells() const;
  uint8_t Plane(int plane, uint16_t address) const { return Planes()[address * 4u + plane]; }
  void SetPlane(int plane, uint16_t address, uint8_t v) {
    PlanesToStore()[address * 4u + plane] = v;
    ++displayVersion_;
  }
  uint8_t Seq(int i) const { return seq_[i]; }
  uint8_t Gc(int i) const { return gc_[i]; }
  uint8_t Crtc(int i) const { return crtc_[i]; }
  uint8_t Ac(int i) const { return ac_[i]; }
  uint8_t Misc() const { return misc_; }

 private:
  struct Timing {
    int64_t dotClockHz = 25'175'000;
    int64_t hTotalDots = 800;
    int64_t hDisplayDots = 640;
    int64_t vTotal = 449;
    int64_t vRetraceStart = 412;
    int64_t vRetraceEnd = 414;
    int64_t vDisplay = 400;
    bool operator==(const Timing&) const = default;
  };
  struct Geometry {
    bool text = false;
    bool colour256 = false;
    int width = 0, height = 0;
    int charClocks = 0;      // char clocks per row
    int charWidth = 8;
    int charHeight = 16;
    int lineRepeat = 1;      // scan lines per graphics row
    int addressShift = 0;    // byte 0, word 1, double word 2
    int rowAdvance = 80;     // memory-address counter units per row
    uint16_t start = 0;
    bool operator==(const Geometry&) const = default;
  };

  // A byte store decoded through the sequencer and graphics controller; kept
  // out of line so that the mode 13h stores stay short.
  [[gnu::noinline]] void DecodeWrite(uint32_t address, uint8_t value);
  [[gnu::noinline]] void DecodeWrite16(uint32_t address, uint16_t value);
  bool MapAddress(uint32_t address, uint32_t& a) const;
  void PlaneTarget(uint32_t a, uint8_t& planes, uint32_t& planeAddress) const;
  void WritePlanes(uint32_t planeAddress, uint8_t planes, uint8_t value);
  bool PlanarRange(uint32_t address, uint32_t count, uint32_t& first) const;
  void StorePlanar(uint32_t first, const uint8_t* src, const uint8_t* which, uint32_t count);
  void UpdateSimpleWrite();
  Timing ComputeTiming() const;
  void RetimeIfChanged();
  Time EdgeTime(int64_t edge) const;
  Geometry ComputeGeometry() const;
  void ScanOut();
  void ScanText(const Geometry& g);
  // `changedOnly`: the rows whose cells were stored into since the last scan,
  // which had the same geometry; the others still hold their pixels. Each
  // row scanned takes the scan's number.
  void ScanPlanar16(const Geometry& g, bool changedOnly);
  // True when the picture is the chained copy itself.
  bool Scan256(const Geometry& g);
  void BuildAttributeLut(uint8_t lut[16]) const;
  // Graphics Mode bits 1..0.
  uint8_t WriteMode() const { return gc_[kGraphicsMode] & 3; }
  // Miscellaneous Graphics bits 3..2, the window: 0 A0000h..BFFFFh,
  // 1 A0000h..AFFFFh, 2 B0000h..B7FFFh, 3 B8000h..BFFFFh.
  int MemoryMap() const { return (gc_[kMiscellaneousGraphics] >> 2) & 3; }
  Time Now() const { return clock_.Now(); }

  const Clock& clock_;

  // Video memory: plane p of address a at a * 4 + p. Mode 13h's stores and
  // scan-out go to a second copy of the bytes chain 4 reaches, in the order
  // of their addresses (byte a: plane a & 3 of cell a & ~3), so that neither
  // spreads 64,000 bytes over 256 KB; whichever copy is behind is brought up
  // to date from the other when something needs it.
  mutable std::vector<uint8_t> vram_;
  mutable std::vector<uint8_t> chained_;
  mutable bool chainedAhead_ = false;  // chained_ holds stores the planes lack
  bool planesAhead_ = false;           // the planes hold stores chained_ lacks
  // The planes and the chained copy, each up to date, to read; to store
  // into, after which the other copy is behind.
  const uint8_t* Planes() const { return (chainedAhead_ ? SpreadChained() : void()), vram_.data(); }
  const uint8_t* Chained() { return (planesAhead_ ? GatherChained() : void()), chained_.data(); }
  uint8_t* PlanesToStore() { return Planes(), planesAhead_ = true, vram_.data(); }
  uint8_t* ChainedToStore() { return Chained(), chainedAhead_ = true, chained_.data(); }
  void SpreadChained() const;
  void GatherChained();
  std::array<uint8_t, 4> latch_{};
  uint8_t misc_ = 0x67;
  std::array<uint8_t, 8> seq_{};
  std::array<uint8_t, 16> gc_{};
  std::array<uint8_t, 32> crtc_{};
  std::array<uint8_t, 32> ac_{};
  uint8_t seqIndex_ = 0, gcIndex_ = 0, crtcIndex_ = 0, acIndex_ = 0;
  bool acDataNext_ = false;
  bool acPaletteSource_ = true;
  std::array<uint8_t, 768> dac_{};
  uint8_t dacWrite_ = 0, dacRead_ = 0, dacWriteComp_ = 0, dacReadComp_ = 0, dacMask_ = 0xFF;
  uint8_t dacState_ = 0;
  std::array<uint8_t, 3> dacPending_{};
  bool simpleWrite_ = true;
  // Mode 13h as the BIOS sets it: chain 4, all planes, A0000h..AFFFFh,
  // simple writes; a byte at address a lands at chained_[a].
  bool linear256_ = false;
  uint8_t biosMode_ = 3;

  Timing timing_;
  Time epoch_ = 0;
  int64_t nextEdge_ = 0;  // even: a retrace start; odd: a retrace end
  uint64_t frames_ = 0;
  VideoFrame last_;

  // A store into video memory at cell `cell` (a plane address): the picture
  // may have changed there.
  void Stored(uint32_t cell) {
    MarkCell(cell);
    Stored();
  }
  void Stored() {
    ++displayVersion_;
    ++storesSinceScan_;
  }
  // A store of the chain-4 fast paths into bytes first..last of the chained
  // copy: byte a lies in cell a & ~3, so in page a >> 8.
  void StoredChained(uint32_t first, uint32_t last) {
    MarkPages(first, last);
    Stored();
  }
  void MarkCell(uint32_t cell) {
    uint32_t page = (cell & 0xFFFF) >> 8;
    storedPages_[page >> 6] |= uint64_t{1} << (page & 63);
  }
  // Cells first..last (inclusive, 0..FFFFh) were stored into.
  void MarkPages(uint32_t first, uint32_t last) {
    for (uint32_t page = (first & 0xFFFF) >> 8; page <= ((last & 0xFFFF) >> 8); ++page)
      storedPages_[page >> 6] |= uint64_t{1} << (page & 63);
  }
  bool PagesStored(uint32_t first, uint32_t last) const {
    for (uint32_t page = first >> 8; page <= (last >> 8); ++page)
      if ((storedPages_[page >> 6] >> (page & 63)) & 1) return true;
    return false;
  }

  uint64_t displayVersion_ = 1;
  // Since the last scan-out: how many of the display version's steps were
  // stores into video memory, and which pages of 256 cells they reached. When
  // nothing else changed, a planar picture is scanned again only there, and
  // only there do the rows of either kind take the scan's number.
  uint64_t storesSinceScan_ = 0;
  std::array<uint64_t, 4> storedPages_{};
  Geometry scannedGeometry_;
  // What the last scan-out was: a planar picture in pixels_, mode 13h's
  // chained copy itself, or anything else.
  enum class Scanned { kOther, kPlanar, kChained };
  Scanned scanned_ = Scanned::kOther;
  uint64_t scans_ = 0;
  std::vector<uint64_t> rowScans_;
  uint64_t dacVersion_ = 1;
  int blinkPhase_ = 0;  // frames counted for the cursor and character blink
  uint64_t scannedVersion_ = 0;
  std::vector<uint8_t> pixels_;
  const uint8_t* shown_ = pixels_.data();  // the scanned picture: pixels_ or the chained copy
};

struct VgaModeRegisters {
  uint8_t misc;
  std::array<uint8_t, Vga::kSeqCount> seq;
  std::array<uint8_t, Vga::kCrtcCount> crtc;
  std::array<uint8_t, Vga::kGcCount> gc;
  std::array<uint8_t, Vga::kAcCount> ac;
};

}  // namespace pc
