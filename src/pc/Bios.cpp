// The ROM BIOS as far as a DOS program meets it: the system timer handler
// that keeps the time of day, and the video BIOS (mode set, cursor, palette
// and DAC services) of a VGA.
#include <array>
#include <cstdio>

#include "pc/Bios.h"
#include "pc/Machine.h"

namespace pc {

namespace {

// Linear addresses of the BIOS data area at segment 0040h, so 0x449 is 0040:0049. kBdaCursor
// starts eight words, one for each page, with the row in the high byte and the column in the low
// byte. kBdaRows holds the number of rows less one.
constexpr uint32_t kBdaMode = 0x449, kBdaColumns = 0x44A, kBdaPageSize = 0x44C,
                   kBdaPageStart = 0x44E, kBdaCursor = 0x450, kBdaCursorShape = 0x460,
                   kBdaPage = 0x462, kBdaCrtcBase = 0x463, kBdaModeCtl = 0x465,
                   kBdaTicks = 0x46C, kBdaMidnight = 0x470, kBdaRows = 0x484,
                   kBdaCharHeight = 0x485;
// 1,573,040 ticks. The count runs from 0 to one less than this, and SystemTimer wraps it.
constexpr uint32_t kTicksPerDay = 0x1800B0;

// The register sets the BIOS loads for each mode it knows.
const VgaModeRegisters kText80x25 = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00}};
const VgaModeRegisters k320x200x16 = {
    0x63,
    {0x03, 0x09, 0x0F, 0x00, 0x06},
    {0x2D, 0x27, 0x28, 0x90, 0x2B, 0x80, 0xBF, 0x1F, 0x00, 0xC0, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x14, 0x00, 0x96, 0xB9, 0xE3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x12,
     0x13, 0x14, 0x15, 0x16, 0x17, 0x01, 0x00, 0x0F, 0x00, 0x00}};
const VgaModeRegisters k640x200x16 = {
    0x63,
    {0x03, 0x01, 0x0F, 0x00, 0x06},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0xC0, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x00, 0x96, 0xB9, 0xE3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x12,
     0x13, 0x14, 0x15, 0x16, 0x17, 0x01, 0x00, 0x0F, 0x00, 0x00}};
const VgaModeRegisters k640x350x16 = {
    0xA3,
    {0x03, 0x01, 0x0F, 0x00, 0x06},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x40, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x83, 0x85, 0x5D, 0x28, 0x0F, 0x63, 0xBA, 0xE3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x01, 0x00, 0x0F, 0x00, 0x00}};
const VgaModeRegisters k640x480x16 = {
    0xE3,
    {0x03, 0x01, 0x0F, 0x00, 0x06},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x01, 0x00, 0x0F, 0x00, 0x00}};
const VgaModeRegisters k320x200x256 = {
    0x63,
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
     0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00}};

// Ties a mode number to its register set and to the values SetMode copies into the BIOS data area.
// Columns and rows count character cells in graphics modes too: 480 lines of 16-line characters
// give 30 rows.
struct ModeInfo {
  uint8_t mode;
  const VgaModeRegisters* regs;
  bool text;
  uint8_t columns;
  uint8_t rows;
  uint8_t charHeight;
  uint16_t pageSize;
  // Picks the formula that fills the DAC. The two 64-colour kinds write entries 0 to 63 only;
  // kFull256 writes all 256.
  enum Dac { kEga64, kCga64, kFull256 } dac;
};

// Page sizes are in bytes and may be rounded up: 80 x 25 cells of two bytes need 4000, and the
// text page takes 4096. Modes 02h and 03h share one register set.
const ModeInfo kModes[] = {
    {0x02, &kText80x25, true, 80, 25, 16, 0x1000, ModeInfo::kEga64},
    {0x03, &kText80x25, true, 80, 25, 16, 0x1000, ModeInfo::kEga64},
    {0x0D, &k320x200x16, false, 40, 25, 8, 0x2000, ModeInfo::kCga64},
    {0x0E, &k640x200x16, false, 80, 25, 8, 0x4000, ModeInfo::kCga64},
    {0x10, &k640x350x16, false, 80, 25, 14, 0x8000, ModeInfo::kEga64},
    {0x12, &k640x480x16, false, 80, 30, 16, 0xA000, ModeInfo::kEga64},
    {0x13, &k320x200x256, false, 40, 25, 8, 0xFA00, ModeInfo::kFull256},
};

