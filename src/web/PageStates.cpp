/*
 * Records the machine's state frame by frame in a ring of 64 slots and writes a chosen frame back
 * out as JSON. Pattern rows and DAC levels carry version numbers that rise when the content
 * changes, so a caller naming the version it holds is not sent the same data again. Take fills the
 * ring; Document and DacDocument look a frame up through Find and build their text in one shared
 * string, so a call to either overwrites what the other returned.
 */
#include "web/PageStates.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "media/Cp437.h"

namespace web {

namespace {

// The document is written by hand, its numbers without printf: it is asked
// for at every frame the panel shows, and a tree of nlohmann-json's, or
// printf, for the DAC's 768 levels alone cost more than the rest of the
// page's work on it.
class Writer {
 public:
  // Clears the caller's string but goes on using it, so one buffer serves call after call.
  explicit Writer(std::string& out) : out_(out) { out_.clear(); }

  // Puts no comma and leaves first_ alone, so it suits a whole document such as null, not a value
  // inside one.
  Writer& Raw(const char* s) {
    out_ += s;
    return *this;
  }
  // The name is not escaped, so it must be plain text. Setting first_ again keeps the value that
  // follows from getting a comma after the colon.
  Writer& Key(const char* name) {
    Separate();
    out_ += '"';
    out_ += name;
    out_ += "\":";
    first_ = true;
    return *this;
  }
  Writer& Int(int64_t v) {
    Separate();
    // The longest 64-bit value, with its sign, takes 20 characters. to_chars writes no terminating
    // zero, hence the append up to its end pointer.
    char b[24];
    out_.append(b, std::to_chars(b, b + sizeof b, v).ptr);
    return *this;
  }
  Writer& Bool(bool v) {
    Separate();
    out_ += v ? "true" : "false";
    return *this;
  }
  Writer& Null() {
    Separate();
    out_ += "null";
    return *this;
  }
  Writer& Fixed(double v, int decimals) {
    Separate();
    char b[40];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    out_ += b;
    return *this;
  }
  // Seconds of show time to the microsecond, as the trace writes them.
  Writer& Seconds(pc::Time t) { return Fixed(std::round(static_cast<double>(t) / 1e6) / 1e6, 6); }
  // A text of the show's, in code page 437.
  Writer& Text(const std::string& s) {
    // Quotes, backslashes and control characters are escaped after the conversion to UTF-8. The
    // unsigned cast in the test matters: where char is signed, bytes from 0x80 up would otherwise
    // count as below 0x20.
    Separate();
    out_ += '"';
    for (char c : media::Cp437ToUtf8(s)) {
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += c;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        char b[8];
        std::snprintf(b, sizeof b, "\\u%04x", static_cast<unsigned>(c));
        out_ += b;
      } else {
        out_ += c;
      }
    }
    out_ += '"';
    return *this;
  }
  Writer& Open(char bracket) {
    Separate();
    out_ += bracket;
    first_ = true;
    return *this;
  }
  // The closed bracket is itself a value of the level around it, so first_ becomes false even
  // after an empty list. That is why one flag does for any nesting.
  Writer& Close(char bracket) {
    out_ += bracket;
    first_ = false;
    return *this;
  }

 private:
  // Called before a key or value: no comma at the start, after an opening bracket or after a key.
  // For {"a":1,"b":[2,3]} it adds one before "b" and one before 3.
  void Separate() {
    if (!first_) out_ += ',';
    first_ = false;
  }

  std::string& out_;
  bool first_ = true;
};

}  // namespace

// Gives the version of the rows being played, or 0 without a tune or pattern. Only the newest of
// the four slots is compared, so a return to an earlier pattern gathers it again under a new
// version.
int PageStates::RowsOf(pc::Machine& m, const host::MachineState& s) {
  const host::MachineState::Tune& t = s.tune;
  if (!t.loaded || t.pattern < 0) return 0;
  // The slot before nextRows_, wrapping round: with nextRows_ at 0 it is slot 3.
  const Rows& newest = rows_[(nextRows_ + rows_.size() - 1) % rows_.size()];
  if (newest.version != 0 && newest.pattern == t.pattern && newest.file == t.file) return newest.version;
  Rows& r = rows_[nextRows_];
  nextRows_ = (nextRows_ + 1) % rows_.size();
  r.version = ++version_;
  r.file = t.file;
  r.pattern = t.pattern;
  r.channels = host::GatherPattern(m, t.position, r.cells);
  return r.version;
}

// Frames must come in rising order between calls of Clear, since Find stops at the first one that
// reaches the number asked for. The state is gathered before RowsOf, which reads the tune from it.
void PageStates::Take(pc::Machine& m, const host::StateWatch& watch, uint64_t frame) {
  Entry& e = entries_[next_];
  next_ = (next_ + 1) % kFrames;
  count_ = std::min(count_ + 1, kFrames);
  e.frame = frame;
  host::GatherState(m, watch, e.state);
  e.rows = RowsOf(m, e.state);
  // The test for 0 gives the first frame version 1 even if its levels equal the zeros dac_ starts
  // with.
  if (dacVersion_ == 0 || e.state.video.dac != dac_) {
    dac_ = e.state.video.dac;
    ++dacVersion_;
  }
  e.dac = dacVersion_;
}

