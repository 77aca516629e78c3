#include "pc/Machine.h"

#include "pc/Bios.h"

#include <algorithm>
#include <cstdio>

namespace pc {

namespace {
thread_local Machine* gCurrent = nullptr;
}

Machine& Current() {
  if (gCurrent == nullptr) throw MachineFault("no machine is running a program");
  return *gCurrent;
}
bool HasCurrent() { return gCurrent != nullptr; }

UseMachine::UseMachine(Machine& m) : previous_(gCurrent) { gCurrent = &m; }
UseMachine::~UseMachine() { gCurrent = previous_; }

void InstallDosServices(Machine& m);   // Dos.cpp

Machine::Machine(const MachineSettings& settings, std::shared_ptr<DataSource> source)
    : settings_(settings), files_(std::move(source)) {
  if (!files_) files_ = std::make_shared<MemoryFiles>();
  auto now = [this] { return sched.Now(); };
  pit.now = now;
  vga.now = now;
  mem.SetVideoWindow(&vga);
  io.Map(0x20, 0x21, &pic);
  io.Map(0x40, 0x43, &pit);
  io.Map(0x3C0, 0x3CF, &vga);
  io.Map(0x3D4, 0x3DA, &vga);
  sched.AddSource(&pit);
  sched.AddSource(&vga);
  pit.onDivisor = [this](uint32_t d) { Trace("timer divisor " + std::to_string(d)); };
  vga.onFrame = [this](const VideoFrame& f) {
    if (gus) gus->RenderUpTo(f.time);
    outputs_->OnFrame(*this, f);
  };
  if (settings_.gusPresent) {
    gus = std::make_unique<Gus>(settings_.gus, sched);
    gus->MapPorts(io);
    gus->onAudio = [this](Time start, int rate, const int16_t* s, size_t n) {
      outputs_->OnAudio(start, rate, s, n);
    };
  }
  if (settings_.xmsPresent) xms = std::make_unique<XmsDriver>(*this, settings_.xms);
  files.resize(20);
  for (int h = 0; h < 5; ++h) files[h].used = true;  // the standard handles
  InstallBios();
}

Machine::~Machine() = default;

void Machine::SetOutputs(MachineOutputs* outputs) {
  outputs_ = outputs != nullptr ? outputs : &defaultOutputs_;
}

void Machine::InstallBios() {
  InstallBiosServices(*this);
  InstallDosServices(*this);
}

// ------------------------------------------------------------ processor

void Machine::Sti() {
  interruptsEnabled_ = true;
  ServiceInterrupts();
}

void Machine::ServiceInterrupts() {
  while (interruptsEnabled_) {
    int v = pic.Acknowledge();
    if (v < 0) return;
    DeliverInterrupt(static_cast<uint8_t>(v));
  }
}

void Machine::DeliverInterrupt(uint8_t vector) {
  FarPtr target = Vector(vector);
  auto it = routines_.find(target.Linear());
  if (it == routines_.end()) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "interrupt %02Xh leads to %04X:%04X, where there is no code",
                  vector, target.seg, target.off);
    throw MachineFault(msg);
  }
  // The processor clears the interrupt flag on entry; IRET restores it.
  bool saved = interruptsEnabled_;
  interruptsEnabled_ = false;
  ++interruptDepth_;
  Regs r;
  Routine routine = it->second;  // a handler may replace the vector it runs from
  routine(r);
  --interruptDepth_;
  interruptsEnabled_ = saved;
}

void Machine::DivideFault() { DeliverInterrupt(0); }

void Machine::Pause() {
  ServiceInterrupts();
  Time next = sched.NextEventTime();
  sched.AdvanceTo(next, [this] { ServiceInterrupts(); });
}

void Machine::Delay(Time duration) {
  sched.AdvanceTo(sched.Now() + duration, [this] { ServiceInterrupts(); });
}

void Machine::Int(uint8_t n, Regs& r) {
  FarPtr target = Vector(n);
  auto it = routines_.find(target.Linear());
  if (it == routines_.end()) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "INT %02Xh leads to %04X:%04X, where there is no code", n,
                  target.seg, target.off);
    throw MachineFault(msg);
  }
  Routine routine = it->second;
  routine(r);
}

void Machine::FarCall(FarPtr target, Regs& r) {
  auto it = routines_.find(target.Linear());
  if (it == routines_.end()) {
    char msg[80];
    std::snprintf(msg, sizeof msg, "far call to %04X:%04X, where there is no code", target.seg,
                  target.off);
    throw MachineFault(msg);
  }
  Routine routine = it->second;
  routine(r);
}

