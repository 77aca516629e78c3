/*
 * Takes a snapshot of a running machine and writes it as JSON. StateWatch listens to the trace and
 * remembers what registers cannot tell: the scene, when flags were raised, the exit status and the
 * last events. GatherState copies that and the machine's registers, memory and tune variables into
 * a MachineState, and StateJson turns the copy into text without touching the machine again.
 * StateAt plays a show of its own up to a given time, with a StateTaker among its outputs that
 * takes the JSON and stops the run. Gathering fills in the timer before the tune, whose tempo is
 * worked out from it.
 */
#include "host/MachineState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "host/Scenes.h"
#include "host/ShowRun.h"
#include "machine/ExtendedMemory.h"
#include "machine/Shared.h"
#include "media/Cp437.h"
#include "media/TrackerNotes.h"
#include "music/Music.h"
#include "pc/Bios.h"

namespace host {

namespace {

using Json = nlohmann::ordered_json;

// The PC's timer interrupt. Whoever owns this vector decides whether the timer's rate says
// anything about a tune.
constexpr uint8_t kTimerVector = 0x08;
// Begins the trace line of the show's end; Trace reads the number that follows it.
constexpr std::string_view kExitMark = "exit status ";

// Seconds to the microsecond, as the trace writes them.
double Seconds(pc::Time t) { return std::round(static_cast<double>(t) / 1e6) / 1e6; }

// The show's texts (file names, trace lines) are code page 437.
Json Text(const std::string& s) { return Json(media::Cp437ToUtf8(s)); }

// A negative time means that it has not happened, as Forget sets it, and becomes null.
Json SecondsOrNull(pc::Time t) { return t < 0 ? Json() : Json(Seconds(t)); }

// The nearest multiple of `unit`: 70.0863 with a unit of 0.001 gives 70.086.
double Rounded(double v, double unit) { return std::round(v / unit) * unit; }

// Capitals, padded with zeros to at least `digits`: 0x2A with 4 gives "002A". A wider value is not
// cut.
std::string Hex(unsigned v, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "%0*X", digits, v);
  return b;
}

// A side of an extended-memory move: a block by handle and offset, or
// conventional memory by far pointer (handle 0).
Json MoveSide(uint16_t handle, uint32_t offset) {
  if (handle != 0) return Json{{"handle", handle}, {"offset", offset}};
  pc::FarPtr p = pc::FarPtr::FromPacked(offset);
  return Json{{"handle", 0}, {"address", Hex(p.seg, 4) + ":" + Hex(p.off, 4)}};
}

// The cells of the pattern at order `position` as the sequencer reads them
// (4 bytes a channel, Tune.patternBytes in all), with the pattern's number;
// null for a position whose pattern the file does not hold, which plays
// empty cells.
const uint8_t* PatternCells(pc::Machine& m, int position, int& pattern) {
  // Set before any return, so that a caller can tell two nulls apart: -1 means no pattern plays, a
  // number means that the pattern is named but its cells are not there.
  pattern = -1;
  if (!TuneLoaded || position < 0 || position >= 128) return nullptr;
  pattern = Tune.orders[position];
  // Orders count patterns from 0 and the table of pointers from 1, so order entry 0 is found in
  // slot 1.
  const unsigned slot = pattern + 1u;
  // The count bounds what the file holds, 128 keeps the index within the table, and segment 0
  // marks a slot without memory.
  if (slot > Tune.patternCount || slot >= 128 || Tune.patterns[slot].seg == 0) return nullptr;
  return m.mem.Ram(Tune.patterns[slot].Linear(), Tune.patternBytes);
}

// Row `row` (1..64) of those cells; null where the pattern ends before it.
const uint8_t* RowCells(const uint8_t* cells, int row) {
  // The stride uses the tune's full channel count, even where fewer channels are shown. With 4
  // channels a row has 16 bytes, so row 64 covers bytes 1008 to 1023 and needs patternBytes of at
  // least 1024.
  const uint32_t rowBytes = 4u * Tune.channelCount;
  const uint32_t at = static_cast<uint32_t>(row - 1) * rowBytes;
  return cells != nullptr && at + rowBytes <= Tune.patternBytes ? cells + at : nullptr;
}

// Unpacks the four bytes, in which the sample's number is split over the high halves of the first
// and third. 11 AC 2C 40 (hex) gives period 1AC (428), sample 12 (18), effect C and parameter 40
// (64).
void DecodeCell(const uint8_t* b, MachineState::Cell& cell) {
  cell.period = ((b[0] & 0x0F) << 8) | b[1];
  cell.note = media::PeriodNote(cell.period);
  cell.sample = (b[0] & 0xF0) | (b[2] >> 4);
  cell.effect = b[2] & 0x0F;
  cell.param = b[3];
}

// Capped at the cells a MachineState has room for, so that loops over the channels cannot run past
// its array. Channels beyond that are left out.
int TuneChannels() {
  return std::min<int>(Tune.channelCount, std::tuple_size_v<decltype(MachineState::Tune::cells)>);
}

// Decodes to period, sample, effect and parameter 0, which CellText writes as "--- 00 000".
constexpr uint8_t kEmptyCell[4] = {0, 0, 0, 0};

// The tune's row now playing, cell by cell, as the sequencer read it.
void GatherRow(pc::Machine& m, MachineState::Tune& t) {
  // Cleared first, because the state may be filled again and again: an early return must not leave
  // the cells of an earlier row.
  t.cellCount = 0;
  t.pattern = -1;
  if (!TuneLoaded || t.row < 1 || t.row > 64) return;
  const uint8_t* cells = RowCells(PatternCells(m, t.position, t.pattern), t.row);
  // Set even when no cells were found: a pattern that is missing or too short still shows a row of
  // empty cells.
  t.cellCount = TuneChannels();
  for (int c = 0; c < t.cellCount; ++c)
    DecodeCell(cells != nullptr ? cells + 4 * c : kEmptyCell, t.cells[static_cast<size_t>(c)]);
}

// Needs s.timer filled in already. A divisor of 24245 gives 1193180 × 2.54 / 24245, rounded to
// tempo 125. While the system's own handler has the timer the tempo is 0, which the JSON writes as
// null.
void GatherTune(pc::Machine& m, const StateWatch& watch, MachineState& s) {
  MachineState::Tune& t = s.tune;
  t.loaded = TuneLoaded;
  t.file = TuneFile.name;
  t.channels = TuneLoaded ? Tune.channelCount : 0;
  t.songLength = TuneLoaded ? Tune.songLength : 0;
  t.position = PlayState.orderPos;
  t.row = PlayState.row;
  t.tick = PlayState.tick;
  t.speed = PlayState.speed;
  // The tempo a tune sets is the timer's rate: divisor 1,193,180 / tempo × 2.54.
  t.tempo = s.timer.systems || s.timer.divisor == 0
                ? 0
                : static_cast<int>(std::lround(1193180.0 * 2.54 / s.timer.divisor));
  // Reads the position and row stored just above, so it has to follow them.
  GatherRow(m, t);
  // Two sources: whether the flag is set now comes from the program's variable, the time it was
  // last raised from the trace. A flag that has been cleared again keeps its time.
  t.cue = {CueFlag != 0, watch.CueAt()};
  t.beat = {BeatFlag != 0, watch.BeatAt()};
  t.songEnd = {SongEndFlag != 0, watch.SongEndAt()};
}

void GatherCard(pc::Machine& m, MachineState& s) {
  MachineState::Card& c = s.card;
  c.present = m.gus != nullptr;
  // Without a card the whole part is reset, so that a state used before keeps no voices from then.
  if (!m.gus) {
    c = MachineState::Card{};
    return;
  }
  const pc::Gus& gus = *m.gus;
  c.activeVoices = gus.ActiveVoices();
  c.mixRate = gus.MixRate();
  for (int v = 0; v < pc::Gus::kVoices; ++v) {
    const pc::Gus::Voice& r = gus.VoiceRegisters(v);
    MachineState::Voice& out = c.voices[static_cast<size_t>(v)];
    // The control bit says stopped, so a voice plays when it is clear. The ramp's control below is
    // read the same way.
    out.playing = (r.control & pc::Gus::kStopped) == 0;
    out.looping = (r.control & pc::Gus::kLoop) != 0;
    // Voice n plays the tune's channel n.
    const bool channel = TuneLoaded && v >= 1 && v <= std::min<int>(Tune.channelCount, 8);
    // Voice 0 and voices past the tune's channels, or past 8, have no channel and get sample 0,
    // which means none; the JSON then gives null for the sample and its address.
    out.sample = channel ? Channels[v].sample : 0;
    out.sampleAddress = channel && out.sample != 0 ? Channels[v].begin : 0;
    // The low ten bits are dropped from the start, end and position alike, so the three can be
    // compared: 102400 becomes 100.
    out.loopStart = r.start >> 10;
    out.loopEnd = r.end >> 10;
    out.position = r.position >> 10;
    out.frequency = r.frequency;
    out.volume = static_cast<uint16_t>(r.volume >> 4);
    out.pan = r.pan;
    out.rampRunning = (r.rampControl & pc::Gus::kStopped) == 0;
    out.rampDecreasing = (r.rampControl & pc::Gus::kDecreasing) != 0;
    out.rampRate = r.rampRate;
    out.rampStart = r.rampStart;
    out.rampEnd = r.rampEnd;
  }
}

void GatherXms(pc::Machine& m, MachineState& s) {
  MachineState::Xms& x = s.xms;
  x.driver = m.xms != nullptr;
  x.handle = XmsHandle;
  // Zeroed before the checks, so that a missing driver or a handle without a block reads as 0 and
  // not as the last values gathered.
  x.blockKb = 0;
  x.freeKb = 0;
  x.lastMove = {};
  if (!m.xms) return;
  if (const std::vector<uint8_t>* block = m.xms->Block(XmsHandle))
    x.blockKb = static_cast<uint32_t>(block->size() / 1024);
  x.freeKb = m.xms->FreeKb();
  x.lastMove = m.xms->LastMove();
}

void GatherDos(pc::Machine& m, MachineState& s) {
  MachineState::Dos& d = s.dos;
  // The setting counts only up to the most the DOS kernel can give; the bytes used are this total
  // less what is free.
  d.heapBytes = std::min(m.Settings().heapKb, pc::DosKernel::MaxHeapKb()) * 1024;
  d.heapUsed = d.heapBytes - m.dos.HeapFreeBytes();
  d.heapLargestFree = m.dos.HeapLargestFree();
  // The list of names grows but never shrinks here, which lets its strings be used again. Entries
  // from fileCount on may be old names, so readers must stop at fileCount.
  d.fileCount = 0;
  for (size_t h = pc::DosKernel::kFirstFileHandle; h < m.dos.files.size(); ++h) {
    if (!m.dos.files[h].used) continue;
    if (d.files.size() <= d.fileCount) d.files.emplace_back();
    d.files[d.fileCount++] = m.dos.files[h].name;
  }
}

Json FlagJson(const MachineState::Flag& f) { return Json{{"set", f.set}, {"raised_at", SecondsOrNull(f.raisedAt)}}; }

Json CellJson(int channel, const MachineState::Cell& c) {
  Json j{{"channel", channel}};
  j["note"] = c.note >= 0 ? Json(media::NoteName(c.note)) : Json();
  j["period"] = c.period;
  j["sample"] = c.sample;
  j["effect"] = c.effect;
  j["param"] = c.param;
  j["text"] = CellText(c);
  return j;
}

// Kept back while the state is taken: the first frame at or after the time
// asked for stops the show; its end gives the state it left.
class StateTaker final : public Sink {
 public:
  StateTaker(pc::Machine& m, const StateWatch& watch, pc::Time at, std::string& json)
      : m_(m), watch_(watch), at_(at), json_(json) {}
  void Frame(const Picture& p) override {
    // Frames seldom fall exactly on the time asked for, so the first one not before it is taken.
    if (p.frame.time < at_) return;
    json_ = StateJson(m_, watch_);
    // Unwinds out of the playing show. StateAt goes by the JSON being filled, not by this status.
    throw pc::HostStop{0, ""};
  }
  // Reached when the show ends before the time asked for.
  void End(const Picture&) override { json_ = StateJson(m_, watch_); }

