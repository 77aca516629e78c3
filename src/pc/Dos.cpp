// DOS: the kernel's file table, heap and program image, the services of
// interrupt 21h that a program of the time uses (files, vectors, time, exit,
// console output) and the multiplex interrupt 2Fh.
#include "pc/Dos.h"

#include <algorithm>
#include <cstdio>

#include "pc/Bios.h"
#include "pc/Console.h"
#include "pc/Machine.h"

namespace pc {

// ------------------------------------------------------------ the kernel's state

DosKernel::DosKernel(Memory& mem, uint32_t heapKb) : files(20), mem_(mem), heapKb_(heapKb) {
  // The device handles count as used but have no file, so Handle refuses them and files get the
  // other 15 of the 20 entries.
  for (int h = 0; h < kFirstFileHandle; ++h) files[h].used = true;
}

// Resets only the bookkeeping: memory keeps its old bytes, and StaticAlloc clears each block as it
// hands it out. Everything allocated for the program before is void afterwards.
void DosKernel::LoadProgram() {
  staticNext_ = 0;
  stackUsed_ = 0;
  uint32_t heapKb = std::min(heapKb_, MaxHeapKb());
  heapFree_.clear();
  // A kilobyte is 64 paragraphs. The cap of (A000h - 1C00h) / 64 = 528 KB lets the one free block
  // end at segment A000h at the latest.
  if (heapKb > 0) heapFree_.push_back(FreeBlock{kHeapSeg, heapKb * 64});
}

void DosKernel::CloseProgramFiles() {
  for (size_t h = kFirstFileHandle; h < files.size(); ++h) files[h] = OpenFile{};
}

FarPtr DosKernel::StaticAlloc(uint32_t bytes) {
  // Rounds up to a paragraph: after a block of 5 bytes at 0 the next one starts at 16.
  uint32_t at = (staticNext_ + 15) & ~15u;
  if (at + bytes > 0x10000) throw MachineFault("the program's static data exceed 64 KB");
  staticNext_ = at + bytes;
  FarPtr p{static_cast<uint16_t>(at), kProgramDataSeg};
  mem_.Fill(p.Linear(), 0, bytes);
  return p;
}

FarPtr DosKernel::StackPush(uint16_t bytes) {
  // Sizes are rounded up to whole words, 5 to 6, and StackPop rounds the same way, so it must be
  // given the count that was pushed.
  uint16_t n = static_cast<uint16_t>((bytes + 1) & ~1u);
  if (uint32_t{stackUsed_} + n > kStackBytes) throw MachineFault("stack overflow");
  stackUsed_ = static_cast<uint16_t>(stackUsed_ + n);
  // The stack grows down from its top: the first push of 6 bytes returns offset 3FFAh.
  return FarPtr{static_cast<uint16_t>(kStackBytes - stackUsed_), kStackSeg};
}

void DosKernel::StackPop(uint16_t bytes) {
  uint16_t n = static_cast<uint16_t>((bytes + 1) & ~1u);
  stackUsed_ = static_cast<uint16_t>(stackUsed_ >= n ? stackUsed_ - n : 0);
}

// First fit: the lowest free block that is large enough gives up its low end. The size handed out
// is recorded nowhere, so the caller has to keep it for HeapFree.
bool DosKernel::HeapAlloc(uint32_t bytes, FarPtr& out) {
  // 17 bytes take 2 paragraphs; 0 bytes still take one, so that no two blocks share an address.
  uint32_t paragraphs = std::max<uint32_t>(1, (bytes + 15) / 16);
  for (size_t i = 0; i < heapFree_.size(); ++i) {
    FreeBlock& b = heapFree_[i];
    if (b.paragraphs < paragraphs) continue;
    out = FarPtr{0, b.seg};
    b.seg = static_cast<uint16_t>(b.seg + paragraphs);
    b.paragraphs -= paragraphs;
    if (b.paragraphs == 0) heapFree_.erase(heapFree_.begin() + static_cast<ptrdiff_t>(i));
    return true;
  }
  return false;
}

bool DosKernel::HeapFree(FarPtr p, uint32_t bytes) {
  uint32_t paragraphs = std::max<uint32_t>(1, (bytes + 15) / 16);
  uint32_t heapEnd = kHeapSeg + heapKb_ * 64;
  if (p.off != 0 || p.seg < kHeapSeg || p.seg + paragraphs > heapEnd) return false;
  for (const FreeBlock& b : heapFree_) {
    // Both ranges exclude their end, so blocks that only touch do not overlap: 2 paragraphs at
    // 1C10h may lie against a free block at 1C12h.
    bool overlaps = p.seg < b.seg + b.paragraphs && b.seg < p.seg + paragraphs;
    if (overlaps) return false;  // freeing memory that is already free
  }
  auto it = std::lower_bound(heapFree_.begin(), heapFree_.end(), p.seg,
                             [](const FreeBlock& b, uint16_t s) { return b.seg < s; });
  it = heapFree_.insert(it, FreeBlock{p.seg, paragraphs});
  // Merge with the neighbours so that large blocks come back.
  size_t i = static_cast<size_t>(it - heapFree_.begin());
  // The block above goes first, because erasing it leaves index i valid for the merge below.
  // Freeing the gap between two free blocks thus turns three entries into one.
  if (i + 1 < heapFree_.size() && heapFree_[i].seg + heapFree_[i].paragraphs == heapFree_[i + 1].seg) {
    heapFree_[i].paragraphs += heapFree_[i + 1].paragraphs;
    heapFree_.erase(heapFree_.begin() + static_cast<ptrdiff_t>(i + 1));
  }
  if (i > 0 && heapFree_[i - 1].seg + heapFree_[i - 1].paragraphs == heapFree_[i].seg) {
    heapFree_[i - 1].paragraphs += heapFree_[i].paragraphs;
    heapFree_.erase(heapFree_.begin() + static_cast<ptrdiff_t>(i));
  }
  return true;
}

uint32_t DosKernel::HeapFreeBytes() const {
  uint32_t n = 0;
  for (const FreeBlock& b : heapFree_) n += b.paragraphs * 16;
  return n;
}

// HeapAlloc can succeed only up to this size, though HeapFreeBytes may be larger when the free
// memory lies in several blocks.
uint32_t DosKernel::HeapLargestFree() const {
  uint32_t n = 0;
  for (const FreeBlock& b : heapFree_) n = std::max(n, b.paragraphs * 16);
  return n;
}

// ------------------------------------------------------------ the services

namespace {

constexpr int kFirstFileHandle = DosKernel::kFirstFileHandle;
using OpenFile = DosKernel::OpenFile;

void Fail(Regs& r, uint16_t error) {
  r.ax = error;
  r.carry = true;
}

std::string ReadAsciiz(Machine& m, FarPtr p) {
  std::string s;
  for (int i = 0; i < 128; ++i) {
    uint8_t c = m.mem.Read8(p + i);
    if (c == 0) break;
    s += static_cast<char>(c);
  }
  return s;
}

// The pointer is good only until an interrupt handler may run, since a handler can close the file;
// after such a wait the handle is looked up again. Handles of devices give null.
OpenFile* Handle(Machine& m, uint16_t h) {
  std::vector<OpenFile>& files = m.dos.files;
  if (h < kFirstFileHandle || h >= files.size() || !files[h].used || !files[h].file) return nullptr;
  return &files[h];
}

void Open(Machine& m, Regs& r) {
  std::string name = ReadAsciiz(m, FarPtr{r.dx, r.ds});
  std::vector<std::string> path;
  uint16_t err = SplitDosPath(name, path);
  if (err == kDosOk && (r.al() & 7) != 0) err = kDosAccessDenied;  // the drive is read-only
  DriveFilePtr file;
  // The file is opened before a handle is sought, so a missing file is reported as such even when
  // the table is full. If no handle is free, the file is let go on return.
  if (err == kDosOk) err = m.Files().Open(path, file);
  std::vector<OpenFile>& files = m.dos.files;
  size_t h = kFirstFileHandle;
  if (err == kDosOk) {
    while (h < files.size() && files[h].used) ++h;
    if (h == files.size()) err = kDosTooManyOpenFiles;
  }
  if (err != kDosOk) {
    m.Trace("open " + name + " failed: DOS error " + std::to_string(err));
    Fail(r, err);
    return;
  }
  files[h] = OpenFile{true, name, std::move(file), 0};
  m.Trace("open " + name);
  r.ax = static_cast<uint16_t>(h);
  r.carry = false;
}

uint64_t DosSize(const OpenFile& f) { return std::min(f.file->Size(), DosKernel::kLargestFile); }

void Read(Machine& m, Regs& r) {
  OpenFile* f = Handle(m, r.bx);
  if (f == nullptr) return Fail(r, kDosInvalidHandle);
  const uint64_t size = DosSize(*f);
  uint32_t n = f->position >= size ? 0 : static_cast<uint32_t>(std::min<uint64_t>(r.cx, size - f->position));
  // At least 1, as it divides below. The wait is n / (kbps * 1024) seconds: 32768 bytes at 256
  // take an eighth of a second.
  uint32_t kbps = std::max<uint32_t>(1, m.Settings().diskKbps);
  // The transfer takes time; the timer and the display go on meanwhile.
  if (n > 0) m.Delay(static_cast<Time>(static_cast<Int128>(n) * kPicosPerSecond / (kbps * 1024LL)));
  // The file may have been closed by an interrupt handler during the wait.
  f = Handle(m, r.bx);
  if (f == nullptr) return Fail(r, kDosInvalidHandle);
  // The copy into video memory takes the bus's time, and a handler may run
  // during it: the bytes are read and the position moved first.
  std::vector<uint8_t> bytes(n);
  uint32_t got = 0;
  if (n > 0) {
    if (DosError e = f->file->Read(f->position, bytes.data(), n, got); e != kDosOk) return Fail(r, e);
  }
  f->position += got;
  m.mem.WriteBlock(FarPtr{r.dx, r.ds}.Linear(), bytes.data(), got);
  r.ax = static_cast<uint16_t>(got);
  r.carry = false;
}

void Seek(Machine& m, Regs& r) {
  OpenFile* f = Handle(m, r.bx);
  if (f == nullptr) return Fail(r, kDosInvalidHandle);
  // CX:DX is a signed distance from the position or the end, so FFFFh:FFFEh means -2; counted from
  // the start it is unsigned, and case 0 replaces it.
  int64_t offset = static_cast<int32_t>((uint32_t{r.cx} << 16) | r.dx);
  int64_t base = 0;
  switch (r.al()) {
    case 0: base = 0, offset = (uint32_t{r.cx} << 16) | r.dx; break;
    case 1: base = f->position; break;
    case 2: base = static_cast<int64_t>(DosSize(*f)); break;
    default: return Fail(r, kDosInvalidFunction);
  }
  int64_t pos = base + offset;
  // A position past the end is allowed, and Read then delivers 0 bytes. On an error the old
  // position stays.
  if (pos < 0 || pos > 0xFFFFFFFFLL) return Fail(r, kDosInvalidFunction);
  f->position = static_cast<uint32_t>(pos);
  r.ax = static_cast<uint16_t>(pos & 0xFFFF);
  r.dx = static_cast<uint16_t>(pos >> 16);
  r.carry = false;
}

void Close(Machine& m, Regs& r) {
  if (Handle(m, r.bx) == nullptr) return Fail(r, kDosInvalidHandle);
  m.dos.files[r.bx] = OpenFile{};
  r.carry = false;
}

void Write(Machine& m, Regs& r) {
  if (r.bx != 1 && r.bx != 2) {
    // An open file is refused because the drive is read-only; a handle without a file gets its own
    // error.
    if (Handle(m, r.bx) == nullptr) return Fail(r, kDosInvalidHandle);
    return Fail(r, kDosAccessDenied);
  }
  std::string text(r.cx, '\0');
  m.mem.ReadBlock(FarPtr{r.dx, r.ds}.Linear(), text.data(), r.cx);
  // Console output goes line by line; a line end is CR LF or LF.
  size_t start = 0;
  // From ab CR LF cd the loop writes the line ab, and cd follows after it without a line end.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      std::string line = text.substr(start, i - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      ConsoleWrite(m, line, true);
      start = i + 1;
    }
  }
  if (start < text.size()) ConsoleWrite(m, std::string_view(text).substr(start), false);
  r.ax = r.cx;
  r.carry = false;
}

