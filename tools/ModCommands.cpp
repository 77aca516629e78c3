// `tanzhaus-tool mod`: shows, renders and traces tunes with the show's own
// player on the modelled card; `mod build` makes tunes from text.
#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ModBuild.h"
#include "Tool.h"
#include "media/Resampler.h"
#include "media/Wav.h"
#include "music/Music.h"
#include "pc/Machine.h"
#include "pc/Program.h"
#include "recipe/TuneRunner.h"

namespace tool {

namespace {

using recipe::PlayerOutputs;
using recipe::ReadTuneFile;
using recipe::RenderTune;
using recipe::WithTune;
using recipe::WithTuneBytes;

// The upper bound of --seconds. The refusal text in RenderCommand and the help text spell the same
// number out, so all three change together.
constexpr double kLongestRender = 3600;
// The rate of a render as heard, the recordings' rate.
constexpr int kRenderRate = 48000;

// Takes `text` only if the whole of it is one number within lo..hi; "12x" and the empty string
// fail. `out` is left as it was on failure, so a caller's default survives. strtod also takes
// leading blanks, exponents and hexadecimal; a caller that wants less checks for itself, as
// TraceCommand does.
bool ParseNumber(const std::string& text, double lo, double hi, double& out) {
  // strtod sets errno on a range error but does not clear it, so an old value would make a good
  // number fail.
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // The range test is written as a negation so that "nan", for which both comparisons are false,
  // is refused too.
  if (errno != 0 || end == text.c_str() || *end != '\0' || !(v >= lo && v <= hi)) return false;
  out = v;
  return true;
}

// ---------------------------------------------------------------- info

std::string EffectName(uint8_t effect, uint8_t param) {
  static const char* const kNames[16] = {
      "arpeggio (not played)", "slide up", "slide down", "tone portamento", "vibrato",
      "volume and period slide", "vibrato and volume slide", "tremolo", "cue",
      "sample offset", "volume slide", "position jump", "set volume", "pattern break",
      "extended", "speed or tempo"};
  char code[8];
  // Effect E is told apart by the high half of its parameter: E with 93 hex gives "E9 retrigger".
  // The branch returns, so the "extended" entry of kNames is not reached. `effect` must be below
  // 16, which the caller's mask ensures.
  if (effect == 0xE) {
    static const char* const kExtended[16] = {
        "(not played)", "fine slide up", "fine slide down", "(not played)", "(not played)",
        "(not played)", "(not played)", "(not played)", "(not played)", "retrigger",
        "fine volume up", "fine volume down", "note cut", "(not played)", "(not played)",
        "(not played)"};
    std::snprintf(code, sizeof code, "E%X", param >> 4);
    return std::string(code) + " " + kExtended[param >> 4];
  }
  std::snprintf(code, sizeof code, "%X", effect);
  return std::string(code) + " " + kNames[effect];
}

// Positions as a short text: runs of consecutive numbers as "a..b".
std::string PositionList(const std::vector<int>& positions) {
  std::string text;
  // Each round takes one run, from i to j. 1, 2, 3, 5, 6 gives "1..3, 5, 6": a run of only two is
  // written as two numbers.
  for (size_t i = 0; i < positions.size();) {
    size_t j = i;
    while (j + 1 < positions.size() && positions[j + 1] == positions[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(positions[i]);
    if (j > i) text += (j == i + 1 ? ", " : "..") + std::to_string(positions[j]);
    i = j + 1;
  }
  return text;
}

// The order positions in the order the player reads them, found by reading
// rows until one comes round again (the song then repeats from there):
// effects B and D cut patterns short and jump, so the song-length byte alone
// does not tell. `repeatFrom` is the index in `played` of the position the
// song goes on with.
void PlayedPositions(std::vector<int>& played, size_t& repeatFrom) {
  // The position stays within 0..255 (the song length and B's parameter are
  // bytes) and is entered at row 1, so the first row to come round is a
  // position's first.
  std::bitset<256 * 64> seen;
  std::vector<size_t> entered(256, 0);
  RestartSong();
  while (true) {
    // The row NewRow reads is where its first steps move to; the row's
    // effects may then set another position for the next.
    int row = PlayState.row + 1 > 64 ? 1 : PlayState.row + 1;
    // Rows and positions count from 1. After row 64 comes row 1 of the next position, and after
    // the last position comes position 1: with a song length of 3, position 3 row 64 leads to
    // position 1 row 1. This has to agree with NewRow, or the wrong rows are marked.
    int pos = PlayState.orderPos;
    if (row == 1) pos = pos + 1 > Tune.songLength ? 1 : pos + 1;
    size_t at = static_cast<size_t>(pos & 0xFF) * 64 + static_cast<size_t>(row - 1);
    // Each round either marks a new row or returns, and there are 256 * 64 rows to mark, so the
    // loop ends for any song.
    if (seen[at]) {
      repeatFrom = entered[static_cast<size_t>(pos & 0xFF)];
      return;
    }
    seen[at] = true;
    if (row == 1) {
      entered[static_cast<size_t>(pos & 0xFF)] = played.size();
      played.push_back(pos);
    }
    NewRow();
  }
}

// A big-endian 16-bit word, as module headers hold them: bytes 01 02 give 258. Reading past the
// end gives 0, so a cut header counts as an empty sample.
uint32_t Big16At(const std::vector<uint8_t>& f, size_t at) {
  return at + 2 <= f.size() ? uint32_t{f[at]} << 8 | f[at + 1] : 0;
}

// A file shorter than its own layout needs: the patterns its order table
// names (the highest number + 1) and then every sample its headers give. Says
// where the file ends in that layout and what the player, which counts the
// patterns from the file size, makes of it; empty for a whole file.
std::string CutWarning(const std::vector<uint8_t>& f) {
  // Empty when the file ends before the four bytes, which `known` then refuses.
  auto signatureAt = [&](size_t at) {
    return at + 4 <= f.size() ? std::string(reinterpret_cast<const char*>(f.data() + at), 4) : std::string();
  };
  size_t shift = 0;
  int sampleCount = 31;
  std::string signature = signatureAt(1080);
  auto known = [](const std::string& sig) { return sig == "M.K." || sig == "FLT4" || sig == "4CHN" || sig == "8CHN"; };
  // The 31-sample layout is tried first. The short one has 16 headers of 30 bytes fewer, so all
  // that follows them lies 480 bytes earlier. A file with neither signature gets no warning, as
  // its layout cannot be told. Past this point the file holds at least its header, so the order
  // table can be read unchecked.
  if (!known(signature)) {
    signature = signatureAt(600);
    if (!known(signature)) return "";
    shift = 480;
    sampleCount = 15;
  }
  // 64 rows of 4 channels with 4 bytes a cell make 1024 bytes; 8 channels make twice that.
  const uint64_t patternBytes = signature == "8CHN" ? 2048 : 1024;
  const uint64_t header = 1084 - shift;
  int patterns = 0;
  // All 128 entries count, also those beyond the song length. The numbers start at 0, so a highest
  // entry of 11 means 12 patterns.
  for (size_t i = 0; i < 128; ++i) patterns = std::max(patterns, f[952 - shift + i] + 1);
  std::vector<uint32_t> lengths(static_cast<size_t>(sampleCount) + 1, 0);
  uint64_t sampleBytes = 0;
  int samplesWithData = 0;
  for (int i = 1; i <= sampleCount; ++i) {
    // The header gives the length in 16-bit words. The doubled value is kept to 16 bits, so 8001
    // hex words count as 2 bytes.
    lengths[static_cast<size_t>(i)] = (Big16At(f, 20 + 30 * static_cast<size_t>(i - 1) + 22) * 2) & 0xFFFF;
    sampleBytes += lengths[static_cast<size_t>(i)];
    samplesWithData += lengths[static_cast<size_t>(i)] > 0;
  }
  const uint64_t size = f.size();
  const uint64_t need = header + uint64_t(patterns) * patternBytes + sampleBytes;
  if (size >= need) return "";
  char line[200];
  std::string s;
  std::snprintf(line, sizeof line,
                "warning:     the file is cut short: its %d patterns and %d samples need %llu bytes, "
                "it has %llu\n",
                patterns, samplesWithData, static_cast<unsigned long long>(need),
                static_cast<unsigned long long>(size));
  s += line;
  if (size < header + uint64_t(patterns) * patternBytes) {
    // For a 31-sample, 4-channel file of 3084 bytes this is 2000: 976 bytes into pattern 1, with
    // patterns counted from 0 as in the order table.
    uint64_t into = size - header;
    std::snprintf(line, sizeof line, "             it ends %llu bytes into pattern %llu (of %llu); no sample data is left\n",
                  static_cast<unsigned long long>(into % patternBytes),
                  static_cast<unsigned long long>(into / patternBytes),
                  static_cast<unsigned long long>(patternBytes));
    s += line;
  } else {
    uint64_t at = header + uint64_t(patterns) * patternBytes;
    int cut = 0;
    std::vector<int> missing;
    for (int i = 1; i <= sampleCount; ++i) {
      uint32_t n = lengths[static_cast<size_t>(i)];
      if (n == 0) continue;
      // The first sample that does not fit is the one cut; those after it with any data are
      // missing whole. As the file is shorter than `need` though its patterns fit, some sample is
      // always found here. A file that ends right where a sample starts is reported as 0 bytes
      // into it.
      if (cut == 0 && size < at + n) {
        cut = i;
        std::snprintf(line, sizeof line, "             it ends %llu bytes into sample %d (of %u)",
                      static_cast<unsigned long long>(size - at), i, n);
        s += line;
      } else if (cut != 0) {
        missing.push_back(i);
      }
      at += n;
    }
    s += missing.empty() ? "\n" : "; missing: sample" + std::string(missing.size() > 1 ? "s " : " ") +
                                      PositionList(missing) + "\n";
  }
  // Tested first because the subtraction below is unsigned and would wrap round.
  if (size < header + sampleBytes) {
    s += "             the player then reads past the end of the file (runtime error 100)\n";
  } else {
    // Whatever the samples do not claim is taken for patterns, rounded down. With 10 patterns of
    // 1024 bytes and the last 100 bytes of the file gone, 9 are held, and every sample is read
    // 1024 bytes too early.
    uint64_t held = (size - header - sampleBytes) / patternBytes;
    std::snprintf(line, sizeof line,
                  "             the player, counting patterns from the file size, holds %llu and reads "
                  "every sample %llu bytes before its place\n",
                  static_cast<unsigned long long>(held),
                  static_cast<unsigned long long>((uint64_t(patterns) - held) * patternBytes));
    s += line;
  }
  return s;
}

int InfoCommand(Args& args) {
  std::vector<std::string> files;
  if (!args.Files(files, 1)) return Usage(args);
  const std::string& path = files[0];
  std::string report, error;
  std::vector<uint8_t> bytes;
  if (!ReadTuneFile(path, bytes, error)) return Fail(error);
  // Must come before the bytes are moved into WithTuneBytes. It is also needed outside the report,
  // for a tune that fails to load.
  const std::string cut = CutWarning(bytes);
  PlayerOutputs outputs;
  // The callback works on the loaded tune and only fills `report`, which is printed after success;
  // a failure midway therefore prints no half report.
  bool ok = WithTuneBytes(std::move(bytes), path, outputs, [&](pc::Machine& m) {
    std::string s;
    char line[160];
    const bool standard = Tune.sampleCount == 31;
    char signature[5] = {};
    {
      pc::DosFile f;
      pc::Reset(f, recipe::kTuneDosName);
      uint32_t at = standard ? 1080 : 600;
      pc::StackRecord buf(4);
      pc::Seek(f, at);
      pc::BlockRead(f, buf.Ptr(), 4);
      pc::PeekBlock(signature, buf.Ptr(), 4);
      // Zero bytes are kept and so end the printed signature early; other unprintable ones become
      // '?'.
      for (char& c : signature)
        if (c != 0 && (c < 0x20 || c > 0x7E)) c = '?';
      std::snprintf(line, sizeof line, "file:        %s (%u bytes)\n", path.c_str(), pc::FileSize(f));
      s += line;
      pc::Close(f);
    }
    std::snprintf(line, sizeof line, "layout:      %s, %d sample headers\n",
                  standard ? "standard" : "short", Tune.sampleCount);
    s += line;
    std::snprintf(line, sizeof line, "signature:   \"%s\"\n", signature);
    s += line;
    std::snprintf(line, sizeof line, "channels:    %d (%d-byte patterns)\n", Tune.channelCount,
                  Tune.patternBytes);
    s += line;
    s += cut;
    std::vector<int> played;
    size_t repeatFrom = 0;
    // This steps the real player through the song, so PlayState is no longer at the start
    // afterwards.
    PlayedPositions(played, repeatFrom);
    std::snprintf(line, sizeof line, "song length: %d: plays %zu positions, %s", Tune.songLength,
                  played.size(), PositionList(played).c_str());
    s += line;
    // The part that repeats runs from `repeatFrom` to the end: for positions 1..4 and an index of
    // 1 the line reads "1..4, then 2..4 over and over".
    std::vector<int> again(played.begin() + static_cast<ptrdiff_t>(repeatFrom), played.end());
    s += ", then " + PositionList(again) + " over and over\n";
    s += "orders:     ";
    for (int i = 0; i <= Tune.songLength && i < 128; ++i) {
      std::snprintf(line, sizeof line, " %d", Tune.orders[i]);
      s += line;
      // The order table counts patterns from 0, Tune.patterns from 1: with 9 patterns held, entry
      // 8 is the last that exists and entry 9 is missing.
      bool missing = Tune.orders[i] + 1 > Tune.patternCount;
      if (missing) s += "(missing)";
    }
    s += "\n";
    std::snprintf(line, sizeof line, "patterns:    %d\n", Tune.patternCount);
    s += line;
    s += "samples:        #  length  loop start  loop length  volume  card addresses\n";
    uint32_t dataBytes = 0;
    for (int i = 1; i <= Tune.sampleCount; ++i) {
      const SampleRecord& r = Tune.samples[i];
      if (r.length == 0) continue;  // an unused header
      char where[48];
      // Only samples longer than 10 bytes get an address range and count as sample data. The range
      // includes its last byte: 11 bytes from 48 on are 48..58.
      if (r.length > 10) {
        std::snprintf(where, sizeof where, "%u..%u", r.begin, r.begin + r.length - 1);
        dataBytes += r.length;
      } else {
        std::snprintf(where, sizeof where, "none (too short)");
      }
      char loop[32] = "-", loopLength[32] = "-";
      if (r.loopMode == 8) {
        std::snprintf(loop, sizeof loop, "%u", r.loopOffset);
        // The difference is taken modulo 65536, so an end of 100 with an offset of 65000 gives 636
        // and not a negative length.
        std::snprintf(loopLength, sizeof loopLength, "%u",
                      static_cast<unsigned>(static_cast<uint16_t>(r.loopEnd - r.loopOffset)));
      }
      std::snprintf(line, sizeof line, "               %2d  %6u  %10s  %11s  %6u  %s\n", i, r.length,
                    loop, loopLength, r.volume, where);
      s += line;
    }
    // The effects in the held patterns, with the rows that use them.
    std::map<std::string, int> used;
    // Counts what the held patterns contain, whether or not the song ever reaches them.
    for (int p = 1; p <= Tune.patternCount; ++p) {
      const uint8_t* cells = pc::RamPointer(Tune.patterns[p], Tune.patternBytes);
      if (cells == nullptr) continue;
      for (int i = 0; i + 3 < Tune.patternBytes; i += 4) {
        // In a four-byte cell the effect is the low half of the third byte and the parameter is
        // the fourth: 01 AC 1C 40 is effect C with 40 hex. Both zero means no effect.
        uint8_t effect = cells[i + 2] & 0x0F, param = cells[i + 3];
        if (effect == 0 && param == 0) continue;
        ++used[EffectName(effect, param)];
      }
    }
    s += used.empty() ? "effects:     none\n" : "effects:\n";
    for (const auto& [name, count] : used) {
      std::snprintf(line, sizeof line, "             %-34s %6d cells\n", name.c_str(), count);
      s += line;
    }
    // Sample space starts at address 48. The comparison keeps an unsigned underflow out when
    // nothing was placed; the free bytes below are guarded the same way.
    uint32_t span = Tune.cardNext > 48 ? Tune.cardNext - 48 : 0;
    std::snprintf(line, sizeof line,
                  "card memory: %u bytes from address 48 (%u of sample data), %u bytes free of %u\n",
                  span, dataBytes, m.gus->MemoryBytes() > Tune.cardNext ? m.gus->MemoryBytes() - Tune.cardNext : 0,
                  m.gus->MemoryBytes());
    s += line;
    if (Tune.cardNext > m.gus->MemoryBytes())
      s += "             the samples do not fit: the card's addresses wrap\n";
    report = s;
  }, error);
  if (!ok) {
    // The warning is printed even though loading failed, as the cut may well be the reason.
    std::fputs(cut.c_str(), stdout);
    return Fail(error);
  }
  std::fputs(report.c_str(), stdout);
  return 0;
}

// ---------------------------------------------------------------- render

int RenderCommand(Args& args) {
  double seconds = 0;
  std::string text;
  // Without the option `seconds` stays 0, a value the lower bound of 0.001 keeps a user from
  // giving; RenderTune can thus tell "one pass" from a given length.
  if (args.Option("--seconds", text) && !ParseNumber(text, 0.001, kLongestRender, seconds))
    args.Refuse(BadValue("--seconds", text, "a number of seconds from 0.001 to 3600"));
  const bool cardRate = args.Flag("--card-rate");
  std::vector<std::string> rest;
  if (!args.Files(rest, 2)) return Usage(args);
  const std::string& path = rest[0];
  const std::string& outPath = rest[1];
  if (int status = MayWrite(outPath)) return status;
  media::WavWriter wav;
  media::Resampler resampler(kRenderRate);
  std::vector<int16_t> resampled;
  std::string error;
  // Not set in this function: RenderTune is handed the variable and switches it, and onAudio drops
  // every block that arrives while it is false.
  bool recording = false;
  PlayerOutputs outputs;
  // The card's stream as it is, or as a listener hears it at 48 kHz.
  auto write = [&](int rate, const int16_t* samples, size_t frames) {
    // The file is opened at the first block, since the card's own rate is known only then. Once an
    // error is noted, opening is not tried again, so the first reason is the one reported.
    if (!wav.IsOpen() && (!error.empty() || !wav.Open(outPath, rate, error))) return;
    wav.Write(samples, frames);
  };
  outputs.onAudio = [&](pc::Time start, int r, const int16_t* samples, size_t frames) {
    if (!recording || !error.empty()) return;
    // The resampler is told the rate with each block and so can follow a change. A WAV file has a
    // single rate, so with --card-rate a change is an error; it is only noted here, later blocks
    // are dropped, and the command fails after RenderTune returns.
    if (!cardRate) {
      resampled.clear();
      resampler.Push(r, samples, frames, resampled);
      // Samples are interleaved left and right, so two make a frame.
      write(kRenderRate, resampled.data(), resampled.size() / 2);
    } else if (wav.IsOpen() && r != wav.Rate()) {
      char b[160];
      std::snprintf(b, sizeof b, "the card changed its mixing rate from %d to %d Hz at %.3f s", wav.Rate(), r,
                    pc::TimeToSeconds(start));
      error = b;
    } else {
      write(r, samples, frames);
    }
  };
  double rendered = 0;
  bool ok = RenderTune(path, seconds, outputs, recording, rendered, error);
  if (!ok) return Fail(error);
  // RenderTune knows nothing of errors noted by the callbacks, so they are checked even when it
  // reports success.
  if (!error.empty()) return Fail(error);
  // Fetches the end of the sound that the resampler still holds; without it the file would stop
  // short.
  if (!cardRate) {
    resampled.clear();
    resampler.Finish(resampled);
    write(kRenderRate, resampled.data(), resampled.size() / 2);
    if (!error.empty()) return Fail(error);
  }
  if (!wav.IsOpen()) return Fail("no sound was rendered");
  uint64_t frames = wav.Frames();
  int rate = wav.Rate();
  // Data may reach the disk only on closing, so a failure here means the file is not whole.
  if (!wav.Close()) return Fail("cannot write " + Shown(outPath) + ": " + wav.Error());
  char what[96];
  std::snprintf(what, sizeof what, "%.2f s of sound, %llu frames at %d Hz", rendered,
                static_cast<unsigned long long>(frames), rate);
  return Wrote(outPath, what);
}

// ---------------------------------------------------------------- trace

int TraceCommand(Args& args) {
  double ticks = 2000;
  std::string text0;
  // The digits-only test is the strict one: it refuses "1e3", "+5" and "0x10", which ParseNumber
  // would take.
  if (args.Option("--ticks", text0) &&
      (!ParseNumber(text0, 0, 10'000'000, ticks) || ticks != std::floor(ticks) ||
       text0.find_first_not_of("0123456789") != std::string::npos))
    args.Refuse(BadValue("--ticks", text0, "a whole number from 0 to 10000000"));
  std::vector<std::string> rest;
  if (!args.Files(rest, 1)) return Usage(args);
  std::string text;
  std::vector<pc::PortAccess> log;
  int voice = 0, reg = 0;
  // Card register writes in the log become lines; the voice and register
  // selected carry over from one drain to the next.
  auto drain = [&] {
    char line[32];
    // Only byte writes to the high data port and word writes to the low one become lines. Voice 5,
    // register 0D hex and then the byte 03 give "w8 05 0D 03". Reads and other ports are passed
    // over.
    for (const pc::PortAccess& a : log) {
      if (!a.write) continue;
      if (a.port == GusCard.voicePort && a.width == 8) {
        voice = a.value;
      } else if (a.port == GusCard.selectPort && a.width == 8) {
        reg = a.value;
      } else if (a.port == GusCard.dataHighPort && a.width == 8) {
        std::snprintf(line, sizeof line, "w8 %02d %02X %02X\n", voice, reg, a.value);
        text += line;
      } else if (a.port == GusCard.dataLowPort && a.width == 16) {
        std::snprintf(line, sizeof line, "w16 %02d %02X %04X\n", voice, reg, a.value);
        text += line;
      }
    }
    log.clear();
    // Written out in pieces of about a megabyte, so that a trace of millions of ticks is not held
    // in memory.
    if (text.size() > (1u << 20)) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      text.clear();
    }
  };
  bool ticking = false;
  PlayerOutputs outputs;
  outputs.onTrace = [&](const std::string& line) {
    // Events raised while the tune loads or RestartSong runs belong to no tick and are left out.
    if (!ticking) return;
    const char* flag = line == "cue" ? "cue" : line == "beat" ? "beat" : line == "song end" ? "songend" : nullptr;
    bool divisor = line.rfind("timer divisor ", 0) == 0;
    if (flag == nullptr && !divisor) return;
    // Writes logged before the event go out first, which keeps the lines in the order things
    // happened.
    drain();
    // "timer divisor " is 14 characters long, so what is left is the value.
    text += divisor ? "divisor " + line.substr(14) + "\n" : std::string(flag) + "\n";
  };
  std::string error;
  bool ok = WithTune(rest[0], outputs, [&](pc::Machine& m) {
    RestartSong();
    // The voice and register were last selected before the log starts, so they are read back from
    // the card; otherwise the first data writes could be put down to voice 0, register 0.
    voice = pc::In8(GusCard.voicePort);
    reg = pc::In8(GusCard.selectPort);
    m.io.Record(&log);
    ticking = true;
    auto n = static_cast<long long>(ticks);
    for (long long i = 1; i <= n; ++i) {
      text += "tick " + std::to_string(i) + "\n";
      MusicTick();
      // Draining after each tick puts its writes under its own "tick" line.
      drain();
    }
    ticking = false;
    // Detached before the callback returns, so nothing the machine does afterwards is logged.
    m.io.Record(nullptr);
  }, error);
  if (!ok) return Fail(error);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}


}  // namespace

// The help repeats limits and defaults that the commands hold themselves, such as 2000 ticks and
// 3600 seconds; a change there needs one here.
TOOL_GROUP("mod", "the MOD tunes (indian.mod, fondrik.mod, diving.mod)",
           {
               {"info", "FILE",
                "What the show's loader makes of a tune: its layout, the positions it plays\n"
                "(and those it plays over and over), its samples with their places in the\n"
                "card's memory, the effects it uses; where a file cut short ends.",
                InfoCommand},
               {"render", "FILE OUT.wav [--seconds S] [--card-rate]",
                "The tune played by the show's own player on the modelled card, into a WAV\n"
                "file: one pass of the song by default, at 48 kHz as a listener hears it.\n"
                "  --seconds S   that long instead (0.001..3600)\n"
                "  --card-rate   the card's own stream at its own rate (41,160 Hz for 15\n"
                "                voices), sample for sample",
                RenderCommand},
               {"trace", "FILE [--ticks N]",
                "The card's register writes of N timer ticks of the player (default 2000),\n"
                "a line each, with the cues, beats, song ends and timer divisors it raises.\n"
                "  --ticks N   0..10000000",
                TraceCommand},
               {"build", "SRC OUT.mod",
                "A tune from the project's text pattern format (assets/tunes/README.md).",
                ModBuildCommand},
           });

}  // namespace tool