// Walks from the oldest kept frame to the newest. With 10, 11 and 13 kept, 12 finds 11, and 5
// finds 10, the oldest; the result is null only when nothing is kept.
const PageStates::Entry* PageStates::Find(uint64_t frame) const {
  const Entry* found = nullptr;
  for (size_t i = 0; i < count_; ++i) {
    const Entry& e = entries_[(next_ + kFrames - count_ + i) % kFrames];
    if (found == nullptr || e.frame <= frame) found = &e;  // the oldest, else the newest before
    if (e.frame >= frame) break;
  }
  return found;
}

const std::string& PageStates::DacDocument(uint64_t frame, int knownDac) {
  const Entry* e = Find(frame);
  Writer w(json_);
  // Versions are compared, not frames, so a different frame with the same levels also gives null.
  if (e == nullptr || e->dac == knownDac) {
    w.Raw("null");
    return json_;
  }
  w.Open('{').Key("dac_version").Int(e->dac).Key("dac").Open('[');
  for (uint8_t level : e->state.video.dac) w.Int(level);
  w.Close(']').Close('}');
  return json_;
}

// The version of the rows is written even when the rows themselves are left out, so the reader can
// tell which ones belong to the frame.
const std::string& PageStates::Document(uint64_t frame, int knownRows) {
  const Entry* e = Find(frame);
  Writer w(json_);
  if (e == nullptr) {
    w.Raw("null");
    return json_;
  }
  const host::MachineState& s = e->state;
  w.Open('{');
  w.Key("frame").Int(static_cast<int64_t>(e->frame)).Key("time").Seconds(s.time);
  w.Key("scene");
  if (s.scene.empty()) w.Null();
  else w.Text(s.scene);
  w.Key("ended").Bool(s.ended);

  const host::MachineState::Video& v = s.video;
  w.Key("video").Open('{').Key("mode").Int(v.mode).Key("text").Bool(v.text);
  w.Key("width").Int(v.width).Key("height").Int(v.height).Key("refresh_hz").Fixed(v.refreshHz, 3);
  w.Key("map_mask").Int(v.mapMask).Key("start_address").Int(v.startAddress).Close('}');

  const host::MachineState::Timer& timer = s.timer;
  w.Key("timer").Open('{').Key("divisor").Int(timer.divisor).Key("rate_hz").Fixed(timer.rateHz, 3);
  w.Key("handler").Text(timer.handler).Key("system_handler").Bool(timer.systems).Close('}');

  const host::MachineState::Tune& t = s.tune;
  w.Key("tune").Open('{').Key("loaded").Bool(t.loaded).Key("file");
  if (t.file.empty()) w.Null();
  else w.Text(t.file);
  w.Key("channels").Int(t.channels).Key("song_length").Int(t.songLength).Key("position").Int(t.position);
  w.Key("pattern").Int(t.pattern).Key("row").Int(t.row).Key("tick").Int(t.tick).Key("speed").Int(t.speed);
  w.Key("tempo").Int(t.tempo).Key("cells").Open('[');
  for (int c = 0; c < t.cellCount; ++c) w.Text(host::CellText(t.cells[static_cast<size_t>(c)]));
  w.Close(']').Key("flags").Open('{').Key("cue").Bool(t.cue.set).Key("beat").Bool(t.beat.set);
  w.Key("song_end").Bool(t.songEnd.set).Close('}').Key("rows").Int(e->rows).Close('}');

  // A voice: whether it plays, its sample, volume, pan and step.
  const host::MachineState::Card& c = s.card;
  w.Key("card");
  if (!c.present) {
    w.Null();
  } else {
    w.Open('{').Key("active_voices").Int(c.activeVoices).Key("mix_rate").Int(c.mixRate);
    w.Key("voices").Open('[');
    for (const host::MachineState::Voice& vo : c.voices)
      w.Open('[').Bool(vo.playing).Int(vo.sample).Int(vo.volume).Int(vo.pan).Int(vo.frequency).Close(']');
    w.Close(']').Close('}');
  }

  const host::MachineState::Xms& x = s.xms;
  w.Key("xms");
  if (!x.driver) w.Null();
  else
    w.Open('{').Key("handle").Int(x.handle).Key("block_kb").Int(x.blockKb).Key("free_kb").Int(x.freeKb)
        .Key("moves").Int(x.lastMove.count).Close('}');

  const host::MachineState::Dos& d = s.dos;
  w.Key("dos").Open('{').Key("heap_bytes").Int(d.heapBytes).Key("heap_used").Int(d.heapUsed);
  w.Key("heap_largest_free").Int(d.heapLargestFree).Key("files_open").Open('[');
  for (size_t i = 0; i < d.fileCount; ++i) w.Text(d.files[i]);
  w.Close(']').Close('}');

  w.Key("events").Open('[');
  for (size_t i = 0; i < s.eventCount; ++i) w.Open('[').Seconds(s.events[i].time).Text(s.events[i].text).Close(']');
  w.Close(']');

  // The pattern's rows, row by row, a cell a channel as the tracker shows it.
  if (e->rows != 0 && e->rows != knownRows) {
    for (const Rows& r : rows_) {
      if (r.version != e->rows) continue;
      w.Key("pattern").Open('{').Key("version").Int(r.version).Key("channels").Int(r.channels);
      w.Key("rows").Open('[');
      for (int row = 0; row < 64; ++row) {
        w.Open('[');
        // Cells lie eight to a row however many channels the tune has: row 2, channel 3 is cell
        // 19. So channels must not exceed 8.
        for (int ch = 0; ch < r.channels; ++ch) w.Text(host::CellText(r.cells[static_cast<size_t>(row * 8 + ch)]));
        w.Close(']');
      }
      w.Close(']').Close('}');
    }
  }
  w.Close('}');
  return json_;
}

}  // namespace web
