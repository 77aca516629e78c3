#include "pc/Console.h"

#include "pc/Machine.h"

namespace pc {

namespace {

constexpr uint32_t kBdaColumns = 0x44A, kBdaCursor = 0x450, kBdaRows = 0x484, kBdaMode = 0x449;

bool InTextMode(Machine& m) {
  uint8_t mode = m.mem.Read8(kBdaMode);
  return mode <= 3 || mode == 7;
}

void PutCursor(Machine& m, int col, int row) {
  Regs r;
  r.ax = 0x0200;
  r.bx = 0;
  r.dx = static_cast<uint16_t>((row << 8) | col);
  m.cpu.Int(0x10, r);
}

void ScrollUp(Machine& m) {
  Regs r;
  r.ax = 0x0601;
  r.bx = static_cast<uint16_t>(m.runtime.console.textAttr << 8);
  r.cx = 0;
  uint16_t cols = m.mem.Read16(kBdaColumns);
  uint8_t rows = static_cast<uint8_t>(m.mem.Read8(kBdaRows) + 1);
  r.dx = static_cast<uint16_t>(((rows - 1) << 8) | (cols - 1));
  m.cpu.Int(0x10, r);
}

}  // namespace

void ConsoleWrite(Machine& m, std::string_view text, bool lineEnd) {
  RuntimeState::Console& con = m.runtime.console;
  if (con.pendingLine.empty()) con.lineAttr = con.textAttr;
  con.pendingLine.append(text);
  if (InTextMode(m)) {
    uint16_t cols = m.mem.Read16(kBdaColumns);
    if (cols == 0) cols = 80;
    int rows = m.mem.Read8(kBdaRows) + 1;
    uint16_t pos = m.mem.Read16(kBdaCursor);
    int col = pos & 0xFF, row = pos >> 8;
    for (char ch : text) {
      uint8_t c = static_cast<uint8_t>(ch);
      if (c == '\r') {
        col = 0;
        continue;
      }
      if (c == '\n') {
        col = cols;
      } else {
        uint32_t at = 0xB8000 + 2u * (row * cols + col);
        m.mem.Write16(at, static_cast<uint16_t>(c | (con.textAttr << 8)));
        ++col;
      }
      if (col >= cols) {
        col = 0;
        if (++row >= rows) {
          ScrollUp(m);
          row = rows - 1;
        }
      }
    }
    if (lineEnd) {
      col = 0;
      if (++row >= rows) {
        ScrollUp(m);
        row = rows - 1;
      }
    }
    PutCursor(m, col, row);
  }
  if (lineEnd) {
    m.Out().OnConsoleLine(m.Now(), con.pendingLine, con.lineAttr);
    con.pendingLine.clear();
  }
}

void ConsoleClear(Machine& m) {
  if (InTextMode(m)) {
    uint16_t cols = m.mem.Read16(kBdaColumns);
    int rows = m.mem.Read8(kBdaRows) + 1;
    for (int i = 0; i < cols * rows; ++i)
      m.mem.Write16(0xB8000 + 2u * i, static_cast<uint16_t>(0x20 | (m.runtime.console.textAttr << 8)));
    PutCursor(m, 0, 0);
  }
}

std::string Cp437ToUtf8(std::string_view text) {
  // The upper half of code page 437 as Unicode code points.
  static const char16_t kHigh[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
      0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
      0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
      0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
      0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
      0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
      0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
      0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
      0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
      0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
      0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
      0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
  std::string out;
  for (char ch : text) {
    auto c = static_cast<uint8_t>(ch);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    char16_t u = kHigh[c - 0x80];
    if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

}  // namespace pc
