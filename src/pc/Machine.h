// The small PC: its chips wired together as on the motherboard, the DOS
// kernel, and the run-time library's state for the program it runs. A program
// runs on one machine at a time, reached through Current().
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/Clock.h"
#include "pc/Cpu.h"
#include "pc/DataSource.h"
#include "pc/Dos.h"
#include "pc/Gus.h"
#include "pc/IoBus.h"
#include "pc/Memory.h"
#include "pc/Pic.h"
#include "pc/Pit.h"
#include "pc/Runtime.h"
#include "pc/Types.h"
#include "pc/Vga.h"
#include "pc/Xms.h"

namespace pc {

class Machine;

// The slowest buses the machine can be given: a slow 8-bit ISA VGA, and an
// ISA card with many wait states.
constexpr uint32_t kSlowestVideoKbps = 256;
constexpr uint32_t kSlowestPortNs = 5000;

struct MachineSettings {
  uint32_t heapKb = 512;            // the DOS heap that the program's allocations come from
  uint32_t diskKbps = 1024;         // modelled transfer rate of file reads
  // The buses of a fast machine of the show's day: every byte of video memory
  // read or written goes over a local-bus VGA at 8 MB/s, every I/O port
  // access is an ISA cycle of 1 µs. The processor's own work takes no time.
  uint32_t videoKbps = 8192;        // video memory transfer rate, KB/s (0: no time)
  uint32_t portNs = 1000;           // one I/O port access, ns (0: no time)
  // Video memory and ports take no time at all: an instant machine.
  bool instantBus = false;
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
  Time Now() const { return clock.Now(); }

  // ---- the hardware
  Clock clock;
  BusTiming videoBus{clock};  // video memory's bytes
  BusTiming portBus{clock};   // I/O port cycles
  IoBus io{clock};
  Memory mem;  // A0000h..BFFFFh go to the VGA
  Pic pic;
  Pit pit{pic, clock};
  Vga vga{clock};
  Cpu cpu{mem, pic};
  std::unique_ptr<Gus> gus;       // null without a card
  std::unique_ptr<XmsDriver> xms; // null without a driver

  // ---- the software around the program
  DosKernel dos;
  RuntimeState runtime;

  // One turn of a spin loop: the clock moves to the next device event and
  // every interrupt due on the way is delivered.
  void Pause();
  // Lets `duration` pass, delivering events on the way (a slow device).
  void Delay(Time duration) { clock.Delay(duration); }

  // ---- tracing
  bool Tracing() const { return outputs_->Tracing(); }
  void Trace(const std::string& line) {
    if (outputs_->Tracing()) outputs_->OnTrace(Now(), line);
  }

  // ---- run a program: prepares its memory, calls `entry`, and returns its
  // exit status (0 when it returns normally). HostStop and MachineFault pass
  // through.
  int RunProgram(const std::function<void()>& entry);
  // Runs the exit procedures (newest first, each once), then ends with `status`.
  [[noreturn]] void Terminate(int status);

 private:
  MachineSettings settings_;
  std::shared_ptr<DataSource> files_;
  MachineOutputs defaultOutputs_;
  MachineOutputs* outputs_ = &defaultOutputs_;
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
