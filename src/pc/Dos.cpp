// DOS: the services of interrupt 21h that a program of the time uses (files,
// vectors, time, exit, console output) and the multiplex interrupt 2Fh.
#include <algorithm>
#include <cstdio>

#include "pc/Console.h"
#include "pc/Dos.h"
#include "pc/Machine.h"

namespace pc {

namespace {

constexpr int kFirstFileHandle = 5;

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

Machine::OpenFile* Handle(Machine& m, uint16_t h) {
  if (h < kFirstFileHandle || h >= m.files.size() || !m.files[h].used || !m.files[h].bytes)
    return nullptr;
  return &m.files[h];
}

void Open(Machine& m, Regs& r) {
  std::string name = ReadAsciiz(m, FarPtr{r.dx, r.ds});
  std::vector<std::string> path;
  uint16_t err = SplitDosPath(name, path);
  if (err == kDosOk && (r.al() & 7) != 0) err = kDosAccessDenied;  // the drive is read-only
  FileBytes bytes;
  if (err == kDosOk) err = m.Files().Open(path, bytes);
  size_t h = kFirstFileHandle;
  if (err == kDosOk) {
    while (h < m.files.size() && m.files[h].used) ++h;
    if (h == m.files.size()) err = kDosTooManyOpenFiles;
  }
  if (err != kDosOk) {
    m.Trace("open " + name + " failed: DOS error " + std::to_string(err));
    Fail(r, err);
    return;
  }
  m.files[h] = Machine::OpenFile{true, name, std::move(bytes), 0};
  m.Trace("open " + name);
  r.ax = static_cast<uint16_t>(h);
  r.carry = false;
}

void Read(Machine& m, Regs& r) {
  Machine::OpenFile* f = Handle(m, r.bx);
  if (f == nullptr) return Fail(r, kDosInvalidHandle);
  uint32_t size = static_cast<uint32_t>(f->bytes->size());
  uint32_t n = f->position >= size ? 0 : std::min<uint32_t>(r.cx, size - f->position);
  uint32_t kbps = std::max<uint32_t>(1, m.Settings().diskKbps);
  // The transfer takes time; the timer and the display go on meanwhile.
  if (n > 0) m.Delay(static_cast<Time>(static_cast<Int128>(n) * kPicosPerSecond / (kbps * 1024LL)));
  // The file may have been closed by an interrupt handler during the wait.
  f = Handle(m, r.bx);
  if (f == nullptr) return Fail(r, kDosInvalidHandle);
  m.mem.WriteBlock(FarPtr{r.dx, r.ds}.Linear(), f->bytes->data() + f->position, n);
  f->position += n;
  r.ax = static_cast<uint16_t>(n);
  r.carry = false;
}

void Seek(Machine& m, Regs& r) {
  Machine::OpenFile* f = Handle(m, r.bx);
  if (f == nullptr) return Fail(r, kDosInvalidHandle);
  int64_t offset = static_cast<int32_t>((uint32_t{r.cx} << 16) | r.dx);
  int64_t base = 0;
  switch (r.al()) {
    case 0: base = 0, offset = (uint32_t{r.cx} << 16) | r.dx; break;
    case 1: base = f->position; break;
    case 2: base = static_cast<int64_t>(f->bytes->size()); break;
    default: return Fail(r, kDosInvalidFunction);
  }
  int64_t pos = base + offset;
  if (pos < 0 || pos > 0xFFFFFFFFLL) return Fail(r, kDosInvalidFunction);
  f->position = static_cast<uint32_t>(pos);
  r.ax = static_cast<uint16_t>(pos & 0xFFFF);
  r.dx = static_cast<uint16_t>(pos >> 16);
  r.carry = false;
}

void Close(Machine& m, Regs& r) {
  if (Handle(m, r.bx) == nullptr) return Fail(r, kDosInvalidHandle);
  m.files[r.bx] = Machine::OpenFile{};
  r.carry = false;
}

void Write(Machine& m, Regs& r) {
  if (r.bx != 1 && r.bx != 2) {
    if (Handle(m, r.bx) == nullptr) return Fail(r, kDosInvalidHandle);
    return Fail(r, kDosAccessDenied);
  }
  std::string text(r.cx, '\0');
  m.mem.ReadBlock(FarPtr{r.dx, r.ds}.Linear(), text.data(), r.cx);
  // Console output goes line by line; a line end is CR LF or LF.
  size_t start = 0;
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
  uint64_t hundredths = uint64_t{m.BiosTicks()} * 65536 * 100 / Pit::kInputHz;
  uint64_t seconds = hundredths / 100;
  r.setCh(static_cast<uint8_t>((seconds / 3600) % 24));
  r.setCl(static_cast<uint8_t>((seconds / 60) % 60));
  r.setDh(static_cast<uint8_t>(seconds % 60));
  r.setDl(static_cast<uint8_t>(hundredths % 100));
}

void SetVector(Machine& m, Regs& r) {
  FarPtr p{r.dx, r.ds};
  m.SetVector(r.al(), p);
  char b[40];
  std::snprintf(b, sizeof b, "vector %02Xh ", r.al());
  m.Trace(std::string(r.al() == 0x08 ? "timer vector " : b) + m.RoutineName(p));
}

void DosServices(Machine& m, Regs& r) {
  switch (r.ah()) {
    case 0x02: ConsoleWrite(m, std::string(1, static_cast<char>(r.dl())), false); break;
    case 0x09: {
      std::string s;
      FarPtr p{r.dx, r.ds};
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
      r.cx = 1993, r.dx = 0x060C, r.setAl(6);  // a fixed date: the machine has no calendar
      break;
    case 0x2C: GetTime(m, r); break;
    case 0x30: r.ax = 0x1606, r.bx = 0; break;
    case 0x35: {
      FarPtr p = m.Vector(r.al());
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

void InstallDosServices(Machine& m) {
  m.SetVector(0x21, m.AddRoutine(Machine::kDosSeg, [&m](Regs& r) { DosServices(m, r); }, "DOS"));
  m.SetVector(0x2F, m.AddRoutine(Machine::kDosSeg, [&m](Regs& r) { Multiplex(m, r); }, "DOS"));
  // A divide fault that no program handles ends the program, as DOS does.
  m.SetVector(0x00, m.AddRoutine(
                        Machine::kDosSeg,
                        [&m](Regs&) {
                          ConsoleWrite(m, "Divide overflow", true);
                          m.Terminate(200);
                        },
                        "DOS divide overflow"));
}

}  // namespace pc