 private:
  pc::Machine& m_;
  const StateWatch& watch_;
  pc::Time at_;
  // The caller's string, which must outlive this sink; StateAt takes it being non-empty as
  // success.
  std::string& json_;
};

}  // namespace

// Times and the exit status go to -1, "not yet", since 0 is a valid value for both. The ring's old
// texts stay in place but no longer count. last_ is left alone, as Trace sets it right after.
void StateWatch::Forget() {
  next_ = count_ = 0;
  scene_.clear();
  sceneStart_ = 0;
  cueAt_ = beatAt_ = songEndAt_ = -1;
  exitStatus_ = -1;
}

void StateWatch::Trace(pc::Time t, const std::string& line) {
  // Time never runs backwards within a run, so an earlier line is taken as the start of a new one,
  // and what the old run left is dropped before this line is stored.
  if (t < last_) Forget();
  last_ = t;
  TraceEvent& e = ring_[next_];
  e.time = t;
  e.text = line;
  // The ring wraps here: once it is full, a new line overwrites the oldest and count_ stays at
  // kStateEvents.
  next_ = (next_ + 1) % kStateEvents;
  count_ = std::min(count_ + 1, kStateEvents);
  if (line == "cue") {
    cueAt_ = t;
  } else if (line == "beat") {
    beatAt_ = t;
  } else if (line == "song end") {
    songEndAt_ = t;
  } else if (line.compare(0, kExitMark.size(), kExitMark) == 0) {
    // "exit status 3" gives 3. From here on the status is not negative, which GatherState reads as
    // ended.
    exitStatus_ = std::atoi(line.c_str() + kExitMark.size());
  } else if (std::string name = SceneMarked(line); !name.empty()) {
    scene_ = std::move(name);
    sceneStart_ = t;
  }
}