// The 64 colours of the 350- and 480-line modes: bits 0..2 are the strong
// blue, green and red, bits 3..5 the weak ones.
void EgaColour(int i, uint8_t rgb[3]) {
  // A strong bit adds 42 and a weak one 21, so both together give 63, the most a 6-bit DAC
  // component holds. Colour 14h has bits 2 and 4 set and becomes 42, 21, 0: brown.
  rgb[0] = static_cast<uint8_t>(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
  rgb[1] = static_cast<uint8_t>(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
  rgb[2] = static_cast<uint8_t>((i & 1) * 42 + ((i >> 3) & 1) * 21);
}

// The 200-line modes show CGA colours: bits 0..2 colour, bit 4 intensity,
// with the CGA's brown for colour 6.
void CgaColour(int i, uint8_t rgb[3]) {
  // Bits 3 and 5 are ignored, so entries 8 to 15 repeat 0 to 7. Intensity sits in bit 4 because
  // the 200-line register sets map their bright colours to 10h through 17h.
  int c = i & 7;
  int bright = (i >> 4) & 1;
  rgb[0] = static_cast<uint8_t>(((c >> 2) & 1) * 42 + bright * 21);
  rgb[1] = static_cast<uint8_t>(((c >> 1) & 1) * 42 + bright * 21);
  rgb[2] = static_cast<uint8_t>((c & 1) * 42 + bright * 21);
  // Plain colour 6 would come out as dark yellow, 42, 42, 0; lowering green to 21 makes it brown.
  // The bright one stays yellow at 63, 63, 21.
  if (c == 6 && !bright) rgb[1] = 21;
}

// The 256-colour default: the 16 text colours, 16 greys, nine rings of 24
// hues (three intensities times three saturations), eight blacks.
void DefaultColour256(int i, uint8_t rgb[3]) {
  static const uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  // One row for each ring: five levels from the ring's lowest component to its highest. Three rows
  // in turn share an intensity, with saturation falling from row to row.
  static const uint8_t kRings[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  if (i < 16) {
    // The same colour numbers as the text mode's attribute palette, so the first 16 entries match
    // the text colours.
    static const uint8_t kText[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                      0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    EgaColour(kText[i], rgb);
    return;
  }
  if (i < 32) {
    rgb[0] = rgb[1] = rgb[2] = kGreys[i - 16];
    return;
  }
  // Must be tested before the ring lookup: entry 248 would give ring (248 - 32) / 24 = 9, one past
  // the last row.
  if (i >= 248) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return;
  }
  const uint8_t* l = kRings[(i - 32) / 24];
  int k = (i - 32) % 24;
  // Around the hue circle: blue, magenta, red, yellow, green, cyan.
  int seg = k / 4, step = k % 4;
  uint8_t lo = l[0], hi = l[4];
  // Within a segment one component moves while the other two stay at lo or hi. Steps run from 0 to
  // 3 only, since the fifth level is where the next segment starts, so no hue comes twice. Entry
  // 37 is ring 0, k = 5, segment 1, step 1: red 63, green 0 and blue l[3] = 47.
  uint8_t up = l[step], down = l[4 - step];
  switch (seg) {
    case 0: rgb[0] = up, rgb[1] = lo, rgb[2] = hi; break;
    case 1: rgb[0] = hi, rgb[1] = lo, rgb[2] = down; break;
    case 2: rgb[0] = hi, rgb[1] = up, rgb[2] = lo; break;
    case 3: rgb[0] = down, rgb[1] = hi, rgb[2] = lo; break;
    case 4: rgb[0] = lo, rgb[1] = hi, rgb[2] = up; break;
    default: rgb[0] = lo, rgb[1] = down, rgb[2] = hi; break;
  }
}

// Returns a pointer into the static table, or null for a mode that is not listed; SetMode relies
// on the null to leave everything untouched.
const ModeInfo* FindMode(uint8_t mode) {
  for (const ModeInfo& m : kModes)
    if (m.mode == mode) return &m;
  return nullptr;
}

// Turns the cursor position in the BIOS data area into the CRTC's cursor address. That address
// counts character cells, so the page start, kept in bytes, is halved. Row 2, column 5 on an
// 80-column page at 0 gives 165, written as 00h and A5h. Each data write needs its index written
// first.
void SetCursorHardware(Machine& m) {
  uint16_t pos = m.mem.Read16(kBdaCursor);
  uint16_t cols = m.mem.Read16(kBdaColumns);
  if (cols == 0) cols = 80;
  uint16_t at = static_cast<uint16_t>((pos >> 8) * cols + (pos & 0xFF) +
                                      m.mem.Read16(kBdaPageStart) / 2);
  // The BIOS on the adapter writes the cursor location registers directly.
  m.vga.Out8(Vga::kCrtcIndexPort, Vga::kCursorLocationHigh);
  m.vga.Out8(Vga::kCrtcDataPort, static_cast<uint8_t>(at >> 8));
  m.vga.Out8(Vga::kCrtcIndexPort, Vga::kCursorLocationLow);
  m.vga.Out8(Vga::kCrtcDataPort, static_cast<uint8_t>(at));
}

// AL holds the mode in bits 0 to 6; bit 7 asks for video memory to be kept. The registers and DAC
// are set first, then the font and screen, then the BIOS data area, and the time all this takes
// passes last.
void SetMode(Machine& m, uint8_t al) {
  bool keepMemory = (al & 0x80) != 0;
  uint8_t mode = al & 0x7F;
  const ModeInfo* info = FindMode(mode);
  if (info == nullptr) return;  // a mode this adapter's BIOS does not offer
  Vga& v = m.vga;
  v.LoadModeRegisters(*info->regs);
  v.SetBiosMode(mode);
  uint8_t rgb[3];
  switch (info->dac) {
    case ModeInfo::kEga64:
      for (int i = 0; i < 64; ++i) EgaColour(i, rgb), v.SetDacEntry(i, rgb[0], rgb[1], rgb[2]);
      break;
    case ModeInfo::kCga64:
      for (int i = 0; i < 64; ++i) CgaColour(i, rgb), v.SetDacEntry(i, rgb[0], rgb[1], rgb[2]);
      break;
    case ModeInfo::kFull256:
      for (int i = 0; i < 256; ++i)
        DefaultColour256(i, rgb), v.SetDacEntry(i, rgb[0], rgb[1], rgb[2]);
      break;
  }
  // The font and the cleared screen are written over the video bus, with
  // interrupts enabled meanwhile.
  uint64_t busBytes = 0;
  // The font is 256 characters of 16 bytes; a shorter one is not loaded and costs no time. The
  // clear fills 0x4000 cells with a space in attribute 07h, two bytes each, hence 0x8000 bytes.
  if (info->text) {
    const auto& font = m.Settings().textFont;
    if (font.size() >= 4096) v.LoadFont(font.data(), 16), busBytes += 4096;
    if (!keepMemory) v.FillTextMemory(0x4000, 0x0720), busBytes += 0x8000;
  } else if (!keepMemory) {
    // All four planes at once: a 64 KB window of stores.
    v.ClearPlanes(0x0F, 0x00);
    busBytes += 0x10000;
  }
  m.mem.Write8(kBdaMode, mode);
  m.mem.Write16(kBdaColumns, info->columns);
  m.mem.Write16(kBdaPageSize, info->pageSize);
  m.mem.Write16(kBdaPageStart, 0);
  for (int p = 0; p < 8; ++p) m.mem.Write16(kBdaCursor + 2 * p, 0);
  m.mem.Write16(kBdaCursorShape, info->text ? 0x0D0E : 0x0000);
  m.mem.Write8(kBdaPage, 0);
  m.mem.Write16(kBdaCrtcBase, 0x3D4);
  m.mem.Write8(kBdaModeCtl, info->text ? 0x29 : 0x09);
  // Readers such as the console add the one back.
  m.mem.Write8(kBdaRows, static_cast<uint8_t>(info->rows - 1));
  m.mem.Write8(kBdaCharHeight, info->charHeight);
  // Has to follow the writes of columns, page start and cursor above, because it reads all three
  // back.
  SetCursorHardware(m);
  m.Trace([&] {
    char b[32];
    std::snprintf(b, sizeof b, "video mode %02Xh", mode);
    return std::string(b);
  }());
  // Spent only now, so that a timer or other interrupt handler running on the way finds the new
  // mode and its BIOS data complete. With memory kept in a graphics mode the count is 0 and no
  // time passes.
  m.videoBus.SpendThrough(busBytes);
}

// Scrolls a window whose corners are inclusive. Zero lines, or more than the window is high,
// blanks it entirely; an inverted window is left alone.
void TextScrollUp(Machine& m, uint8_t lines, uint8_t attr, uint8_t top, uint8_t left,
                  uint8_t bottom, uint8_t right) {
  uint16_t cols = m.mem.Read16(kBdaColumns);
  uint32_t base = 0xB8000 + m.mem.Read16(kBdaPageStart);
  if (bottom < top || right < left) return;
  int height = bottom - top + 1;
  int n = lines == 0 || lines > height ? height : lines;
  // Going from the top down reads each source row before it is overwritten. Scrolling rows 0 to 24
  // by one copies rows 1 to 24 up, and row 24, whose source would be 25, gets spaces in `attr`.
  for (int row = top; row <= bottom; ++row) {
    int src = row + n;
    for (int col = left; col <= right; ++col) {
      uint32_t dst = base + 2u * (row * cols + col);
      uint16_t cell = src <= bottom ? m.mem.Read16(base + 2u * (src * cols + col))
                                    : static_cast<uint16_t>(0x20 | (attr << 8));
      m.mem.Write16(dst, cell);
    }
  }
}

// Dispatches on AH and returns results in `r`. Functions not handled here leave the registers as
// they came, which is how a caller can tell they are absent.
void VideoBios(Machine& m, Regs& r) {
  Vga& v = m.vga;
  switch (r.ah()) {
    case 0x00: SetMode(m, r.al()); break;
    case 0x01:
      m.mem.Write16(kBdaCursorShape, r.cx);
      v.Out8(Vga::kCrtcIndexPort, Vga::kCursorStart), v.Out8(Vga::kCrtcDataPort, r.ch());
      v.Out8(Vga::kCrtcIndexPort, Vga::kCursorEnd), v.Out8(Vga::kCrtcDataPort, r.cl());
      break;
    case 0x02:
      // The mask keeps the page within the eight cursor slots. The hardware cursor moves only if
      // the page is the one shown.
      m.mem.Write16(kBdaCursor + 2u * (r.bh() & 7), r.dx);
      if (r.bh() == m.mem.Read8(kBdaPage)) SetCursorHardware(m);
      break;
    case 0x03:
      r.dx = m.mem.Read16(kBdaCursor + 2u * (r.bh() & 7));
      r.cx = m.mem.Read16(kBdaCursorShape);
      break;
    case 0x06:
      TextScrollUp(m, r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
      break;
    case 0x0F:
      r.setAl(m.mem.Read8(kBdaMode));
      r.setAh(static_cast<uint8_t>(m.mem.Read16(kBdaColumns)));
      r.setBh(m.mem.Read8(kBdaPage));
      break;
    case 0x10:
      switch (r.al()) {
        case 0x00: v.SetPaletteRegister(r.bl() & 0x0F, r.bh()); break;
        case 0x01: v.SetPaletteRegister(Vga::kOverscanColor, r.bh()); break;
        // ES:DX points to 17 bytes: the 16 palette registers, then the overscan colour.
        case 0x02: {
          FarPtr table{r.dx, r.es};
          for (int i = 0; i < 16; ++i) v.SetPaletteRegister(i, m.mem.Read8(table + i));
          v.SetPaletteRegister(Vga::kOverscanColor, m.mem.Read8(table + 16));
          break;
        }
        case 0x07: r.setBh(v.Ac(r.bl() & 0x1F)); break;
        case 0x08: r.setBh(v.Ac(Vga::kOverscanColor)); break;
        case 0x10: v.SetDacEntry(r.bx & 0xFF, r.dh(), r.ch(), r.cl()); break;
        // CX entries of three bytes, red, green and blue, starting at entry BX. The entry number
        // wraps at 256: BX = 250 with CX = 10 sets 250 to 255 and then 0 to 3.
        case 0x12: {
          FarPtr table{r.dx, r.es};
          for (uint32_t i = 0; i < r.cx; ++i) {
            uint32_t e = (r.bx + i) & 0xFF;
            v.SetDacEntry(static_cast<int>(e), m.mem.Read8(table + 3 * i),
                          m.mem.Read8(table + 3 * i + 1), m.mem.Read8(table + 3 * i + 2));
          }
          break;
        }
        case 0x15: {
          const uint8_t* d = v.Dac() + 3 * (r.bx & 0xFF);
          r.setDh(d[0]), r.setCh(d[1]), r.setCl(d[2]);
          break;
        }
        case 0x17: {
          FarPtr table{r.dx, r.es};
          for (uint32_t i = 0; i < r.cx; ++i) {
            const uint8_t* d = v.Dac() + 3 * ((r.bx + i) & 0xFF);
            for (int c = 0; c < 3; ++c) m.mem.Write8(table + 3 * i + c, d[c]);
          }
          break;
        }
        default: break;
      }
      break;
    case 0x1A:
      if (r.al() == 0x00) {  // display combination: colour VGA
        // AL = 1Ah tells the caller that the function exists, the usual test for a VGA. BL is the
        // active display, and BH = 0 means there is no second one.
        r.setAl(0x1A);
        r.bx = 0x0008;
      }
      break;
    default: break;
  }
}

// Runs for each timer interrupt. The count is stored before INT 1Ch, so a program's hook there
// sees the new time, and the end-of-interrupt goes to the PIC only after the hook returns. The
// hook gets registers of its own, and what it leaves in them is dropped.
void SystemTimer(Machine& m) {
  uint32_t ticks = m.mem.Read32(kBdaTicks) + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    m.mem.Write8(kBdaMidnight, 1);
  }
  m.mem.Write32(kBdaTicks, ticks);
  Regs r;
  m.cpu.Int(0x1C, r);
  m.io.Out8(Pic::kCommandPort, Pic::kNonSpecificEoi);
}

}  // namespace

void InstallBiosServices(Machine& m) {
  Cpu& cpu = m.cpu;
  FarPtr iret = cpu.AddRoutine(kBiosSeg, [](Regs&) {}, "BIOS IRET");
  // Every vector first gets a routine that does nothing, because Cpu::Int throws a MachineFault
  // when a vector leads to no code. The real handlers must therefore be set after this loop.
  for (int n = 0; n < 256; ++n) cpu.SetVector(static_cast<uint8_t>(n), iret);
  // The handlers hold the machine by reference, so it must outlive them.
  cpu.SetVector(0x08, cpu.AddRoutine(kBiosSeg, [&m](Regs&) { SystemTimer(m); }, "BIOS timer handler"));
  cpu.SetVector(0x10, cpu.AddRoutine(kBiosSeg, [&m](Regs& r) { VideoBios(m, r); }, "video BIOS"));
  // The time of day at power-on, as the BIOS counts it: 1,193,182 / 65,536
  // ticks per second.
  int64_t seconds = m.Settings().timeOfDaySeconds % 86400;
  // The remainder of a negative number is negative in C++: -3600 becomes 82800, which is 23:00.
  if (seconds < 0) seconds += 86400;
  // Noon, 43,200 seconds, gives 786,521 ticks. The product is formed in 64 bits before the
  // division, which drops the fraction.
  m.mem.Write32(kBdaTicks, static_cast<uint32_t>(seconds * Pit::kInputHz / 65536));
  Regs r;
  // AH = 00h with AL = 03h; bit 7 is clear, so the screen is wiped as well.
  r.ax = 0x0003;
  VideoBios(m, r);
}

uint32_t TicksPerDay() { return kTicksPerDay; }

uint32_t BiosTicks(Memory& mem) { return mem.Read32(kBdaTicks); }

}  // namespace pc
