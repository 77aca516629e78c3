// The machine's state at a show time, as someone studying the show wants to
// see it: the adapter, the timer, the tune and its row, the card's voices,
// extended memory, DOS, and the last events of the trace. Gathered from the
// devices and the show's published globals by reading alone, so that looking
// never changes what the show does; `--state-at`, the control socket and the
// inspector all use it.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "host/Outputs.h"
#include "host/Player.h"
#include "pc/DataSource.h"
#include "pc/Machine.h"

namespace host {

// How many of the trace's last events the state holds.
constexpr size_t kStateEvents = 20;

struct TraceEvent {
  pc::Time time = 0;
  std::string text;
};

// What the state shows that the machine does not keep: the last events of
// its trace, the scene playing, when the music last raised each flag, and
// how the program ended. A sink of the machine's fan-out, which also hears
// the trace of a quiet replay; a trace that goes back in time comes from a
// new machine (a replay from power-on), and the watch follows it afresh.
class StateWatch final : public Sink {
 public:
  bool Tracing() const override { return true; }
  bool TracingReplays() const override { return true; }
  void Trace(pc::Time t, const std::string& line) override;

  // The events kept, oldest first: 0 .. EventCount() - 1.
  size_t EventCount() const { return count_; }
  const TraceEvent& Event(size_t i) const { return ring_[(next_ + kStateEvents - count_ + i) % kStateEvents]; }
  const std::string& Scene() const { return scene_; }  // empty before the first
  pc::Time SceneStart() const { return sceneStart_; }
  // When the flags were raised last; -1 for not yet.
  pc::Time CueAt() const { return cueAt_; }
  pc::Time BeatAt() const { return beatAt_; }
  pc::Time SongEndAt() const { return songEndAt_; }
  // The program's exit status once it has ended, else -1.
  int ExitStatus() const { return exitStatus_; }

 private:
  void Forget();

  std::array<TraceEvent, kStateEvents> ring_;
  size_t next_ = 0, count_ = 0;
  pc::Time last_ = 0;
  std::string scene_;
  pc::Time sceneStart_ = 0;
  pc::Time cueAt_ = -1, beatAt_ = -1, songEndAt_ = -1;
  int exitStatus_ = -1;
};

// The state itself. Its buffers are kept from one gathering to the next, so
// that gathering it every frame allocates nothing once they have grown.
struct MachineState {
  pc::Time time = 0;
  uint64_t frame = 0;  // the adapter's frames since power-on
  std::string scene;   // empty before the first
  pc::Time sceneStart = 0;
  bool ended = false;  // the program has ended, with `exitStatus`
  int exitStatus = 0;

  struct Video {
    uint8_t mode = 0;  // as the BIOS last set it
    bool text = false;
    int width = 0, height = 0;
    double refreshHz = 0;
    uint8_t mapMask = 0;
    uint16_t startAddress = 0;
    std::array<uint8_t, 768> dac{};  // 256 entries of red, green, blue, 6-bit levels
  } video;

  struct Timer {
    uint32_t divisor = 0;  // of the period running, 1..65536
    double rateHz = 0;
    std::string handler;   // the routine in the timer's vector
    bool systems = false;  // the BIOS's own
  } timer;

  // A cell of the row being played: period 0 for no note, note -1 for a
  // period that is no note of the table, sample 0 for none.
  struct Cell {
    int period = 0, note = -1, sample = 0, effect = 0, param = 0;
  };
  struct Flag {
    bool set = false;
    pc::Time raisedAt = -1;  // -1: not yet
  };
  struct Tune {
    bool loaded = false;
    std::string file;  // the file the last load read
    int channels = 0, songLength = 0;
    int position = -1;  // order position, -1 before the first row
    int pattern = -1;   // the pattern at that position
    int row = 0;        // 1..64, 0 before the first
    int tick = 0, speed = 0;
    int tempo = 0;      // beats a minute the timer's rate plays at; 0 at the system's rate
    int cellCount = 0;  // the row's cells, one a channel; none before the first row
    std::array<Cell, 8> cells{};
    Flag cue, beat, songEnd;
  } tune;

  struct Voice {
    bool playing = false, looping = false;
    int sample = 0;  // the tune's sample number on the voice's channel; 0 for none
    uint32_t sampleAddress = 0;  // where the channel's note started, when it has a sample
    uint32_t loopStart = 0, loopEnd = 0, position = 0;  // card memory, whole bytes
    uint16_t frequency = 0;  // the step per output sample in 1/1024 bytes
    uint16_t volume = 0;     // the 12-bit logarithmic level
    uint8_t pan = 0;         // 0 left .. 15 right
    bool rampRunning = false, rampDecreasing = false;
    uint8_t rampRate = 0, rampStart = 0, rampEnd = 0;
  };
  struct Card {
    bool present = false;
    int activeVoices = 0, mixRate = 0;
    std::array<Voice, pc::Gus::kVoices> voices{};
  } card;

  struct Xms {
    bool driver = false;
    uint16_t handle = 0;    // the show's block, 0 for none
    uint32_t blockKb = 0;
    uint32_t freeKb = 0;
    pc::XmsDriver::MoveRecord lastMove;
  } xms;

  struct Dos {
    uint32_t heapBytes = 0, heapUsed = 0, heapLargestFree = 0;
    size_t fileCount = 0;
    std::vector<std::string> files;  // the first fileCount: names of the files open
  } dos;

  size_t eventCount = 0;
  std::array<TraceEvent, kStateEvents> events;  // the first eventCount, oldest first
};

// Fills `s` with the state of `m` now (between two of its steps: at a frame,
// the card is mixed up to it), reading the devices, the show's globals and
// `watch` alone.
void GatherState(pc::Machine& m, const StateWatch& watch, MachineState& s);

// The state as one JSON document on one line; the fields are listed in
// docs/STATE.md.
std::string StateJson(const MachineState& s);
// Both in one: the document of `m`'s state now.
std::string StateJson(pc::Machine& m, const StateWatch& watch);
// The document of the state of the machine `player` plays now; "null"
// between two machines.
std::string StateJson(const Player& player, const StateWatch& watch);

// A cell as a tracker shows it: "C-2 03 C40"; "---" without a note, "???"
// for a period that is none.
std::string CellText(const MachineState::Cell& c);

// The 64 rows of a pattern, 8 cells a row (the first `channels` used).
using PatternRows = std::array<MachineState::Cell, 64 * 8>;
// The rows of the pattern at order `position` of the tune loaded in `m`, as
// the sequencer reads them (a pattern the file does not hold plays empty
// cells); returns the channels filled, 0 without a tune or a position.
int GatherPattern(pc::Machine& m, int position, PatternRows& rows);

// Plays the show quietly (nothing mixed or scanned out) on a machine of its
// own to the first frame at or after `at` and writes its state into `json`;
// at or after the show's end, the state the program left. Returns 0, or the
// status of a show that failed on its way (70 for a fault), with `error`.
int StateAt(const pc::MachineSettings& settings, std::shared_ptr<pc::DataSource> files, pc::Time at,
            std::string& json, std::string& error);

}  // namespace host