// Reads the machine between two steps and may fill the same `s` repeatedly, so what is not
// overwritten must be bounded by a count or reset by its helper.
void GatherState(pc::Machine& m, const StateWatch& watch, MachineState& s) {
  s.time = m.Now();
  s.frame = m.vga.LastFrame().number;
  s.scene = watch.Scene();
  s.sceneStart = watch.SceneStart();
  s.ended = watch.ExitStatus() >= 0;
  // The -1 of a running show is not passed on; `ended` has to be asked before this 0 means
  // anything.
  s.exitStatus = std::max(watch.ExitStatus(), 0);

  // The adapter as it scans now (at a frame's end, that frame).
  const pc::VideoFrame f = m.vga.Snapshot();
  MachineState::Video& v = s.video;
  v.mode = m.vga.BiosMode();
  v.text = f.text;
  v.width = f.width;
  v.height = f.height;
  v.refreshHz = f.refreshHz;
  v.mapMask = m.vga.Seq(pc::Vga::kMapMask);
  // The adapter keeps the address in two byte registers: 12 and 34 (hex) make 1234.
  v.startAddress = static_cast<uint16_t>((m.vga.Crtc(pc::Vga::kStartAddressHigh) << 8) |
                                         m.vga.Crtc(pc::Vga::kStartAddressLow));
  std::memcpy(v.dac.data(), m.vga.Dac(), v.dac.size());

  MachineState::Timer& timer = s.timer;
  const pc::FarPtr handler = m.cpu.Vector(kTimerVector);
  timer.divisor = m.pit.Divisor();
  timer.rateHz = static_cast<double>(pc::Pit::kInputHz) / timer.divisor;
  // A handler in the BIOS segment is the system's own, so no tune drives the timer; GatherTune
  // relies on this.
  timer.systems = handler.seg == pc::kBiosSeg;
  if (const std::string* name = m.cpu.FindRoutineName(handler)) timer.handler = *name;
  else timer.handler = m.cpu.RoutineName(handler);

  GatherTune(m, watch, s);
  GatherCard(m, s);
  GatherXms(m, s);
  GatherDos(m, s);

  // Texts are assigned into entries that exist already; those from eventCount on may be left from
  // an earlier call.
  s.eventCount = watch.EventCount();
  for (size_t i = 0; i < s.eventCount; ++i) {
    s.events[i].time = watch.Event(i).time;
    s.events[i].text = watch.Event(i).text;
  }
}

