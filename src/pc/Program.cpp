// The run-time library: what Program.h offers, on the machine that runs the
// program.
#include "pc/Program.h"

#include <algorithm>

#include "pc/Console.h"
#include "pc/Machine.h"

namespace pc {

namespace {

// One pointer per thread, so machines on different threads don't see each other. Only UseMachine
// sets it; while it is null, M() throws MachineFault.
thread_local Machine* gCurrent = nullptr;

// The running program's machine; inside this file without a call.
inline Machine& M() {
  if (gCurrent == nullptr) throw MachineFault("no machine is running a program");
  return *gCurrent;
}

// Issues the DOS interrupt and turns its carry convention into a return value: AX as the error
// code when carry is set, otherwise 0. Results stay in r, so a caller may read r.ax as a result
// only after a return of 0.
uint16_t DosCall(Regs& r) {
  M().cpu.Int(0x21, r);
  return r.carry ? r.ax : 0;
}

// Puts a file name into the program's stack as an ASCIIZ string for DOS.
class NameOnStack {
 public:
  // The record is sized before the body copies into it, and both cut the name at 255 bytes. A name
  // of 300 characters takes a record of 256 bytes, with the terminating zero at offset 255.
  explicit NameOnStack(const std::string& name)
      : record_(static_cast<uint16_t>(std::min<size_t>(name.size(), 255) + 1)) {
    size_t n = std::min<size_t>(name.size(), 255);
    PokeBlock(record_.Ptr(), name.data(), static_cast<uint32_t>(n));
    Poke8(record_.Ptr() + static_cast<uint32_t>(n), 0);
  }
  FarPtr Ptr() const { return record_.Ptr(); }

