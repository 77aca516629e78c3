/*
 * Records what a program does on the machine and renders it as text. Port accesses, frames,
 * console lines and trace lines arrive one by one while the show runs; they become running totals,
 * events stamped with the machine's progress, and stored text screens. Trace lines that begin a
 * scene, an intro or the exit cut the totals into phases, and the exit line also captures the
 * machine's final state. Afterwards Parts() turns each collection into a named text. Palette
 * uploads made while the timer interrupt is in service are tracked apart from the main line's,
 * since both use the same ports.
 */
#include "host/ShowRecord.h"

#include <algorithm>
#include <cstdio>

#include "media/Cp437.h"

namespace host {

namespace {

// The sequencer and the DAC's write side are index and data pairs on neighbouring ports, so one
// 16-bit write to the index port reaches both.
constexpr uint16_t kSequencerIndex = 0x3C4, kSequencerData = 0x3C5;
constexpr uint8_t kMapMask = 2;
constexpr uint16_t kDacWriteIndex = 0x3C8, kDacData = 0x3C9;
constexpr uint16_t kInputStatus1 = 0x3DA;
constexpr uint8_t kRetraceBit = 0x08;
constexpr uint8_t kCursorHigh = 0x0E, kCursorLow = 0x0F;
constexpr int kTimerLine = 0;

const char* const kColourNames[16] = {
    "black",     "blue",       "green",       "cyan",       "red",       "magenta",
    "brown",     "light grey", "dark grey",   "light blue", "light green", "light cyan",
    "light red", "light magenta", "yellow",   "white"};

std::string Seconds(pc::Time t) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6f", pc::TimeToSeconds(t));
  return b;
}

std::string Hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02Xh", v & 0xFF);
  return b;
}

// Bits 0-3 pick the text colour, bits 4-6 the background and bit 7 blinking: 1Eh gives "1Eh yellow
// on blue", and 9Eh adds ", blinking".
std::string Colours(uint8_t attr) {
  std::string s = Hex2(attr) + " " + kColourNames[attr & 15] + " on " + kColourNames[(attr >> 4) & 7];
  if (attr & 0x80) s += ", blinking";
  return s;
}

// Both ends are inclusive: first 16 with count 16 gives "entries 16..31".
std::string Entries(int first, int count) {
  char b[48];
  if (count == 1) std::snprintf(b, sizeof b, "entry %d", first);
  else std::snprintf(b, sizeof b, "entries %d..%d", first, first + count - 1);
  return b;
}

// Splits the trace lines between XmsText and TraceText, so that each line appears in just one of
// them.
bool IsXmsLine(const std::string& line) { return line.rfind("xms ", 0) == 0; }

}  // namespace

// TakeState compares the vectors with the values read here, so the record must be made before the
// program installs handlers of its own.
ShowRecord::ShowRecord(pc::Machine& m)
    : m_(m), systemDivide_(m.cpu.Vector(0x00)), systemTimer_(m.cpu.Vector(0x08)) {
  m_.io.Watch(this);
}

// Uses the machine once more, which must therefore outlive the record.
ShowRecord::~ShowRecord() { m_.io.Watch(nullptr); }

// Stamps running totals, not differences: subtracting two events gives the frames, video bytes and
// map mask writes between them.
ShowRecord::Event ShowRecord::At(Event::Kind kind, pc::Time t) const {
  Event e;
  e.kind = kind;
  e.time = t;
  e.frames = frames_;
  e.videoBytes = m_.videoBus.Transfers();
  e.mapMasks = mapMasks_;
  return e;
}

void ShowRecord::OnPortAccess(const pc::PortAccess& a) {
  // Counts the timer handler's accesses too, whereas uploads, waits and map masks are totals of
  // the main line alone.
  ++(a.write ? totals_.portWrites : totals_.portReads);
  if (a.write) {
    switch (a.port) {
      case kDacWriteIndex:
        DacIndex(static_cast<uint8_t>(a.value), a.time);
        // A word access puts its high byte on the data port.
        if (a.width == 16) DacData();
        break;
      case kDacData: DacData(); break;
      case kSequencerIndex:
        sequencerIndex_ = static_cast<uint8_t>(a.value);
        if (a.width == 16) SequencerData(static_cast<uint8_t>(a.value >> 8));
        break;
      case kSequencerData: SequencerData(static_cast<uint8_t>(a.value)); break;
      default: break;
    }
  } else if (a.port == kInputStatus1 && !m_.pic.InService(kTimerLine)) {
    // A retrace that the program saw begin: the end of one retrace wait.
    bool retrace = (a.value & kRetraceBit) != 0;
    // A polling loop reads the same retrace many times, so only the change from clear to set
    // counts: reads of 0, 0, 1, 1, 0, 1 make two waits.
    if (retrace && !retrace_) {
      ++totals_.waits;
      events_.push_back(At(Event::kWait, a.time));
      // The next index write now begins a new upload even if its entry follows on from the last
      // one. The handler's upload is left open.
      upload_[0].open = false;
    }
    retrace_ = retrace;
  }
}