// A cell of sample 18, effect 12 and parameter 64 ends in "18 C40". The masks keep the effect to
// one hex digit and the parameter to two, so the columns line up.
std::string CellText(const MachineState::Cell& c) {
  std::string note = c.period == 0 ? "---" : c.note < 0 ? "???" : media::NoteName(c.note);
  char b[32];
  std::snprintf(b, sizeof b, "%s %02d %X%02X", note.c_str(), c.sample, c.effect & 15, c.param & 255);
  return b;
}

// Returns the channels filled in a row, or 0 with `rows` untouched. Rows always lie 8 cells apart,
// whatever the tune's channel count: row 2, channel 3 is at index 1 × 8 + 2 = 10. Cells past the
// returned count are not written.
int GatherPattern(pc::Machine& m, int position, PatternRows& rows) {
  int pattern = -1;
  const uint8_t* cells = PatternCells(m, position, pattern);
  // Asks for the pattern's number, not its cells: a pattern the file lacks still plays, as 64
  // empty rows.
  if (pattern < 0) return 0;
  const int channels = TuneChannels();
  for (int r = 0; r < 64; ++r) {
    const uint8_t* row = RowCells(cells, r + 1);
    for (int c = 0; c < channels; ++c)
      DecodeCell(row != nullptr ? row + 4 * c : kEmptyCell, rows[static_cast<size_t>(r * 8 + c)]);
  }
  return channels;
}

