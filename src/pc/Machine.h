// The small PC: its devices, its BIOS and DOS, and the processor services
// that a program uses (interrupt flag, software interrupts, far calls, the
// pause that every spin loop makes). A program runs on one machine at a time,
// reached through Current().
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "pc/DataSource.h"
#include "pc/Gus.h"
#include "pc/IoBus.h"
#include "pc/Memory.h"
#include "pc/Scheduler.h"
#include "pc/Timer.h"
#include "pc/Types.h"
#include "pc/Vga.h"
#include "pc/Xms.h"

namespace pc {

class Machine;

struct MachineSettings {
  uint32_t heapKb = 512;            // the DOS heap that the program's allocations come from
  uint32_t diskKbps = 1024;         // modelled transfer rate of file reads
  int32_t timeOfDaySeconds = 0;     // the DOS clock at power-on, seconds after midnight
  bool gusPresent = true;
  GusSettings gus;
  bool xmsPresent = true;
  XmsSettings xms;
  // The character generator's 8×16 glyphs, 256 × 16 bytes in code page 437
  // order; empty leaves the text-mode glyphs blank.
  std::vector<uint8_t> textFont;
};

// Where the machine's outputs go. Every method has a do-nothing default.
class MachineOutputs {
 public:
  virtual ~MachineOutputs() = default;
  // At the end of every vertical retrace; Machine::vga.FramePixels() scans
  // the picture on demand.
  virtual void OnFrame(Machine& machine, const VideoFrame& frame) {}
  // Sound from the card, in order and without gaps.
  virtual void OnAudio(Time start, int rate, const int16_t* samples, size_t frames) {}
  // A line the program wrote to the console, in code page 437, with the text
  // attribute it was written in (foreground low nibble, background high).
  virtual void OnConsoleLine(Time t, const std::string& text, uint8_t attr) {}
  // The console's colours changed without a line being written.
  virtual void OnConsoleColours(uint8_t attr) {}
  // One line of the event trace (only when Tracing() is true).
  virtual bool Tracing() const { return false; }
  virtual void OnTrace(Time t, const std::string& line) {}
};

// Ends the program: thrown by the DOS exit service, caught by RunProgram.
struct ProgramExit {
  int status;
};

// The host stops the program from outside (a closed window, a time limit).
struct HostStop {
  int status;
  std::string reason;
};

// The machine cannot go on (a jump to an address without code).
class MachineFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Routine = std::function<void(Regs&)>;

class Machine {
 public:
  Machine(const MachineSettings& settings, std::shared_ptr<DataSource> source);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineSettings& Settings() const { return settings_; }
  DataSource& Files() { return *files_; }
  MachineOutputs& Out() { return *outputs_; }
  void SetOutputs(MachineOutputs* outputs);
  Time Now() const { return sched.Now(); }

  Scheduler sched;
  IoBus io;
  Memory mem;
  Pic pic;
  Pit pit{pic};
  Vga vga;
  std::unique_ptr<Gus> gus;       // null without a card
  std::unique_ptr<XmsDriver> xms; // null without a driver

  // ---- processor services
  void Cli() { interruptsEnabled_ = false; }
  void Sti();
  bool InterruptsEnabled() const { return interruptsEnabled_; }
  // One turn of a spin loop: the clock moves to the next device event and
  // every interrupt due on the way is delivered.
  void Pause();
  // Lets `duration` pass, delivering events on the way (a slow device).
  void Delay(Time duration);
  // Software interrupt `n` through the vector table.
  void Int(uint8_t n, Regs& r);
  // A far call to native code at `target` (a driver's entry point).
  void FarCall(FarPtr target, Regs& r);
  // Native code at a fresh address in segment `seg`; the name is for traces.
  FarPtr AddRoutine(uint16_t seg, Routine routine, std::string name = {});
  // The name a routine was given, or its address as text.
  std::string RoutineName(FarPtr p) const;
  bool HasRoutine(FarPtr p) const { return routines_.count(p.Linear()) != 0; }
  FarPtr Vector(uint8_t n) { return FarPtr::FromPacked(mem.Read32(uint32_t{n} * 4)); }
  void SetVector(uint8_t n, FarPtr p) { mem.Write32(uint32_t{n} * 4, p.Packed()); }
  // Delivers pending hardware interrupts if the flag allows.
  void ServiceInterrupts();
  // Raises the divide-error interrupt (vector 0) as a faulting division does.
  void DivideFault();