void ShowRecord::DacIndex(uint8_t entry, pc::Time t) {
  // The interrupt can arrive in the middle of a main line upload; a slot for each keeps their
  // entry and byte counts from mixing.
  bool handler = m_.pic.InService(kTimerLine);
  OpenUpload& u = upload_[handler ? 1 : 0];
  // The next entry of the same upload, or the first of a new one.
  if (u.open && u.bytes == 0) {
    // With first 16 and count 3, index 19 continues the upload. Another index, or one written
    // after only one or two colour bytes, starts a new event.
    const Event& e = events_[u.event];
    if (entry == e.first + e.count) return;
  }
  if (!handler) ++totals_.uploads;
  Event e = At(Event::kUpload, t);
  e.first = entry;
  e.interrupt = handler;
  // Remembers the event by its index, taken before the push, because a pointer would dangle when
  // events_ grows.
  u = OpenUpload{true, events_.size(), 0};
  events_.push_back(e);
}

void ShowRecord::DacData() {
  OpenUpload& u = upload_[m_.pic.InService(kTimerLine) ? 1 : 0];
  // Colour bytes with no upload open, such as those after a retrace wait without a new index
  // write, belong to no event.
  if (!u.open) return;
  // The DAC takes three bytes per entry and then moves to the next by itself, so 48 bytes after
  // one index write count as 16 entries.
  if (++u.bytes == 3) {
    ++events_[u.event].count;
    u.bytes = 0;
  }
}

// Ignores the value, so writing the same mask again counts as well.
void ShowRecord::SequencerData(uint8_t) {
  if (sequencerIndex_ == kMapMask && !m_.pic.InService(kTimerLine)) ++mapMasks_;
}

void ShowRecord::Frame(const Picture& p) {
  ++frames_;
  // A graphics frame only advances the count that events are stamped with.
  if (p.frame.text) TakeScreen(p, false);
}

void ShowRecord::ConsoleLine(pc::Time t, const std::string& text, uint8_t attr) {
  console_.push_back(ConsoleEntry{t, text, attr, m_.vga.BiosMode()});
}

void ShowRecord::Trace(pc::Time t, const std::string& line) {
  events_.push_back(At(Event::kTrace, t));
  // Taken before the push below, so it is the index of the line about to be added.
  events_.back().line = lines_.size();
  lines_.push_back(TraceLine{t, line});
  // A phase bears the line that opened it and holds the differences since then: 500 waits in total
  // with 380 at its start make 120.
  if (line.rfind("scene ", 0) == 0 || line.rfind("intro ", 0) == 0 || line.rfind("exit status ", 0) == 0) {
    // These two are counted outside totals_ and must be brought up to date before the
    // subtractions.
    totals_.videoBytes = m_.videoBus.Transfers();
    totals_.mapMasks = mapMasks_;
    Phase p;
    p.name = phaseStart_.name.empty() ? "before the start-up" : phaseStart_.name;
    p.videoBytes = totals_.videoBytes - phaseStart_.videoBytes;
    p.portReads = totals_.portReads - phaseStart_.portReads;
    p.portWrites = totals_.portWrites - phaseStart_.portWrites;
    p.uploads = totals_.uploads - phaseStart_.uploads;
    p.waits = totals_.waits - phaseStart_.waits;
    p.mapMasks = totals_.mapMasks - phaseStart_.mapMasks;
    phases_.push_back(p);
    phaseStart_ = totals_;
    // Must follow the copy, which would overwrite the name.
    phaseStart_.name = line;
  }
  // The machine traces the exit after the program's exit procedures and
  // before DOS closes its files.
  if (line.rfind("exit status ", 0) == 0) {
    // The prefix is 12 characters long; std::stoi throws if no number follows it.
    state_.status = std::stoi(line.substr(12));
    TakeState();
  }
}

void ShowRecord::End(const Picture& p) { TakeScreen(p, true); }