void GetTime(Machine& m, Regs& r) {
  // Dividing last keeps the hundredths, which a count of whole seconds would lose.
  uint64_t hundredths = uint64_t{BiosTicks(m.mem)} * 65536 * 100 / Pit::kInputHz;
  uint64_t seconds = hundredths / 100;
  r.setCh(static_cast<uint8_t>((seconds / 3600) % 24));
  r.setCl(static_cast<uint8_t>((seconds / 60) % 60));
  r.setDh(static_cast<uint8_t>(seconds % 60));
  r.setDl(static_cast<uint8_t>(hundredths % 100));
}

void SetVector(Machine& m, Regs& r) {
  FarPtr p{r.dx, r.ds};
  m.cpu.SetVector(r.al(), p);
  char b[40];
  std::snprintf(b, sizeof b, "vector %02Xh ", r.al());
  m.Trace(std::string(r.al() == 0x08 ? "timer vector " : b) + m.cpu.RoutineName(p));
}

void DosServices(Machine& m, Regs& r) {
  switch (r.ah()) {
    case 0x02: ConsoleWrite(m, std::string(1, static_cast<char>(r.dl())), false); break;
    case 0x09: {
      std::string s;
      FarPtr p{r.dx, r.ds};
      // The bound ends the text when no $ turns up.
      for (int i = 0; i < 4096; ++i) {
        char c = static_cast<char>(m.mem.Read8(p + i));
        if (c == '$') break;
        s += c;
      }
      ConsoleWrite(m, s, false);
      break;
    }
    case 0x25: SetVector(m, r); break;
    case 0x2A:
      // DH 6 and DL 12 stand for 12 June, and AL 6 for a Saturday.
      r.cx = 1993, r.dx = 0x060C, r.setAl(6);  // a fixed date: the machine has no calendar
      break;
    case 0x2C: GetTime(m, r); break;
    // AL holds the major version and AH the minor one: 06h and 16h make 6.22.
    case 0x30: r.ax = 0x1606, r.bx = 0; break;
    case 0x35: {
      FarPtr p = m.cpu.Vector(r.al());
      r.es = p.seg;
      r.bx = p.off;
      break;
    }
    case 0x3D: Open(m, r); break;
    case 0x3E: Close(m, r); break;
    case 0x3F: Read(m, r); break;
    case 0x40: Write(m, r); break;
    case 0x42: Seek(m, r); break;
    case 0x4C: m.Terminate(r.al());
    default: Fail(r, kDosInvalidFunction); break;
  }
}

