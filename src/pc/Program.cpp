#include "pc/Program.h"

#include <algorithm>

#include "pc/Console.h"

namespace pc {

namespace {

uint16_t DosCall(Regs& r) {
  Current().Int(0x21, r);
  return r.carry ? r.ax : 0;
}

// Puts a file name into the program's stack as an ASCIIZ string for DOS.
class NameOnStack {
 public:
  explicit NameOnStack(const std::string& name)
      : record_(static_cast<uint16_t>(std::min<size_t>(name.size(), 255) + 1)) {
    size_t n = std::min<size_t>(name.size(), 255);
    PokeBlock(record_.Ptr(), name.data(), static_cast<uint32_t>(n));
    Poke8(record_.Ptr() + static_cast<uint32_t>(n), 0);
  }
  FarPtr Ptr() const { return record_.Ptr(); }

 private:
  StackRecord record_;
};

void CheckOpen(DosFile& f, const char* op) {
  if (!f.open) RunError(103, std::string(op) + "(" + f.name + ")");  // file not open
}

}  // namespace

FarPtr GetIntVec(uint8_t n) {
  Regs r;
  r.ax = static_cast<uint16_t>(0x3500 | n);
  Current().Int(0x21, r);
  return FarPtr{r.bx, r.es};
}

void SetIntVec(uint8_t n, FarPtr p) {
  Regs r;
  r.ax = static_cast<uint16_t>(0x2500 | n);
  r.ds = p.seg;
  r.dx = p.off;
  Current().Int(0x21, r);
}

FarPtr GetMem(uint32_t bytes) {
  FarPtr p;
  if (!Current().HeapAlloc(bytes, p)) RunError(203, "GetMem(" + std::to_string(bytes) + ")");
  return p;
}

void FreeMem(FarPtr p, uint32_t bytes) {
  if (!Current().HeapFree(p, bytes)) RunError(204, "FreeMem(" + std::to_string(bytes) + ")");
}

uint16_t TryReset(DosFile& f, const std::string& name) {
  f.name = name;
  f.open = false;
  NameOnStack n(name);
  Regs r;
  r.ax = 0x3D00;
  r.ds = n.Ptr().seg;
  r.dx = n.Ptr().off;
  uint16_t err = DosCall(r);
  if (err == 0) {
    f.handle = r.ax;
    f.open = true;
  }
  return err;
}

void Reset(DosFile& f, const std::string& name) {
  uint16_t err = TryReset(f, name);
  if (err != 0) RunError(err, "Reset(" + name + ")");
}

uint16_t BlockReadSome(DosFile& f, FarPtr buffer, uint16_t count) {
  CheckOpen(f, "BlockRead");
  Regs r;
  r.ax = 0x3F00;
  r.bx = f.handle;
  r.cx = count;
  r.ds = buffer.seg;
  r.dx = buffer.off;
  uint16_t err = DosCall(r);
  if (err != 0) RunError(err, "BlockRead(" + f.name + ")");
  return r.ax;
}

void BlockRead(DosFile& f, FarPtr buffer, uint16_t count) {
  if (BlockReadSome(f, buffer, count) != count) RunError(100, "BlockRead(" + f.name + ")");
}

void Seek(DosFile& f, uint32_t position) {
  CheckOpen(f, "Seek");
  Regs r;
  r.ax = 0x4200;
  r.bx = f.handle;
  r.cx = static_cast<uint16_t>(position >> 16);
  r.dx = static_cast<uint16_t>(position);
  uint16_t err = DosCall(r);
  if (err != 0) RunError(err, "Seek(" + f.name + ")");
}

uint32_t FileSize(DosFile& f) {
  CheckOpen(f, "FileSize");
  // The size is where a seek to the end lands; the position is then put back.
  Regs r;
  r.ax = 0x4201;
  r.bx = f.handle;
  uint16_t err = DosCall(r);
  uint32_t here = (uint32_t{r.dx} << 16) | r.ax;
  Regs e;
  e.ax = 0x4202;
  e.bx = f.handle;
  if (err == 0) err = DosCall(e);
  uint32_t size = (uint32_t{e.dx} << 16) | e.ax;
  if (err == 0) {
    Regs b;
    b.ax = 0x4200;
    b.bx = f.handle;
    b.cx = static_cast<uint16_t>(here >> 16);
    b.dx = static_cast<uint16_t>(here);
    err = DosCall(b);
  }
  if (err != 0) RunError(err, "FileSize(" + f.name + ")");
  return size;
}

void Close(DosFile& f) {
  CheckOpen(f, "Close");
  Regs r;
  r.ax = 0x3E00;
  r.bx = f.handle;
  uint16_t err = DosCall(r);
  f.open = false;
  if (err != 0) RunError(err, "Close(" + f.name + ")");
}

void RunError(uint16_t code, const std::string& location) {
  Machine& m = Current();
  // The exit procedures run first (they give back what the program took
  // over); then the message, then the exit with the error's number.
  try {
    m.Terminate(code);
  } catch (const ProgramExit&) {
  }
  if (!m.console.pendingLine.empty()) ConsoleWrite(m, "", true);
  ConsoleWrite(m, "Runtime error " + std::to_string(code) + " at " + location + ".", true);
  throw ProgramExit{code};
}

void Halt(uint16_t status) { Current().Terminate(status); }

void GetTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
  Regs r;
  r.ax = 0x2C00;
  Current().Int(0x21, r);
  hour = r.ch();
  minute = r.cl();
  second = r.dh();
  hundredths = r.dl();
}

void Randomize() {
  Regs r;
  r.ax = 0x2C00;
  Current().Int(0x21, r);
  Current().randSeed = (uint32_t{r.cx} << 16) | r.dx;
}

uint32_t Random(uint32_t n) {
  Machine& m = Current();
  m.randSeed = m.randSeed * 134775813u + 1u;
  return static_cast<uint32_t>((uint64_t{m.randSeed} * n) >> 32);
}

void ClrScr() { ConsoleClear(Current()); }

void TextColor(uint8_t colour) {
  Machine& m = Current();
  // Colours above 15 blink: bit 4 of the argument becomes the blink bit.
  m.console.textAttr = static_cast<uint8_t>((m.console.textAttr & 0x70) | (colour & 0x0F) |
                                            ((colour & 0x10) ? 0x80 : 0));
  m.Out().OnConsoleColours(m.console.textAttr);
}

void TextBackground(uint8_t colour) {
  Machine& m = Current();
  m.console.textAttr = static_cast<uint8_t>((m.console.textAttr & 0x8F) | ((colour & 7) << 4));
  m.Out().OnConsoleColours(m.console.textAttr);
}

void Write(std::string_view text) { ConsoleWrite(Current(), text, false); }
void WriteLn(std::string_view text) { ConsoleWrite(Current(), text, true); }

void TextMode(uint16_t mode) {
  Machine& m = Current();
  Regs r;
  r.ax = static_cast<uint16_t>(mode & 0xFF);
  m.Int(0x10, r);
  m.console.textAttr = 0x07;
  m.Out().OnConsoleColours(m.console.textAttr);
}

uint16_t LastMode() { return Current().console.lastMode; }

}  // namespace pc