void ShowRecord::TakeScreen(const Picture& p, bool atExit) {
  pc::Vga::TextScreen text = m_.vga.TextCells();
  // Successive frames with equal cells and mode store one screen, and a cursor that merely moves
  // adds none. The exit screen is always stored.
  if (!atExit && !screens_.empty() && !screens_.back().atExit && screens_.back().cells == text.cells &&
      screens_.back().mode == m_.vga.BiosMode())
    return;
  Screen s;
  s.frame = p.frame.number;
  s.time = p.frame.time;
  s.mode = m_.vga.BiosMode();
  s.atExit = atExit;
  s.cells = text.cells;
  // A graphics mode has no columns; the test also prevents a division by zero.
  if (text.columns > 0) {
    // The register pair holds a cell offset: with 80 columns, 1000 is row 12, column 40.
    int cursor = (m_.vga.Crtc(kCursorHigh) << 8) | m_.vga.Crtc(kCursorLow);
    s.cursorRow = cursor / text.columns;
    s.cursorColumn = cursor % text.columns;
  }
  for (int r = 0; r < text.rows; ++r) {
    // A control code's symbol shows as a dot, so that each row stays one line.
    std::string row;
    for (int c = 0; c < text.columns; ++c) {
      auto ch = static_cast<uint8_t>(text.cells[size_t(r) * text.columns + c]);
      row += ch == 0 ? ' ' : ch < 0x20 || ch == 0x7F ? '.' : static_cast<char>(ch);
    }
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row goes.
    // ScreensText counts on blank rows being empty.
    row.erase(row.find_last_not_of(' ') + 1);
    s.rows.push_back(media::Cp437ToUtf8(row));
  }
  screens_.push_back(std::move(s));
}

void ShowRecord::TakeState() {
  State& s = state_;
  s.taken = true;
  s.mode = m_.vga.BiosMode();
  s.text = m_.vga.TextCells().columns > 0;
  s.consoleAttr = m_.runtime.console.textAttr;
  pc::FarPtr divide = m_.cpu.Vector(0x00), timer = m_.cpu.Vector(0x08);
  s.divideVector = m_.cpu.RoutineName(divide);
  s.timerVector = m_.cpu.RoutineName(timer);
  // Only addresses are compared, so a vector that was replaced and then restored counts as the
  // system's.
  s.divideIsSystems = divide == systemDivide_;
  s.timerIsSystems = timer == systemTimer_;
  s.divisor = m_.pit.NextDivisor();
  s.card = m_.gus != nullptr;
  s.runningVoices.clear();
  if (m_.gus)
    for (int v = 0; v < 32; ++v)
      if (!m_.gus->VoiceStopped(v)) s.runningVoices.push_back(v);
  s.xmsDriver = m_.xms != nullptr;
  s.xmsHandles.clear();
  if (m_.xms) {
    for (uint16_t h = 1; h <= pc::XmsDriver::kHandleCount; ++h)
      if (const auto* block = m_.xms->Block(h)) s.xmsHandles.emplace_back(h, block->size() / 1024);
    s.xmsFreeKb = m_.xms->FreeKb();
  }
  s.heapBytes = std::min(m_.Settings().heapKb, pc::DosKernel::MaxHeapKb()) * 1024;
  s.heapFree = m_.dos.HeapFreeBytes();
  s.heapLargest = m_.dos.HeapLargestFree();
  s.openFiles.clear();
  for (size_t h = pc::DosKernel::kFirstFileHandle; h < m_.dos.files.size(); ++h)
    if (m_.dos.files[h].used) s.openFiles.push_back(m_.dos.files[h].name);
}

std::vector<ShowRecord::Part> ShowRecord::Parts() const {
  return {{"console", ConsoleText()}, {"screens", ScreensText()}, {"trace", TraceText()},
          {"palette", PaletteText()}, {"xms", XmsText()},         {"traffic", TrafficText()},
          {"state", StateText()}};
}

std::string ShowRecord::ConsoleText() const {
  std::string s;
  for (const ConsoleEntry& c : console_)
    s += Colours(c.attr) + ", mode " + Hex2(c.mode) + " |" + media::Cp437ToUtf8(c.text) + "|\n";
  return s;
}

std::string ShowRecord::ScreensText() const {
  std::string s;
  for (const Screen& sc : screens_) {
    s += (sc.atExit ? "at the exit, " : "frame " + std::to_string(sc.frame) + ", ") + Seconds(sc.time) +
         " s: mode " + Hex2(sc.mode);
    if (sc.rows.empty()) {
      s += ", a graphics mode\n";
      continue;
    }
    s += ", cursor at row " + std::to_string(sc.cursorRow) + ", column " + std::to_string(sc.cursorColumn) +
         "\n";
    // Blank rows at the bottom shrink to a count: 25 rows with text in the first four print those
    // four and "(21 blank rows)". Blank rows higher up still print.
    size_t used = sc.rows.size();
    while (used > 0 && sc.rows[used - 1].empty()) --used;
    for (size_t r = 0; r < used; ++r) s.append("|").append(sc.rows[r]).append("\n");
    if (used < sc.rows.size()) s.append("(").append(std::to_string(sc.rows.size() - used)).append(" blank rows)\n");
  }
  return s;
}

