// The whole show's record: what the program wrote on the console, the text
// screens it showed, its event trace, its palette uploads and retrace waits,
// its extended-memory calls and the machine it left behind, each part a text
// to read and compare. It is taken from the machine's outputs, its port bus
// and its devices: the show itself knows nothing of it.
#pragma once

#include <string>
#include <vector>

#include "host/Outputs.h"
#include "pc/Machine.h"

namespace host {

class ShowRecord final : public Sink, private pc::PortWatcher {
 public:
  // Watches `m`'s port bus from now on; what `m`'s vectors hold now is the
  // system's, which the program must give back.
  explicit ShowRecord(pc::Machine& m);
  ~ShowRecord() override;
  ShowRecord(const ShowRecord&) = delete;
  ShowRecord& operator=(const ShowRecord&) = delete;

  void Frame(const Picture& p) override;
  void ConsoleLine(pc::Time t, const std::string& text, uint8_t attr) override;
  bool Tracing() const override { return true; }
  void Trace(pc::Time t, const std::string& line) override;
  void End(const Picture& p) override;

  struct ConsoleEntry {
    pc::Time time = 0;
    std::string text;  // code page 437
    uint8_t attr = 0;
    uint8_t mode = 0;  // the video mode it was written in
  };
  struct Screen {
    uint64_t frame = 0;  // the frame that showed it
    pc::Time time = 0;
    uint8_t mode = 0;
    int cursorRow = 0, cursorColumn = 0;
    std::vector<std::string> rows;  // UTF-8, trailing blanks removed
    std::vector<uint16_t> cells;    // character and attribute
    bool atExit = false;            // the screen the program left
  };
  struct TraceLine {
    pc::Time time = 0;
    std::string text;
  };
  // What the program did on the port bus, and its trace lines, in order.
  struct Event {
    enum Kind : uint8_t { kUpload, kWait, kTrace };
    Kind kind = kTrace;
    pc::Time time = 0;
    uint64_t frames = 0;      // frames ended before it
    uint64_t videoBytes = 0;  // the video bus's transfers before it
    uint64_t mapMasks = 0;    // writes of the sequencer's map mask before it
    // An upload: DAC entries first .. first + count - 1 (three data bytes
    // each after its index), and whether the timer's handler made it.
    int first = 0, count = 0;
    bool interrupt = false;
    size_t line = 0;  // a trace line: its index in Lines()
  };
  // The machine when the program ended (at its exit, before DOS closed its files).
  struct State {
    bool taken = false;
    int status = -1;
    uint8_t mode = 0;
    bool text = false;
    uint8_t consoleAttr = 0;
    std::string divideVector, timerVector;          // the routines they point to
    bool divideIsSystems = false, timerIsSystems = false;
    uint32_t divisor = 0;
    bool card = false;
    std::vector<int> runningVoices;
    bool xmsDriver = false;
    std::vector<std::pair<uint16_t, uint32_t>> xmsHandles;  // handle, KB
    uint32_t xmsFreeKb = 0;
    uint32_t heapBytes = 0, heapFree = 0, heapLargest = 0;
    std::vector<std::string> openFiles;
  };

  // The bus traffic of one phase of the show, from one scene's or intro
  // part's trace line to the next (and the exit).
  struct Phase {
    std::string name;
    uint64_t videoBytes = 0, portReads = 0, portWrites = 0;
    uint64_t uploads = 0, waits = 0, mapMasks = 0;  // the main line's
  };

  const std::vector<ConsoleEntry>& Console() const { return console_; }
  const std::vector<Screen>& Screens() const { return screens_; }
  const std::vector<TraceLine>& Lines() const { return lines_; }
  const std::vector<Event>& Events() const { return events_; }
  const State& Final() const { return state_; }
  const std::vector<Phase>& Phases() const { return phases_; }

  struct Part {
    std::string name, text;
  };
  // The parts as texts: console, screens, trace, palette, xms, traffic, state.
  std::vector<Part> Parts() const;
  std::string ConsoleText() const;
  std::string ScreensText() const;
  std::string TraceText() const;
  std::string PaletteText() const;
  std::string XmsText() const;
  std::string TrafficText() const;
  std::string StateText() const;

 private:
  void OnPortAccess(const pc::PortAccess& a) override;
  void DacIndex(uint8_t entry, pc::Time t);
  void DacData();
  void SequencerData(uint8_t value);
  Event At(Event::Kind kind, pc::Time t) const;
  void TakeScreen(const Picture& p, bool atExit);
  void TakeState();

  pc::Machine& m_;
  pc::FarPtr systemDivide_, systemTimer_;
  std::vector<ConsoleEntry> console_;
  std::vector<Screen> screens_;
  std::vector<TraceLine> lines_;
  std::vector<Event> events_;
  State state_;
  std::vector<Phase> phases_;
  Phase totals_;  // since power-on, each phase's counts the difference of two
  Phase phaseStart_;
  uint64_t frames_ = 0;
  uint64_t mapMasks_ = 0;
  // The uploads under way, the main line's and the handler's: the event each
  // one extends, and the data bytes of its last entry so far.
  struct OpenUpload {
    bool open = false;
    size_t event = 0;
    int bytes = 0;
  };
  OpenUpload upload_[2];
  uint8_t sequencerIndex_ = 0;
  bool retrace_ = true;  // the last read of input status 1 saw the retrace
};

}  // namespace host
