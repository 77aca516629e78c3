/*
 * Writes characters straight into text memory at B8000h, but moves the cursor and scrolls through
 * INT 10h, so the BIOS data area stays the one record of the cursor position. Each write reads the
 * position there, works on a local copy and puts it back at the end. Text also gathers in a
 * pending line, which goes to the outputs once a call ends the line, in graphics modes too.
 */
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

// Scrolls the whole screen by one line through function 06h, filling the new bottom row with the
// current attribute.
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
  // A line built from several writes is reported in the attribute its first piece had.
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
      // Setting the column to the width lets the wrap test below do the line feed, which thus also
      // returns to column 0.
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

}  // namespace pc