std::string ShowRecord::TraceText() const {
  std::string s;
  for (const TraceLine& l : lines_)
    if (!IsXmsLine(l.text)) s += Seconds(l.time) + " " + l.text + "\n";
  return s;
}

std::string ShowRecord::XmsText() const {
  std::string s;
  for (const TraceLine& l : lines_)
    if (IsXmsLine(l.text)) s += Seconds(l.time) + " " + l.text.substr(4) + "\n";
  return s;
}

std::string ShowRecord::PaletteText() const {
  std::string s;
  // The handler's uploads, alike from tick to tick, as one line a run
  // between two of the main line's.
  const Event* runStart = nullptr;
  // Pointers into events_ hold here because nothing is added to it while the text is made.
  const Event* runLast = nullptr;
  int run = 0;
  auto endRun = [&] {
    if (run == 0) return;
    s += Seconds(runStart->time) + " .. " + Seconds(runLast->time) + " " + std::to_string(run) + " x " +
         Entries(runStart->first, runStart->count) + ", by the timer's handler\n";
    run = 0;
  };
  for (const Event& e : events_) {
    if (e.kind != Event::kUpload) continue;
    if (e.interrupt) {
      // A run lasts while the range of entries stays the same; waits and trace events in between
      // were skipped above and do not break it.
      if (run > 0 && (e.first != runStart->first || e.count != runStart->count)) endRun();
      if (run == 0) runStart = &e;
      runLast = &e;
      ++run;
      continue;
    }
    // Written out before the main line's upload to keep the lines in order of time.
    endRun();
    s += Seconds(e.time) + " " + Entries(e.first, e.count) + "\n";
  }
  // The last run has no later upload to end it.
  endRun();
  return s;
}

std::string ShowRecord::TrafficText() const {
  std::string s;
  char b[256];
  // A phase is listed once a later line has closed it, so traffic after the last such line does
  // not appear.
  for (const Phase& p : phases_) {
    std::snprintf(b, sizeof b,
                  "%s: %llu video bytes, %llu port reads, %llu port writes, %llu uploads, %llu retrace "
                  "waits, %llu map masks\n",
                  p.name.c_str(), static_cast<unsigned long long>(p.videoBytes),
                  static_cast<unsigned long long>(p.portReads), static_cast<unsigned long long>(p.portWrites),
                  static_cast<unsigned long long>(p.uploads), static_cast<unsigned long long>(p.waits),
                  static_cast<unsigned long long>(p.mapMasks));
    s += b;
  }
  return s;
}

std::string ShowRecord::StateText() const {
  const State& st = state_;
  if (!st.taken) return "the program has not ended\n";
  std::string s = "exit status " + std::to_string(st.status) + "\n";
  s += "video mode " + Hex2(st.mode) + (st.text ? ", a text mode" : ", a graphics mode") + "\n";
  s += "console colours " + Colours(st.consoleAttr) + "\n";
  s += "vector 00h: " + st.divideVector + (st.divideIsSystems ? ", the system's" : ", not the system's") + "\n";
  s += "vector 08h: " + st.timerVector + (st.timerIsSystems ? ", the system's" : ", not the system's") + "\n";
  s += "timer divisor " + std::to_string(st.divisor) + "\n";
  if (!st.card) {
    s += "voices: no card\n";
  } else if (st.runningVoices.empty()) {
    s += "voices: all 32 stopped\n";
  } else {
    s += "voices: running";
    for (int v : st.runningVoices) s.append(" ").append(std::to_string(v));
    s += "\n";
  }
  if (!st.xmsDriver) {
    s += "extended memory: no driver\n";
  } else {
    s += "extended memory: ";
    if (st.xmsHandles.empty()) s += "no handle in use";
    for (size_t i = 0; i < st.xmsHandles.size(); ++i)
      s += (i ? ", handle " : "handle ") + std::to_string(st.xmsHandles[i].first) + " (" +
           std::to_string(st.xmsHandles[i].second) + " KB) in use";
    s += ", " + std::to_string(st.xmsFreeKb) + " KB free\n";
  }
  s += "heap: " + std::to_string(st.heapFree) + " of " + std::to_string(st.heapBytes) +
       " bytes free, the largest block " + std::to_string(st.heapLargest) + "\n";
  s += "files open:";
  if (st.openFiles.empty()) s += " none";
  for (const std::string& f : st.openFiles) s.append(" ").append(f);
  s += "\n";
  return s;
}

}  // namespace host