 private:
  // Its destructor gives the stack space back, so Ptr() must not be used once this object is gone.
  StackRecord record_;
};

void CheckOpen(DosFile& f, const char* op) {
  if (!f.open) RunError(103, std::string(op) + "(" + f.name + ")");  // file not open
}

}  // namespace

Machine& Current() { return M(); }
bool HasCurrent() { return gCurrent != nullptr; }

// The previous machine is remembered, so uses may nest; they must end in reverse order for the
// right one to come back.
UseMachine::UseMachine(Machine& m) : previous_(gCurrent) { gCurrent = &m; }
UseMachine::~UseMachine() { gCurrent = previous_; }

// ------------------------------------------------------------ ports and the processor

// The bus found again after the device: nothing is kept across its call.
void Out8(uint16_t port, uint8_t value) {
  M().io.Out8Untimed(port, value);
  M().io.Cycles(1);
}
void Out16(uint16_t port, uint16_t value) { M().io.Out16(port, value); }
uint8_t In8(uint16_t port) { return M().io.In8(port); }
uint16_t In16(uint16_t port) { return M().io.In16(port); }
void Cli() { M().cpu.Cli(); }
void Sti() { M().cpu.Sti(); }
void Pause() { M().Pause(); }
void Intr(uint8_t n, Regs& r) { M().cpu.Int(n, r); }
void FarCall(FarPtr target, Regs& r) { M().cpu.FarCall(target, r); }

// Unlike the other calls here it does not go through M(): without a machine it does nothing, and
// Divide still returns 0 instead of throwing.
void RaiseDivideError() {
  if (gCurrent != nullptr) gCurrent->cpu.DivideFault();
}

// ------------------------------------------------------------ memory

uint8_t Peek8(FarPtr p) { return M().mem.Read8(p); }
uint16_t Peek16(FarPtr p) { return M().mem.Read16(p); }
uint32_t Peek32(FarPtr p) { return M().mem.Read32(p); }
void Poke8(FarPtr p, uint8_t v) { M().mem.Write8(p, v); }
void Poke16(FarPtr p, uint16_t v) { M().mem.Write16(p, v); }
void Poke32(FarPtr p, uint32_t v) { M().mem.Write32(p, v); }
void PokeWords(FarPtr base, const uint16_t* offsets, const uint16_t* values, uint32_t n) {
  M().mem.WriteWords(base, offsets, values, n);
}
// Only a linear address is passed on, so the copy no longer knows the segment: 1234h:0010h becomes
// 12350h.
void PokeBlock(FarPtr dst, const void* src, uint32_t n) { M().mem.WriteBlock(dst.Linear(), src, n); }
void PeekBlock(void* dst, FarPtr src, uint32_t n) { M().mem.ReadBlock(src.Linear(), dst, n); }
void PokeBlockMasked(FarPtr dst, const void* src, const uint8_t* which, uint32_t n) {
  M().mem.WriteBlockMasked(dst.Linear(), src, which, n);
}
void FillBlock(FarPtr dst, uint8_t value, uint32_t n) { M().mem.Fill(dst.Linear(), value, n); }
uint8_t* RamPointer(FarPtr p, uint32_t bytes) { return M().mem.Ram(p.Linear(), bytes); }

FarPtr StaticData(uint32_t bytes) { return M().dos.StaticAlloc(bytes); }

// The pop is told only a size, not an address, so records must end in the reverse order of their
// making, as nested scopes do.
StackRecord::StackRecord(uint16_t bytes) : bytes_(bytes), at_(M().dos.StackPush(bytes)) {}
StackRecord::~StackRecord() { M().dos.StackPop(bytes_); }

// ------------------------------------------------------------ program code and vectors

FarPtr AddRoutine(Routine routine, std::string name) {
  return M().cpu.AddRoutine(DosKernel::kProgramCodeSeg, std::move(routine), std::move(name));
}

FarPtr GetIntVec(uint8_t n) {
  // Asks through interrupt 21h with the number in AL, 3508h for vector 8. The answer comes back in
  // ES:BX, and FarPtr takes the offset first.
  Regs r;
  r.ax = static_cast<uint16_t>(0x3500 | n);
  M().cpu.Int(0x21, r);
  return FarPtr{r.bx, r.es};
}

void SetIntVec(uint8_t n, FarPtr p) {
  Regs r;
  r.ax = static_cast<uint16_t>(0x2500 | n);
  r.ds = p.seg;
  r.dx = p.off;
  M().cpu.Int(0x21, r);
}

// ------------------------------------------------------------ heap

FarPtr GetMem(uint32_t bytes) {
  FarPtr p;
  if (!M().dos.HeapAlloc(bytes, p)) RunError(203, "GetMem(" + std::to_string(bytes) + ")");
  return p;
}

void FreeMem(FarPtr p, uint32_t bytes) {
  if (!M().dos.HeapFree(p, bytes)) RunError(204, "FreeMem(" + std::to_string(bytes) + ")");
}

// ------------------------------------------------------------ files

uint16_t TryReset(DosFile& f, const std::string& name) {
  // Name and closed state are set before the call, so after a failed open CheckOpen rejects f and
  // can still name the file.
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
  // On success AX holds the number of bytes read. Fewer than count, or 0 at the end of the file,
  // is no error here; BlockRead makes it one.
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
  // The 32-bit position travels as CX:DX: 12345h gives CX = 1 and DX = 2345h.
  r.cx = static_cast<uint16_t>(position >> 16);
  r.dx = static_cast<uint16_t>(position);
  uint16_t err = DosCall(r);
  if (err != 0) RunError(err, "Seek(" + f.name + ")");
}

uint32_t FileSize(DosFile& f) {
  CheckOpen(f, "FileSize");
  // The size is where a seek to the end lands; the position is then put back.
  Regs r;
  // A move by 0 from the current position changes nothing but reports that position in DX:AX.
  r.ax = 0x4201;
  r.bx = f.handle;
  uint16_t err = DosCall(r);
  uint32_t here = (uint32_t{r.dx} << 16) | r.ax;
  Regs e;
  e.ax = 0x4202;
  e.bx = f.handle;
  // Each later step runs only if those before it succeeded, so err keeps the first failure and
  // size is returned only when all three calls worked.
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
  // Cleared before the error test, so f counts as closed even when DOS reports a failure.
  f.open = false;
  if (err != 0) RunError(err, "Close(" + f.name + ")");
}

// ------------------------------------------------------------ ending the program

void RunError(uint16_t code, const std::string& location) {
  Machine& m = M();
  // The exit procedures run first (they give back what the program took
  // over); then the message, then the exit with the error's number.
  try {
    // Terminate leaves by throwing ProgramExit. It is caught here so that the message can still be
    // written, and thrown anew below to unwind the program.
    m.Terminate(code);
  } catch (const ProgramExit&) {
  }
  // Ends a half-written line first, so that the message starts on a line of its own.
  if (!m.runtime.console.pendingLine.empty()) ConsoleWrite(m, "", true);
  ConsoleWrite(m, "Runtime error " + std::to_string(code) + " at " + location + ".", true);
  throw ProgramExit{code};
}

void Halt(uint16_t status) { M().Terminate(status); }

void AddExitProc(std::function<void()> proc) { M().runtime.exitProcs.push_back(std::move(proc)); }

// ------------------------------------------------------------ time and random numbers

void GetTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
  Regs r;
  r.ax = 0x2C00;
  M().cpu.Int(0x21, r);
  hour = r.ch();
  minute = r.cl();
  second = r.dh();
  hundredths = r.dl();
}