FarPtr Machine::AddRoutine(uint16_t seg, Routine routine, std::string name) {
  uint16_t& next = nextRoutineOffset_[seg];
  FarPtr p{next, seg};
  next = static_cast<uint16_t>(next + 16);
  routines_[p.Linear()] = std::move(routine);
  if (!name.empty()) routineNames_[p.Linear()] = std::move(name);
  return p;
}

std::string Machine::RoutineName(FarPtr p) const {
  auto it = routineNames_.find(p.Linear());
  if (it != routineNames_.end()) return it->second;
  char b[16];
  std::snprintf(b, sizeof b, "%04X:%04X", p.seg, p.off);
  return b;
}

// ------------------------------------------------------------ program memory

FarPtr Machine::StaticAlloc(uint32_t bytes) {
  uint32_t at = (staticNext_ + 15) & ~15u;
  if (at + bytes > 0x10000) throw MachineFault("the program's static data exceed 64 KB");
  staticNext_ = at + bytes;
  FarPtr p{static_cast<uint16_t>(at), kProgramDataSeg};
  mem.Fill(p.Linear(), 0, bytes);
  return p;
}

FarPtr Machine::StackPush(uint16_t bytes) {
  uint16_t n = static_cast<uint16_t>((bytes + 1) & ~1u);
  if (uint32_t{stackUsed_} + n > kStackBytes) throw MachineFault("stack overflow");
  stackUsed_ = static_cast<uint16_t>(stackUsed_ + n);
  return FarPtr{static_cast<uint16_t>(kStackBytes - stackUsed_), kStackSeg};
}

void Machine::StackPop(uint16_t bytes) {
  uint16_t n = static_cast<uint16_t>((bytes + 1) & ~1u);
  stackUsed_ = static_cast<uint16_t>(stackUsed_ >= n ? stackUsed_ - n : 0);
}

bool Machine::HeapAlloc(uint32_t bytes, FarPtr& out) {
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

bool Machine::HeapFree(FarPtr p, uint32_t bytes) {
  uint32_t paragraphs = std::max<uint32_t>(1, (bytes + 15) / 16);
  uint32_t heapEnd = kHeapSeg + settings_.heapKb * 64;
  if (p.off != 0 || p.seg < kHeapSeg || p.seg + paragraphs > heapEnd) return false;
  for (const FreeBlock& b : heapFree_) {
    bool overlaps = p.seg < b.seg + b.paragraphs && b.seg < p.seg + paragraphs;
    if (overlaps) return false;  // freeing memory that is already free
  }
  auto it = std::lower_bound(heapFree_.begin(), heapFree_.end(), p.seg,
                             [](const FreeBlock& b, uint16_t s) { return b.seg < s; });
  it = heapFree_.insert(it, FreeBlock{p.seg, paragraphs});
  // Merge with the neighbours so that large blocks come back.
  size_t i = static_cast<size_t>(it - heapFree_.begin());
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

uint32_t Machine::HeapFreeBytes() const {
  uint32_t n = 0;
  for (const FreeBlock& b : heapFree_) n += b.paragraphs * 16;
  return n;
}

uint32_t Machine::HeapLargestFree() const {
  uint32_t n = 0;
  for (const FreeBlock& b : heapFree_) n = std::max(n, b.paragraphs * 16);
  return n;
}

// ------------------------------------------------------------ running a program

int Machine::RunProgram(const std::function<void()>& entry) {
  UseMachine use(*this);
  // A fresh program image: its code addresses, static data, stack and heap.
  for (auto it = routines_.begin(); it != routines_.end();) {
    if ((it->first >> 4) >= kProgramCodeSeg && (it->first >> 4) < kProgramDataSeg)
      routineNames_.erase(it->first), it = routines_.erase(it);
    else
      ++it;
  }
  nextRoutineOffset_[kProgramCodeSeg] = 0;
  staticNext_ = 0;
  stackUsed_ = 0;
  uint32_t heapKb = std::min(settings_.heapKb, MaxHeapKb());
  heapFree_.clear();
  if (heapKb > 0) heapFree_.push_back(FreeBlock{kHeapSeg, heapKb * 64});
  exitProcs_.clear();
  console.lastMode = vga.BiosMode();
  console.textAttr = 0x07;
  console.pendingLine.clear();
  int status = 0;
  try {
    entry();
    Terminate(0);
  } catch (const ProgramExit& e) {
    status = e.status;
  }
  for (size_t h = 5; h < files.size(); ++h) files[h] = OpenFile{};
  if (gus) gus->RenderUpTo(Now());
  return status;
}

void Machine::Terminate(int status) {
  while (!exitProcs_.empty()) {
    auto proc = std::move(exitProcs_.back());
    exitProcs_.pop_back();
    proc();
  }
  Trace("exit status " + std::to_string(status));
  throw ProgramExit{status};
}

}  // namespace pc