void Multiplex(Machine& m, Regs& r) {
  if (r.ah() == 0x43 && m.xms && m.xms->Multiplex(r)) return;
  // Nothing installed answers: AL stays as it was.
}

}  // namespace

uint16_t SplitDosPath(const std::string& name, std::vector<std::string>& out) {
  out.clear();
  std::string_view s = name;
  if (s.size() >= 2 && s[1] == ':') s.remove_prefix(2);  // the one drive there is
  std::string part;
  // Takes in the part collected so far. Empty parts vanish, so leading and doubled separators do
  // no harm; C:\x\..\y pushes x, pops it and leaves y.
  auto flush = [&]() -> bool {
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      if (out.empty()) return false;  // above the root of the drive
      out.pop_back();
    } else {
      out.push_back(part);
    }
    part.clear();
    return true;
  };
  for (char c : s) {
    if (c == '\\' || c == '/') {
      if (!flush()) return kDosPathNotFound;
    } else {
      part += c;
    }
  }
  if (!flush()) return kDosPathNotFound;
  // A name that ends in a separator names no file.
  if (out.empty() || s.empty() || s.back() == '\\' || s.back() == '/') return kDosFileNotFound;
  return kDosOk;
}

// AddRoutine gives each routine an address in DOS's segment, and the vector then points there. The
// routines hold a reference to the machine, so it has to outlive them.
void InstallDosServices(Machine& m) {
  Cpu& cpu = m.cpu;
  constexpr uint16_t seg = DosKernel::kDosSeg;
  cpu.SetVector(0x21, cpu.AddRoutine(seg, [&m](Regs& r) { DosServices(m, r); }, "DOS"));
  cpu.SetVector(0x2F, cpu.AddRoutine(seg, [&m](Regs& r) { Multiplex(m, r); }, "DOS"));
  // A divide fault that no program handles ends the program, as DOS does.
  cpu.SetVector(0x00, cpu.AddRoutine(
                          seg,
                          [&m](Regs&) {
                            ConsoleWrite(m, "Divide overflow", true);
                            m.Terminate(200);
                          },
                          "DOS divide overflow"));
}

}  // namespace pc
