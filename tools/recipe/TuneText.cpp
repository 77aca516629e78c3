/*
 * Compiles a text tune into the bytes of a MOD file. BuildMod drives the work: ParseTuneText fills
 * a TuneText, the instrument files it names are read and merged, the instrument of each used slot
 * is rendered to a sample, and WriteMod lays everything out. Parsing runs in one pass, so channels
 * and sample slots must be declared before the rows that depend on them, while order names are
 * resolved at the end. A failing step returns false with its reason in `error`, and the steps
 * after it do not run.
 */
#include "TuneText.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "recipe/HostFile.h"
#include "recipe/SourceText.h"

namespace recipe {
namespace {

constexpr uint32_t kCardMemory = 1u << 20;
// WriteMod starts its count of card memory here, so the bytes below this address are treated as
// taken.
constexpr uint32_t kFirstCardAddress = 32;

// Carriage returns go too, so a line from a CRLF file gives the same text; a blank string becomes
// empty.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Accepts digits only, with no sign or spaces, so std::stoi cannot fail on the form of the text.
// Callers still limit the length to keep the number within an int.
bool IsDecimal(const std::string& t) {
  if (t.empty()) return false;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

struct TuneParser : SourcePlace {
  // A cell: [note] [sample] [effect], each optional but in this order.
  bool Cell(const std::string& text, const TuneText& tune, TuneCell& cell) {
    int field = 0;  // 0 note, 1 sample, 2 effect, 3 done
    for (const auto& t : SplitWords(text)) {
      // Three dots skip whichever field is next, so "... .. ..." is an empty cell and "... ...
      // C20" reaches the effect as well.
      if (t == "...") {
        if (field > 2) return Fail("'" + text + "' has too many fields");
        ++field;
        continue;
      }
      // The second character tells a note from an effect of the same length: "C-2" is a note,
      // while "C20" falls through to the effect branch even as the first word of a cell. "---"
      // leaves the period at 0, just as "..." does.
      if (field == 0 && t.size() == 3 && (t == "---" || t[1] == '-' || t[1] == '#')) {
        if (t != "---") {
          int note = ParseNoteName(t);
          if (note < 0) return Fail("'" + t + "' is not a note (C-0 .. B-4)");
          cell.period = static_cast<uint16_t>(NotePeriod(note));
        }
        field = 1;
      } else if (field <= 1 && (t.size() == 2 && (IsDecimal(t) || t == ".."))) {
        // The slot must have been defined on an earlier line, because slots are filled as the
        // lines are read. "00" is accepted and means no sample, like "..".
        if (t != "..") {
          int s = std::stoi(t);
          if (s > 31) return Fail("sample " + t + " is out of range (01..31)");
          if (s > 0 && tune.slots[s].instrument.empty()) return Fail("sample " + t + " is not defined");
          cell.sample = static_cast<uint8_t>(s);
        }
        field = 2;
      } else if (field <= 2 && t.size() == 3) {
        // The first digit is the effect and the other two its parameter: "C20" gives effect 12 and
        // parameter 2 * 16 + 0 = 32.
        int e = HexDigit(t[0]), h = HexDigit(t[1]), l = HexDigit(t[2]);
        if (e < 0 || h < 0 || l < 0) return Fail("'" + t + "' is not an effect (three hex digits)");
        cell.effect = static_cast<uint8_t>(e);
        cell.param = static_cast<uint8_t>(h * 16 + l);
        field = 3;
      } else {
        return Fail("'" + t + "' is not a note, sample or effect here");
      }
    }
    return true;
  }
};

// Stores the high byte first, the word order of a MOD file. Bits above the 16th are dropped, so
// callers pass values that fit.
void PutWord(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}

}  // namespace

bool ParseTuneText(const std::string& text, const std::string& name, TuneText& out, std::string& error) {
  TuneParser p{{name, error}};
  // Order entries wait here with their line numbers, so an order may name patterns defined further
  // down and an unknown name is still reported where it stands.
  std::vector<std::pair<std::string, int>> orderNames;
  TunePattern* pattern = nullptr;
  int lastRow = -1;
  for (const SourceLine& l : SplitSource(text, name)) {
    p.line = l.number;
    const std::string& lineText = l.text;
    const std::vector<std::string>& tok = l.tokens;
    const std::string& key = tok[0];
    if (IsDecimal(key)) {
      if (pattern == nullptr) return p.Fail("a row outside a pattern");
      // A number of more than three digits is replaced by 999, which fails the range check below;
      // converting it could overflow an int.
      int row = std::stoi(key.size() > 3 ? "999" : key);
      if (row >= kPatternRows) return p.Fail("row " + key + " is out of range (0..63)");
      // Rows must ascend within a pattern but may leave gaps; the rows left out keep the empty
      // cells they were created with.
      if (row <= lastRow) return p.Fail("row " + key + " comes after row " + std::to_string(lastRow));
      lastRow = row;
      std::string rest = lineText.substr(lineText.find(key) + key.size());
      std::vector<std::string> cells;
      size_t start = 0;
      // Splits at each bar and keeps empty pieces, since a cell's position is its channel: "C-2 01
      // | | C20" gives three cells, the second empty. A row may have fewer cells than channels,
      // and the rest stay empty.
      while (true) {
        size_t bar = rest.find('|', start);
        cells.push_back(rest.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
      if (static_cast<int>(cells.size()) > out.channels) {
        return p.Fail("row " + key + " has " + std::to_string(cells.size()) + " cells for " +
                      std::to_string(out.channels) + " channels");
      }
      for (size_t c = 0; c < cells.size(); ++c) {
        // Cells lie row by row: with 4 channels, row 2 and cell 1 give index 2 * 4 + 1 = 9.
        TuneCell& cell = pattern->cells[static_cast<size_t>(row * out.channels) + c];
        if (!p.Cell(cells[c], out, cell)) return false;
      }
      continue;
    }
    if (key == "title") {
      // Taken from the raw line rather than the tokens, so spaces inside the title survive. Quotes
      // are removed only as a pair, and the limit of 20 is checked after that, as it is the size
      // of the title field in the MOD header.
      std::string t = Trim(lineText.substr(lineText.find("title") + 5));
      if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
      if (t.size() > 20) return p.Fail("the title has more than 20 characters");
      out.title = t;
    } else if (key == "channels") {
      if (tok.size() != 2 || (tok[1] != "4" && tok[1] != "8")) return p.Fail("channels is 4 or 8");
      // Pattern cells are allocated and indexed by the channel count, so it must not change once a
      // pattern exists.
      if (!out.patterns.empty()) return p.Fail("channels comes before the first pattern");
      out.channels = tok[1] == "4" ? 4 : 8;
    } else if (key == "instruments") {
      if (tok.size() < 2) return p.Fail("'instruments' names one or more files");
      for (size_t i = 1; i < tok.size(); ++i) {
        const std::string& f = tok[i];
        if (f.find('/') != std::string::npos || f.find('\\') != std::string::npos || f == "." || f == "..") {
          return p.Fail("instrument file '" + f + "' must be a plain name in the tune's folder");
        }
        out.instrumentFiles.push_back(f);
        // Runs parallel to `instrumentFiles`, so BuildMod can point at the line that named an
        // unreadable file.
        out.instrumentLines.push_back(p.line);
      }
    } else if (key == "sample") {
      if (tok.size() != 3 && tok.size() != 5) return p.Fail("'sample' takes SLOT INSTRUMENT [volume V]");
      // The length is checked before std::stoi, so the conversion cannot overflow.
      if (!IsDecimal(tok[1]) || tok[1].size() > 2) return p.Fail("sample slot '" + tok[1] + "' is not 1..31");
      int slot = std::stoi(tok[1]);
      if (slot < 1 || slot > 31) return p.Fail("sample slot '" + tok[1] + "' is not 1..31");
      if (!out.slots[slot].instrument.empty()) return p.Fail("sample " + tok[1] + " is defined twice");
      TuneSlot s;
      s.instrument = tok[2];
      s.line = p.line;
      if (tok.size() == 5) {
        if (tok[3] != "volume" || !IsDecimal(tok[4]) || tok[4].size() > 2 || std::stoi(tok[4]) > 64) {
          return p.Fail("sample volume is 0..64");
        }
        s.volume = std::stoi(tok[4]);
      }
      out.slots[slot] = s;
    } else if (key == "order") {
      // Several order lines add up to one list, and a pattern may be named more than once.
      for (size_t i = 1; i < tok.size(); ++i) orderNames.emplace_back(tok[i], p.line);
    } else if (key == "pattern") {
      if (tok.size() != 2) return p.Fail("'pattern' takes a name");
      for (const auto& other : out.patterns) {
        if (other.name == tok[1]) return p.Fail("pattern '" + tok[1] + "' is defined twice");
      }
      out.patterns.emplace_back();
      // Adding a pattern can move the vector's elements, so the pointer is taken afresh after each
      // one.
      pattern = &out.patterns.back();
      pattern->name = tok[1];
      pattern->line = p.line;
      pattern->cells.assign(static_cast<size_t>(kPatternRows * out.channels), TuneCell{});
      lastRow = -1;
    } else {
      return p.Fail("unknown line '" + key + "'");
    }
  }
  // What the whole tune lacks is reported at its last line.
  p.line = static_cast<int>(std::count(text.begin(), text.end(), '\n')) +
           (!text.empty() && text.back() != '\n' ? 1 : 0);
  if (out.patterns.empty()) {
    p.line = 0;
    return p.Fail("the tune has no pattern");
  }
  if (out.patterns.size() > 127) return p.Fail("more than 127 patterns");
  if (orderNames.empty()) return p.Fail("the tune has no order");
  if (orderNames.size() > 128) return p.Fail("more than 128 order positions");
  // Turns names into indexes in order of definition, which are the pattern numbers WriteMod
  // stores. Names are unique by now, so at most one pattern matches.
  for (const auto& [n, at] : orderNames) {
    int found = -1;
    for (size_t i = 0; i < out.patterns.size(); ++i) {
      if (out.patterns[i].name == n) found = static_cast<int>(i);
    }
    if (found < 0) {
      p.line = at;
      return p.Fail("pattern '" + n + "' in the order is not defined");
    }
    out.order.push_back(found);
  }
  return true;
}

// Checks the limits first and touches `out` only when they hold, so a refused tune leaves the
// buffer as it was.
bool WriteMod(const TuneText& tune, const std::array<RenderedSample, 32>& samples,
              std::vector<uint8_t>& out, std::string& error) {
  if (tune.order.empty() || tune.order.size() > 128 || tune.patterns.empty() || tune.patterns.size() > 127) {
    error = "a tune needs 1..128 order positions and 1..127 patterns";
    return false;
  }
  const size_t patternBytes = static_cast<size_t>(kPatternRows) * 4 * static_cast<size_t>(tune.channels);
  uint32_t card = kFirstCardAddress;
  size_t sampleBytes = 0;
  for (int s = 1; s <= 31; ++s) {
    const RenderedSample& r = samples[s];
    if (r.data.empty()) continue;
    if (r.data.size() % 2 != 0 || r.data.size() > 65534 || r.data.size() <= 10) {
      error = "sample " + std::to_string(s) + " has " + std::to_string(r.data.size()) +
              " bytes; the player takes an even 12..65,534";
      return false;
    }
    // Start and length are in bytes here but in words in the file, hence the test for even
    // numbers. A length of 0 means no loop.
    if (r.loopLength > 0 && (r.loopLength < 10 || r.loopStart % 2 != 0 || r.loopLength % 2 != 0 ||
                             r.loopStart + r.loopLength > r.data.size())) {
      error = "sample " + std::to_string(s) + " has a loop the player cannot repeat";
      return false;
    }
    // Moves to the next multiple of 16, adding a full 16 if already on one. From 32 the first
    // sample starts at 48; with 100 bytes it ends at 148, and the next starts at 160.
    card += 16 - card % 16;
    card += static_cast<uint32_t>(r.data.size());
    sampleBytes += r.data.size();
  }
  if (card > kCardMemory) {
    error = "the samples need " + std::to_string(card) + " bytes of card memory, more than its " +
            std::to_string(kCardMemory);
    return false;
  }

  // The fixed part: 20 title bytes, 31 headers of 30 bytes, two single bytes, 128 order entries
  // and the 4-byte signature make 1084. Zero filling also pads short names and unused order
  // entries.
  out.assign(1084, 0);
  for (size_t i = 0; i < tune.title.size() && i < 20; ++i) out[i] = static_cast<uint8_t>(tune.title[i]);
  for (int s = 1; s <= 31; ++s) {
    // Slot 1 has its header at 20 and slot 31 at 920, which ends at 950, where the song length
    // goes.
    const size_t h = 20 + static_cast<size_t>(s - 1) * 30;
    const TuneSlot& slot = tune.slots[s];
    const RenderedSample& r = samples[s];
    for (size_t i = 0; i < slot.instrument.size() && i < 22; ++i) {
      out[h + i] = static_cast<uint8_t>(slot.instrument[i]);
    }
    // Lengths count 16-bit words, so 1000 bytes are stored as 500; an unused slot gets 0.
    PutWord(out, h + 22, static_cast<uint32_t>(r.data.size() / 2));
    out[h + 24] = 0;
    out[h + 25] = static_cast<uint8_t>(slot.instrument.empty() ? 0 : slot.volume);
    if (r.loopLength > 0) {
      PutWord(out, h + 26, r.loopStart / 2);
      PutWord(out, h + 28, r.loopLength / 2);
    } else {
      PutWord(out, h + 28, 1);  // the usual "no loop"
    }
  }
  // This player plays the order entry at the song length too, so the byte is
  // one less than the number of positions.
  out[950] = static_cast<uint8_t>(tune.order.size() - 1);
  out[951] = 0;
  for (size_t i = 0; i < tune.order.size(); ++i) out[952 + i] = static_cast<uint8_t>(tune.order[i]);
  const char* sig = tune.channels == 8 ? "8CHN" : "M.K.";
  for (int i = 0; i < 4; ++i) out[1080 + i] = static_cast<uint8_t>(sig[i]);

  out.reserve(1084 + tune.patterns.size() * patternBytes + sampleBytes);
  for (const auto& pat : tune.patterns) {
    for (const auto& c : pat.cells) {
      // The sample number is split over two bytes around the 12-bit period. Sample 17, period 428
      // (0x1AC), effect 12 and parameter 32 become 11 AC 1C 20 in hex.
      out.push_back(static_cast<uint8_t>((c.sample & 0xF0) | ((c.period >> 8) & 0x0F)));
      out.push_back(static_cast<uint8_t>(c.period & 0xFF));
      out.push_back(static_cast<uint8_t>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
      out.push_back(c.param);
    }
  }
  // Samples follow in slot order with nothing between them, so a reader finds each one by adding
  // up the header lengths.
  for (int s = 1; s <= 31; ++s) {
    for (int8_t b : samples[s].data) out.push_back(static_cast<uint8_t>(b));
  }
  return true;
}

bool BuildMod(SourceFiles& sources, const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  std::string text;
  if (!sources.Read(path, text, error)) return false;
  TuneText tune;
  const std::string name = sources.Shown(path);
  if (!ParseTuneText(text, name, tune, error)) return false;
  // Keeps the trailing slash: "tunes/a.tune" gives "tunes/", and a bare file name gives an empty
  // prefix.
  const std::string folder = path.find('/') == std::string::npos ? "" : path.substr(0, path.rfind('/') + 1);
  std::map<std::string, InstrumentDef> defs;
  for (size_t i = 0; i < tune.instrumentFiles.size(); ++i) {
    const std::string& f = tune.instrumentFiles[i];
    std::string itext, why;
    // The reason goes into `why` first, so the error can name the tune's line that asked for the
    // file.
    if (!sources.Read(folder + f, itext, why)) {
      error = Placed(name, tune.instrumentLines[i], why);
      return false;
    }
    std::map<std::string, InstrumentDef> more;
    const std::string shown = sources.Shown(folder + f);
    if (!ParseInstruments(itext, shown, more, error)) return false;
    for (auto& [n, d] : more) {
      // The tune's files share one set of instrument names, so a name found in two of them is an
      // error and neither definition silently wins.
      if (defs.count(n)) {
        error = shown + ":" + std::to_string(d.line) + ": instrument '" + n + "' is defined twice";
        return false;
      }
      defs.emplace(n, std::move(d));
    }
  }
  std::array<RenderedSample, 32> samples{};
  // Only instruments named by a slot are rendered. Two slots with the same instrument each get
  // their own copy of its sample, which counts twice towards card memory.
  for (int s = 1; s <= 31; ++s) {
    const TuneSlot& slot = tune.slots[s];
    if (slot.instrument.empty()) continue;
    auto it = defs.find(slot.instrument);
    if (it == defs.end()) {
      error = name + ":" + std::to_string(slot.line) + ": instrument '" + slot.instrument + "' is not defined";
      return false;
    }
    if (!RenderInstrument(it->second, samples[s], error)) return false;
  }
  if (WriteMod(tune, samples, out, error)) return true;
  // WriteMod does not know the tune's name, so it is put in front of the reason here.
  error = name + ": " + error;
  return false;
}

bool BuildModFromFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  const std::filesystem::path host(path);
  // The tune's own directory becomes the source folder and BuildMod gets the bare file name, so
  // instrument files are looked up beside the tune.
  SourceFolder folder(host.parent_path().string());
  return BuildMod(folder, host.filename().string(), out, error);
}

}  // namespace recipe