  // ---- tracing
  bool Tracing() const { return outputs_->Tracing(); }
  void Trace(const std::string& line) {
    if (outputs_->Tracing()) outputs_->OnTrace(Now(), line);
  }

  // ---- the program's memory
  static constexpr uint16_t kDosSeg = 0x0050;       // DOS's own routines
  static constexpr uint16_t kProgramCodeSeg = 0x0700;
  static constexpr uint16_t kProgramDataSeg = 0x0800;  // 64 KB of static data
  static constexpr uint16_t kStackSeg = 0x1800;        // 16 KB of stack
  static constexpr uint16_t kStackBytes = 0x4000;
  static constexpr uint16_t kHeapSeg = 0x1C00;
  static constexpr uint16_t kBiosSeg = 0xF000;
  static uint32_t MaxHeapKb() { return (0xA000u - kHeapSeg) / 64; }

  // Static data of the program, paragraph-aligned, for buffers that DOS or a
  // driver reads or writes. Zeroed.
  FarPtr StaticAlloc(uint32_t bytes);
  // Stack space for a record that lives during one call (LIFO).
  FarPtr StackPush(uint16_t bytes);
  void StackPop(uint16_t bytes);

  // The DOS heap. Returns false when no free block is large enough.
  bool HeapAlloc(uint32_t bytes, FarPtr& out);
  // False for a block the heap never handed out.
  bool HeapFree(FarPtr p, uint32_t bytes);
  uint32_t HeapFreeBytes() const;
  uint32_t HeapLargestFree() const;

  // ---- run a program: prepares its memory, calls `entry`, and returns its
  // exit status (0 when it returns normally). HostStop and MachineFault pass
  // through.
  int RunProgram(const std::function<void()>& entry);
  void AddExitProc(std::function<void()> proc) { exitProcs_.push_back(std::move(proc)); }
  // Runs the exit procedures (newest first, each once), then ends with `status`.
  [[noreturn]] void Terminate(int status);

  // ---- state the run-time library keeps for the program
  struct ConsoleState {
    uint8_t textAttr = 0x07;
    uint16_t lastMode = 3;   // the text mode in force when the program started
    std::string pendingLine; // text written without a line end yet
    uint8_t lineAttr = 0x07; // the attribute the pending line began in
  } console;
  uint32_t randSeed = 0;

  // ---- DOS: file handles
  struct OpenFile {
    bool used = false;
    std::string name;
    FileBytes bytes;
    uint32_t position = 0;
  };
  std::vector<OpenFile> files;  // indexed by DOS handle

  // The BIOS's record of the time of day (ticks since midnight).
  uint32_t BiosTicks() { return mem.Read32(0x46C); }

 private:
  friend struct BiosImpl;
  friend struct DosImpl;
  void InstallBios();
  void DeliverInterrupt(uint8_t vector);

  MachineSettings settings_;
  std::shared_ptr<DataSource> files_;
  MachineOutputs defaultOutputs_;
  MachineOutputs* outputs_ = &defaultOutputs_;
  bool interruptsEnabled_ = true;
  int interruptDepth_ = 0;
  std::unordered_map<uint32_t, Routine> routines_;
  std::unordered_map<uint32_t, std::string> routineNames_;
  std::unordered_map<uint16_t, uint16_t> nextRoutineOffset_;
  uint32_t staticNext_ = 0;
  uint16_t stackUsed_ = 0;
  struct FreeBlock {
    uint16_t seg;
    uint32_t paragraphs;
  };
  std::vector<FreeBlock> heapFree_;
  std::vector<std::function<void()>> exitProcs_;
};

// The machine the running program uses.
Machine& Current();
bool HasCurrent();

// Makes `m` the current machine for the lifetime of the scope.
class UseMachine {
 public:
  explicit UseMachine(Machine& m);
  ~UseMachine();
  UseMachine(const UseMachine&) = delete;
  UseMachine& operator=(const UseMachine&) = delete;

 private:
  Machine* previous_;
};

}  // namespace pc