// Works from the copy alone. A value that does not apply is written as null and its key stays, so
// a reader finds the same top-level keys in each state.
std::string StateJson(const MachineState& s) {
  Json j;
  j["time"] = Seconds(s.time);
  j["frame"] = s.frame;
  j["scene"] = s.scene.empty() ? Json() : Text(s.scene);
  j["scene_start"] = s.scene.empty() ? Json() : Json(Seconds(s.sceneStart));
  j["ended"] = s.ended;
  j["exit_status"] = s.ended ? Json(s.exitStatus) : Json();

  const MachineState::Video& v = s.video;
  Json dac = Json::array();
  for (size_t e = 0; e < 256; ++e) dac.push_back(Json::array({v.dac[3 * e], v.dac[3 * e + 1], v.dac[3 * e + 2]}));
  j["video"] = Json{{"mode", v.mode},
                    {"text", v.text},
                    {"width", v.width},
                    {"height", v.height},
                    {"refresh_hz", Rounded(v.refreshHz, 0.001)},
                    {"map_mask", v.mapMask},
                    {"start_address", v.startAddress},
                    {"dac", std::move(dac)}};

  j["timer"] = Json{{"divisor", s.timer.divisor},
                    {"rate_hz", Rounded(s.timer.rateHz, 0.001)},
                    {"handler", s.timer.handler},
                    {"system_handler", s.timer.systems}};

  const MachineState::Tune& t = s.tune;
  Json cells = Json::array();
  // Channels are numbered from 1 here, while the array counts from 0.
  for (int c = 0; c < t.cellCount; ++c) cells.push_back(CellJson(c + 1, t.cells[static_cast<size_t>(c)]));
  j["tune"] = Json{{"loaded", t.loaded},
                   {"file", t.file.empty() ? Json() : Text(t.file)},
                   {"channels", t.channels},
                   {"song_length", t.songLength},
                   {"position", t.position},
                   {"pattern", t.pattern < 0 ? Json() : Json(t.pattern)},
                   {"row", t.row},
                   {"tick", t.tick},
                   {"speed", t.speed},
                   {"tempo", t.tempo == 0 ? Json() : Json(t.tempo)},
                   {"cells", std::move(cells)},
                   {"flags", Json{{"cue", FlagJson(t.cue)},
                                  {"beat", FlagJson(t.beat)},
                                  {"song_end", FlagJson(t.songEnd)}}}};

  const MachineState::Card& c = s.card;
  if (!c.present) {
    j["card"] = Json();
  } else {
    Json voices = Json::array();
    for (size_t n = 0; n < c.voices.size(); ++n) {
      const MachineState::Voice& vo = c.voices[n];
      voices.push_back(Json{{"voice", n},
                            {"playing", vo.playing},
                            {"looping", vo.looping},
                            {"sample", vo.sample == 0 ? Json() : Json(vo.sample)},
                            {"sample_address", vo.sample == 0 ? Json() : Json(vo.sampleAddress)},
                            {"loop_start", vo.loopStart},
                            {"loop_end", vo.loopEnd},
                            {"position", vo.position},
                            {"frequency", vo.frequency},
                            {"volume", vo.volume},
                            {"pan", vo.pan},
                            {"ramp", Json{{"running", vo.rampRunning},
                                          {"decreasing", vo.rampDecreasing},
                                          {"rate", vo.rampRate},
                                          {"start", vo.rampStart},
                                          {"end", vo.rampEnd}}}});
    }
    j["card"] = Json{{"active_voices", c.activeVoices}, {"mix_rate", c.mixRate}, {"voices", std::move(voices)}};
  }

  const MachineState::Xms& x = s.xms;
  if (!x.driver) {
    j["xms"] = Json();
  } else {
    const pc::XmsDriver::MoveRecord& mv = x.lastMove;
    Json move;
    // Before the first move there is nothing to report, and `move` stays null.
    if (mv.count > 0)
      move = Json{{"time", Seconds(mv.time)},
                  {"bytes", mv.length},
                  {"from", MoveSide(mv.sourceHandle, mv.sourceOffset)},
                  {"to", MoveSide(mv.destHandle, mv.destOffset)},
                  {"error", mv.error == 0 ? Json() : Json(Hex(mv.error, 2) + "h")},
                  {"moves", mv.count}};
    j["xms"] = Json{{"handle", x.handle == 0 ? Json() : Json(x.handle)},
                    {"block_kb", x.blockKb},
                    {"free_kb", x.freeKb},
                    {"last_move", std::move(move)}};
  }

  const MachineState::Dos& d = s.dos;
  Json files = Json::array();
  for (size_t i = 0; i < d.fileCount; ++i) files.push_back(Text(d.files[i]));
  j["dos"] = Json{{"heap_bytes", d.heapBytes},
                  {"heap_used", d.heapUsed},
                  {"heap_largest_free", d.heapLargestFree},
                  {"files_open", std::move(files)}};

  Json events = Json::array();
  for (size_t i = 0; i < s.eventCount; ++i)
    events.push_back(Json{{"time", Seconds(s.events[i].time)}, {"event", Text(s.events[i].text)}});
  j["events"] = std::move(events);
  return j.dump();
}