void Randomize() {
  Regs r;
  r.ax = 0x2C00;
  M().cpu.Int(0x21, r);
  // CX holds hour and minute, DX second and hundredths: 12:34:56.78 gives the seed 0C22384Eh. The
  // same time of day repeats the same sequence.
  M().runtime.randSeed = (uint32_t{r.cx} << 16) | r.dx;
}

uint32_t Random(uint32_t n) {
  uint32_t& seed = M().runtime.randSeed;
  // The seed wraps modulo 2^32. The result is the high half of seed times n, which keeps it below
  // n: a new seed of 80000000h with n = 6 gives 3. With n = 0 the result is 0, but the seed still
  // advances.
  seed = seed * 134775813u + 1u;
  return static_cast<uint32_t>((uint64_t{seed} * n) >> 32);
}

// ------------------------------------------------------------ the console unit

void ClrScr() { ConsoleClear(M()); }

void TextColor(uint8_t colour) {
  Machine& m = M();
  uint8_t& attr = m.runtime.console.textAttr;
  // Colours above 15 blink: bit 4 of the argument becomes the blink bit.
  attr = static_cast<uint8_t>((attr & 0x70) | (colour & 0x0F) | ((colour & 0x10) ? 0x80 : 0));
  m.Out().OnConsoleColours(attr);
}

void TextBackground(uint8_t colour) {
  Machine& m = M();
  uint8_t& attr = m.runtime.console.textAttr;
  // Foreground and blink bit are kept, and only three bits of the colour count: attribute 1Eh with
  // colour 4 becomes 4Eh, and colour 9 acts as 1.
  attr = static_cast<uint8_t>((attr & 0x8F) | ((colour & 7) << 4));
  m.Out().OnConsoleColours(attr);
}

void Write(std::string_view text) { ConsoleWrite(M(), text, false); }
void WriteLn(std::string_view text) { ConsoleWrite(M(), text, true); }

void TextMode(uint16_t mode) {
  Machine& m = M();
  Regs r;
  // The high byte is dropped because it would land in AH, which selects the BIOS function; 0 there
  // sets the mode.
  r.ax = static_cast<uint16_t>(mode & 0xFF);
  m.cpu.Int(0x10, r);
  m.runtime.console.textAttr = 0x07;
  m.Out().OnConsoleColours(m.runtime.console.textAttr);
}

uint16_t LastMode() { return M().runtime.console.lastMode; }

void Mark(const std::string& text) { M().Trace(text); }

}  // namespace pc
