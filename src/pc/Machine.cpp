/*
 * Wires chips, buses and the BIOS and DOS services into one PC and runs a program on it.
 * Interrupts are serviced after clock events, and frames and sound go to whichever outputs are set
 * at that moment. A program ends by an exception that Terminate throws and RunProgram catches,
 * even when its entry returns normally.
 */
#include "pc/Machine.h"

#include <algorithm>

#include "pc/Bios.h"

namespace pc {

// dos is declared before settings_, so its heap size must come from the parameter: the member is
// not yet built.
Machine::Machine(const MachineSettings& settings, std::shared_ptr<DataSource> source)
    : dos(mem, settings.heapKb), settings_(settings), files_(std::move(source)) {
  if (!files_) files_ = std::make_shared<MemoryFiles>();
  clock.SetAfterEvent([this] { cpu.ServiceInterrupts(); });
  io.SetTiming(&portBus);
  mem.SetVideoTiming(&videoBus);
  mem.SetVideoWindow(&vga);
  io.Map(Pic::kCommandPort, Pic::kMaskPort, &pic);
  io.Map(Pit::kChannel0Port, Pit::kModePort, &pit);
  vga.MapPorts(io);
  clock.AddSource(&pit);
  clock.AddSource(&vga);
  pit.onDivisor = [this](uint32_t d) { Trace("timer divisor " + std::to_string(d)); };
  vga.onFrame = [this](const VideoFrame& f) {
    if (gus) gus->RenderUpTo(f.time);
    outputs_->OnFrame(*this, f);
  };
  if (settings_.gusPresent) {
    gus = std::make_unique<Gus>(settings_.gus, clock);
    gus->MapPorts(io);
    gus->onAudio = [this](Time start, int rate, const int16_t* s, size_t n) {
      outputs_->OnAudio(start, rate, s, n);
    };
  }
  if (settings_.xmsPresent) {
    xms = std::make_unique<XmsDriver>(cpu, mem, clock, settings_.xms);
    xms->onCall = [this](const Regs& in, const Regs& out) {
      if (Tracing()) Trace(xms->DescribeCall(in, out));
    };
  }
  InstallBiosServices(*this);
  InstallDosServices(*this);
  // The power-on state (the BIOS's text mode) is there at time 0; from now
  // on the buses take their time.
  if (!settings_.instantBus) {
    // A period is picoseconds over a count: 8192 KB/s gives 10^12 / 8388608, about 119209 ps a
    // byte.
    videoBus.SetPeriod(static_cast<uint64_t>(kPicosPerSecond), uint64_t{settings_.videoKbps} * 1024);
    portBus.SetPeriod(uint64_t{settings_.portNs} * 1000, 1);
  }
}

Machine::~Machine() = default;

void Machine::SetOutputs(MachineOutputs* outputs) {
  outputs_ = outputs != nullptr ? outputs : &defaultOutputs_;
}

void Machine::Pause() {
  // Requests already pending are taken first; otherwise they would wait until the clock had moved
  // to the next event.
  cpu.ServiceInterrupts();
  clock.AdvanceTo(clock.NextEventTime());
}

int Machine::RunProgram(const std::function<void()>& entry) {
  UseMachine use(*this);
  // A fresh program image: its code addresses, static data, stack and heap.
  cpu.ForgetRoutines(DosKernel::kProgramCodeSeg, DosKernel::kProgramDataSeg);
  dos.LoadProgram();
  runtime.Start(vga.BiosMode());
  int status = 0;
  try {
    entry();
    Terminate(0);
  } catch (const ProgramExit& e) {
    status = e.status;
  }
  dos.CloseProgramFiles();
  if (gus) gus->RenderUpTo(Now());
  return status;
}

void Machine::Terminate(int status) {
  std::vector<std::function<void()>>& procs = runtime.exitProcs;
  while (!procs.empty()) {
    // Taken off the list before it runs, so a procedure that itself calls Terminate goes on with
    // the remaining ones and is not run again.
    auto proc = std::move(procs.back());
    procs.pop_back();
    proc();
  }
  Trace("exit status " + std::to_string(status));
  throw ProgramExit{status};
}

}  // namespace pc