std::string StateJson(pc::Machine& m, const StateWatch& watch) {
  MachineState s;
  GatherState(m, watch, s);
  return StateJson(s);
}

// With no machine playing the answer is the JSON value null, which still parses.
std::string StateJson(const Player& player, const StateWatch& watch) {
  pc::Machine* m = player.Playing();
  return m != nullptr ? StateJson(*m, watch) : "null";
}

// Returns 0 with `json` filled, or a status other than 0 with the reason in `error`.
int StateAt(const pc::MachineSettings& settings, std::shared_ptr<pc::DataSource> files, pc::Time at,
            std::string& json, std::string& error) {
  // Must start empty, since whether it was filled decides the result below.
  json.clear();
  // Declared before the outputs, so it is destroyed after them: the StateTaker holds references to
  // it.
  pc::Machine m(settings, std::move(files));
  Fanout outputs(at, false);
  StateWatch& watch = outputs.Add(std::make_unique<StateWatch>());
  outputs.Add(std::make_unique<StateTaker>(m, watch, at, json));
  m.SetOutputs(&outputs);
  outputs.Restart(m, at, true);
  // Nothing is listened to: the card moves its voices without mixing them.
  if (m.gus) m.gus->SkipMixingBefore(INT64_MAX);
  std::string message;
  int status = PlayShow(m, [&] { outputs.End(m); }, &message);
  // A state taken is a success, whatever status the show itself ended with.
  if (!json.empty()) return 0;
  error = message.empty() ? "the show stopped before its state was taken" : message;
  // A show that ended with 0 but left no state still has to report a failure, hence 70 in its
  // place.
  return status != 0 ? status : 70;
}

}  // namespace host
