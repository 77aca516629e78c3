// The show's three tunes as the recipe builds them: deterministic, within
// their memory budget, and timed so that every scene that waits for the music
// is released on a phrase, with margin, and ends on a sound that has died away.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "machine/TimerChip.h"
#include "music/Music.h"
#include "pc/Program.h"
#include "recipe/HostFile.h"
#include "recipe/Instruments.h"
#include "recipe/TuneRecipe.h"
#include "recipe/TuneRunner.h"
#include "recipe/TuneText.h"
#include "show/TimerTick.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// --- the show's clocks -------------------------------------------------------

constexpr double kTick = 22449.0 / 1193182.0;             // seconds per timer tick
constexpr double kFrame70 = 800.0 * 449.0 / 25175000.0;   // 350- and 200-line modes
constexpr double kFrame60 = 800.0 * 525.0 / 25175000.0;   // mode 12h
constexpr double kDiskBytesPerSecond = 1048576.0;
constexpr double kPictureLoadMax = 0.2;                    // a picture of up to ~200 KB
constexpr double kMargin = 0.5;                            // seconds between a wait's start and a cue

// --- the built tunes ----------------------------------------------------------

struct Tunes {
  std::map<std::string, std::vector<uint8_t>> files;
};


std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

const char* const kTuneNames[] = {"indian", "fondrik", "diving"};

const Tunes& Built() {
  static const Tunes tunes = [] {
    Tunes t;
    for (const char* name : kTuneNames) {
      std::string error;
      std::vector<uint8_t> bytes;
      EXPECT_TRUE(recipe::BuildModFromFile(
          std::string(TANZHAUS_SOURCE_DIR) + "/assets/tunes/" + name + ".tune", bytes, error))
          << error;
      t.files[std::string(name) + ".mod"] = bytes;
    }
    return t;
  }();
  return tunes;
}

// --- a walk through a tune by this player's rules ---------------------------

struct Mod {
  const std::vector<uint8_t>& f;
  int channels = 4;
  int songLength = 0;
  struct Sample {
    std::string name;
    uint32_t length = 0;
    int volume = 0;
    bool looped = false;
  } samples[32];
  uint32_t sampleBytes = 0;

  explicit Mod(const std::vector<uint8_t>& bytes) : f(bytes) {
    channels = std::string(f.begin() + 1080, f.begin() + 1084) == "8CHN" ? 8 : 4;
    songLength = f[950];
    for (int s = 1; s <= 31; ++s) {
      const uint8_t* h = &f[20 + (s - 1) * 30];
      samples[s].name = std::string(reinterpret_cast<const char*>(h), strnlen(reinterpret_cast<const char*>(h), 22));
      samples[s].length = ((uint32_t{h[22]} << 8) | h[23]) * 2;
      samples[s].volume = h[25];
      samples[s].looped = ((uint32_t{h[28]} << 8) | h[29]) * 2 >= 10;
      sampleBytes += samples[s].length;
    }
  }
  int Patterns() const {
    return static_cast<int>((f.size() - 1084 - sampleBytes) / (256u * static_cast<unsigned>(channels)));
  }
  struct Cell {
    int period, sample, effect, param;
  };
  Cell At(int orderPos, int row, int ch) const {  // row 1..64, ch 1..channels
    size_t at = 1084 + size_t{f[952 + static_cast<size_t>(orderPos)]} * 256 * channels +
                static_cast<size_t>((row - 1) * 4 * channels + (ch - 1) * 4);
    const uint8_t* b = &f[at];
    return Cell{((b[0] & 0x0F) << 8) | b[1], (b[0] & 0xF0) | (b[2] >> 4), b[2] & 0x0F, b[3]};
  }
};

struct Voice {
  int sample = 0;
  int volume = 0;
  int slide = 0;
  int effect = 0;
  int period = 0;
  int64_t started = -1;  // tick of the note
  bool on = false;
};

// Ticks the tune as the sequencer does and notes what the show listens to.
class Walk {
 public:
  explicit Walk(const Mod& m) : m_(m) {}

  struct RowRead {
    int64_t tick;
    int orderPos, row;
    bool cue = false, end = false, beat = false, notes = false, tempo = false;
  };
  std::vector<RowRead> rows;
  Voice voices[9];

  void Tick() {
    ++ticks_;
    for (int c = 1; c <= m_.channels; ++c) {
      Voice& v = voices[c];
      if (v.effect == 0xA) v.volume = std::clamp(v.volume + v.slide, 0, 63);
    }
    if (++tick_ >= speed_) {
      tick_ = 0;
      NewRow();
    }
  }
  void RunTo(int64_t tick) {
    while (ticks_ < tick) Tick();
  }
  int64_t ticks() const { return ticks_; }

  // The channels still heard at this moment: a looped sample at any volume,
  // or a one-shot above a whisper that has not yet played most of its length.
  std::vector<int> Sounding() const {
    std::vector<int> out;
    for (int c = 1; c <= m_.channels; ++c) {
      const Voice& v = voices[c];
      if (!v.on || v.volume == 0 || v.sample == 0) continue;
      const auto& s = m_.samples[v.sample];
      double rate = 41160.0 * (88195 / std::max(v.period, 1)) / 1024.0;
      double played = (ticks_ - v.started) * kTick;
      if (s.looped || (v.volume > 2 && played < 0.6 * s.length / rate)) out.push_back(c);
    }
    return out;
  }

 private:
  void NewRow() {
    if (++row_ > 64) row_ = 1;
    if (row_ == 1 && ++orderPos_ > m_.songLength) orderPos_ = 1;
    RowRead r{ticks_, orderPos_, row_};
    for (int c = 1; c <= m_.channels; ++c) {
      Mod::Cell cell = m_.At(orderPos_, row_, c);
      Voice& v = voices[c];
      v.effect = cell.effect;
      int x = cell.param >> 4, y = cell.param & 15;
      if (cell.sample) {
        v.sample = cell.sample;
        v.volume = m_.samples[cell.sample].volume;
      }
      bool cut = false;
      switch (cell.effect) {
        case 0x8: r.cue = true; break;
        case 0xA:
          v.slide = cell.param <= 15 ? -y : x;
          v.volume = std::clamp(v.volume + v.slide, 0, 63);
          break;
        case 0xB: row_ = 64; orderPos_ = cell.param; break;
        case 0xC:
          v.volume = std::min(cell.param, 63);
          if (v.volume == 0) v.on = false, cut = true;
          break;
        case 0xD: row_ = 64; break;
        case 0xE:
          if (x == 0xA) v.volume = std::clamp(v.volume + y, 0, 63);
          if (x == 0xB) v.volume = std::clamp(v.volume - y, 0, 63);
          if (x == 0xC) cut = true;
          break;
        case 0xF:
          if (cell.param <= 15) {
            speed_ = cell.param;
            if (cell.param == 15) r.end = true;
          } else {
            r.tempo = true;
          }
          break;
        default: break;
      }
      if (cell.period) {
        r.notes = true;
        v.period = cell.period;
        v.volume = std::min(v.volume, 63);
        if (c == 2 && cell.effect != 0xC) r.beat = true;
        if (!cut) {
          v.on = true;
          v.started = ticks_;
        }
      }
    }
    rows.push_back(r);
  }

  const Mod& m_;
  int64_t ticks_ = 0;
  int row_ = 0, orderPos_ = -1, tick_ = 0, speed_ = 6;
};

// Cue times in seconds up to `untilTick`; `offset` ticks of the timer that
// play no music come first (the figure scene's handover).
std::vector<double> CueTimes(const Walk& w, int offset) {
  std::vector<double> out;
  for (const auto& r : w.rows) {
    if (r.cue) out.push_back((r.tick + offset) * kTick);
  }
  return out;
}

// A scene waiting from somewhere in [lo, hi]: the cue that releases it must
// be the same for the whole span and lie clear of it on both sides.
double Release(const std::vector<double>& cues, double lo, double hi, const std::string& what) {
  auto next = std::upper_bound(cues.begin(), cues.end(), lo);
  EXPECT_NE(next, cues.end()) << what << ": no cue after " << lo << " s";
  if (next == cues.end()) return hi;
  EXPECT_GE(*next - hi, kMargin) << what << ": the wait may begin at " << hi << " s, just before the cue at "
                                 << *next << " s";
  if (next != cues.begin()) {
    EXPECT_GE(lo - *(next - 1), kMargin) << what << ": a cue at " << *(next - 1)
                                         << " s comes just before the wait can begin at " << lo << " s";
  }
  return *next;
}

std::string Names(const Mod& m, const std::vector<int>& channels, const Walk& w) {
  std::string s;
  for (int c : channels) s += " ch" + std::to_string(c) + " (" + m.samples[w.voices[c].sample].name + ")";
  return s;
}

// --- note ends on the card ---------------------------------------------------

// A voice stopped or turned down at once drops from what it was playing to
// silence in one sample: a step of its present level, a click unless it had
// died away first. The card's
// stream at 41,160 Hz moves by this many levels for a byte of 1 at the
// centre pan and the full volume of level 4095: 512 × 65,408 × 23,170 / 2^32.
constexpr double kLevelsPerByteAtFull = 180.7;
// The largest step a tick may make a voice take, in levels of the stream:
// the click counter's smallest (support/SoundMeasures.h).
constexpr int kLargestCut = 4096;

struct Cut {
  double time;
  int orderPos, row, channel;
  int level;  // what the voice lost at once, in levels of the stream
};

// The amplitude of a 12-bit volume level as the card gives it, 1 = level 4095.
double Amplitude(int level) {
  const int e = level >> 8, m = level & 0xFF;
  return std::ldexp(256.0 + m, e - 24) / std::ldexp(511.0, 15 - 24);
}

// Plays one pass of the tune on the card model and notes, on every tick, the
// step each sounding voice makes at once: all it plays where a note or C00
// stops it, the share a volume takes away where it falls in a step.
std::vector<Cut> CutsOf(const std::vector<uint8_t>& bytes, const std::string& name) {
  const Mod mod(bytes);
  std::vector<Cut> cuts;
  recipe::PlayerOutputs outputs;
  std::string error;
  const bool played = recipe::WithTuneBytes(bytes, name, outputs, [&](pc::Machine& m) {
    m.gus->SkipMixingBefore(INT64_MAX);  // nobody listens
    auto reg = [](uint8_t voice, uint8_t r) {
      pc::Out8(GusCard.voicePort, voice);
      pc::Out8(GusCard.selectPort, static_cast<uint8_t>(0x80 | r));
      return pc::In16(GusCard.dataLowPort);
    };
    // The player stops a voice some port accesses after this look at it,
    // having dealt with the channels before it: what the voice plays at the
    // stop is one of the bytes it passes in the next 48 samples (1.2 ms).
    struct Heard {
      bool running = false;
      double amplitude = 0;
      int sample = 0;  // the largest of those bytes
    };
    auto hear = [&](uint8_t c) {
      Heard h;
      h.running = (reg(c, 0x00) & 0x0100) == 0;
      h.amplitude = Amplitude(reg(c, 0x09) >> 4);
      const uint32_t at = (uint32_t{reg(c, 0x0A) & 0x1FFFu} << 7) | (reg(c, 0x0B) >> 9);
      const uint32_t reach = (uint32_t{reg(c, 0x01)} * 48 >> 10) + 2;
      for (uint32_t a = at; a <= at + reach && a < Channels[c].end; ++a) {
        h.sample = std::max(h.sample, std::abs(int{static_cast<int8_t>(m.gus->PeekMemory(a))}));
      }
      return h;
    };
    std::bitset<256 * 64> seen;
    bool over = false;
    const pc::Time start = m.Now();
    pc::FarPtr handler = pc::AddRoutine(
        [&](pc::Regs&) {
          Heard before[9];
          for (uint8_t c = 1; c <= mod.channels; ++c) before[c] = hear(c);
          MusicTick();
          const bool row = PlayState.tick == 0 && PlayState.orderPos >= 0 && PlayState.row >= 1;
          if (row) {
            const size_t at = static_cast<size_t>(PlayState.orderPos & 0xFF) * 64 + static_cast<size_t>(PlayState.row - 1);
            over = over || seen[at];
            seen[at] = true;
          }
          for (uint8_t c = 1; c <= mod.channels && !over; ++c) {
            const Heard& b = before[c];
            if (!b.running) continue;
            const Heard a = hear(c);
            double lost = b.amplitude - a.amplitude;
            if (row) {
              const Mod::Cell cell = mod.At(PlayState.orderPos, PlayState.row, c);
              if (cell.period != 0 || !a.running) lost = b.amplitude;
            }
            const int level = static_cast<int>(std::abs(lost * b.sample) * kLevelsPerByteAtFull);
            if (level > 0) {
              cuts.push_back({pc::TimeToSeconds(m.Now() - start), PlayState.orderPos, PlayState.row, c, level});
            }
          }
          EndOfInterrupt();
        },
        "NoteEndsTimerHandler");
    RestartSong();
    pc::Cli();
    pc::SetIntVec(kTimerVector, handler);
    ProgramTimer(ShowTimerDivisor);
    pc::Sti();
    while (!over && m.Now() - start < 200 * pc::kPicosPerSecond) pc::Pause();
  }, error);
  EXPECT_TRUE(played) << error;
  return cuts;
}

// --- the tests -----------------------------------------------------------------

TEST(ShowTunes, BuildTheSameBytesEveryTime) {
  // The recipe writes the three files; a second build gives the same bytes.
  const test::TempDir temp("show-tunes");
  const fs::path& dir = temp.Path();
  std::string error;
  ASSERT_TRUE(recipe::BuildTunes(std::string(TANZHAUS_SOURCE_DIR) + "/assets", dir.string(), error)) << error;
  for (const auto& [name, bytes] : Built().files) {
    ASSERT_GT(bytes.size(), 1084u) << name;
    EXPECT_TRUE(bytes == ReadAll(dir / name)) << name << " differs between two builds";
  }
}

TEST(ShowTunes, EveryInstrumentStandsOnNoOffset) {
  // An offset in a sample is heard as the stream's mean moving with every
  // note, and as a click wherever the voice is stopped: a looped sample holds
  // its loop's mean for as long as it sounds, a struck one adds its whole
  // mean to every hit. A tenth of a level of the 8-bit sample is 9 levels of
  // the card's stream at full volume.
  int instruments = 0;
  for (const char* name : kTuneNames) {
    const std::string file = std::string(TANZHAUS_SOURCE_DIR) + "/assets/tunes/" + name + ".ins";
    std::string text, error;
    ASSERT_TRUE(recipe::ReadHostText(file, text, error)) << error;
    std::map<std::string, recipe::InstrumentDef> defs;
    ASSERT_TRUE(recipe::ParseInstruments(text, file, defs, error)) << error;
    for (const auto& [id, def] : defs) {
      recipe::RenderedSample s;
      ASSERT_TRUE(recipe::RenderInstrument(def, s, error)) << error;
      ++instruments;
      auto mean = [&](size_t from, size_t to) {
        int64_t sum = 0;
        for (size_t i = from; i < to; ++i) sum += s.data[i];
        return static_cast<double>(sum) / static_cast<double>(to - from);
      };
      if (s.loopLength > 0) {
        EXPECT_LE(std::abs(mean(s.loopStart, s.loopStart + s.loopLength)), 0.05) << name << ".ins: " << id << "'s loop";
      } else {
        EXPECT_LE(std::abs(mean(0, s.data.size())), 0.1) << name << ".ins: " << id;
      }
    }
  }
  EXPECT_GE(instruments, 30);
}

TEST(ShowTunes, NotesEndWithoutCuttingASoundingVoice) {
  // Each note ends with its own decay, or with a volume slide before the
  // channel's next note; measured on the card as the player drives it. With
  // TANZHAUS_LIST_CUTS=N every step above N levels is listed (position, row,
  // channel, levels), for whoever mends a tune.
  const char* list = std::getenv("TANZHAUS_LIST_CUTS");
  for (const char* tune : kTuneNames) {
    const std::string name = std::string(tune) + ".mod";
    const std::vector<Cut> cuts = CutsOf(Built().files.at(name), name);
    int over = 0, worst = 0;
    for (const Cut& c : cuts) {
      worst = std::max(worst, c.level);
      if (list != nullptr && c.level > std::atoi(list)) {
        std::printf("CUT %s %d %d %d %d\n", name.c_str(), c.orderPos, c.row - 1, c.channel, c.level);
      }
      if (c.level <= kLargestCut) continue;
      if (++over <= 12) {
        ADD_FAILURE() << name << " at " << c.time << " s, position " << c.orderPos << " row " << c.row - 1
                      << " channel " << c.channel << ": a cut of " << c.level << " levels";
      }
    }
    std::printf("%s: %zu steps of a voice at once, %d above %d levels, the largest %d\n", name.c_str(), cuts.size(),
                over, kLargestCut, worst);
  }
}

TEST(ShowTunes, FitTheCardAndLoadQuickly) {
  for (const auto& [name, bytes] : Built().files) {
    Mod m(bytes);
    EXPECT_EQ(m.channels, 8) << name;
    EXPECT_LT(m.sampleBytes, 300u * 1024) << name;
    // Nothing beyond the patterns and samples, which the loader would take for patterns.
    EXPECT_EQ(bytes.size(), 1084u + static_cast<size_t>(m.Patterns()) * 256 * m.channels + m.sampleBytes) << name;
    for (int pos = 0; pos <= m.songLength; ++pos) EXPECT_LT(bytes[952 + pos], m.Patterns()) << name;
    for (int s = 1; s <= 31; ++s) {
      EXPECT_TRUE(m.samples[s].length == 0 || m.samples[s].length > 10) << name << " sample " << s;
    }
  }
}

TEST(ShowTunes, IntroReleasesEachPictureOnAPhraseAndEndsAfterTheFire) {
  Mod m(Built().files.at("indian.mod"));
  Walk w(m);
  w.RunTo(static_cast<int64_t>(60 / kTick));
  auto cues = CueTimes(w, 0);

  // "handpic" in mode 12h, then two 16-colour pictures at 70 Hz.
  double lo = kFrame60 * 65, hi = lo + kPictureLoadMax + 2 * kFrame60;
  double c = Release(cues, lo, hi, "handpic");
  lo = c + kFrame60 * 64 + kFrame70 * 65;
  hi = lo + kPictureLoadMax + 3 * kFrame70;
  c = Release(cues, lo, hi, "molvpic");
  lo = c + kFrame70 * 129;
  hi = lo + kPictureLoadMax + 3 * kFrame70;
  c = Release(cues, lo, hi, "prespic");
  // The unchained picture: 64,768 bytes, then its fade.
  lo = c + kFrame70 * 129 + 64768 / kDiskBytesPerSecond;
  hi = lo + 3 * kFrame70;
  c = Release(cues, lo, hi, "unchained picture");
  // The fire: 360 passes, one a frame.
  lo = c + kFrame70 * 360;
  hi = lo + 2 * kFrame70;
  double last = Release(cues, lo, hi, "fire");
  EXPECT_GE(last - hi, 1.0) << "the fire's last state deserves a moment";
  EXPECT_LE(last - hi, 4.0) << "but not a long one";

  // The last cue stops the music: it must find the close died away.
  Walk atEnd(m);
  atEnd.RunTo(static_cast<int64_t>(last / kTick + 0.5));
  auto sounding = atEnd.Sounding();
  EXPECT_TRUE(sounding.empty()) << "still sounding when the intro stops the music:" << Names(m, sounding, atEnd);
}

TEST(ShowTunes, MainTuneKeepsTheDrumsOnChannelTwoAndEndsAfterTheText) {
  Mod m(Built().files.at("fondrik.mod"));
  Walk w(m);
  w.RunTo(static_cast<int64_t>(120 / kTick));
  const std::vector<std::string> drums = {"kick", "snare", "kicksnare", "tom", "kicktight", "snaretight", "kicksnaretight", "tomtight"};
  auto isDrum = [&](int s) { return std::find(drums.begin(), drums.end(), m.samples[s].name) != drums.end(); };

  // Every note on channel 2 is a drum hit that plays the animation, and the
  // drums play nowhere else.
  for (int pos = 0; pos <= m.songLength; ++pos) {
    int sample[9] = {};
    for (int row = 1; row <= 64; ++row) {
      for (int ch = 1; ch <= m.channels; ++ch) {
        Mod::Cell cell = m.At(pos, row, ch);
        if (cell.sample) sample[ch] = cell.sample;
        if (!cell.period) continue;
        if (ch == 2) {
          EXPECT_TRUE(isDrum(sample[2])) << "position " << pos << " row " << row << ": "
                                         << m.samples[sample[2]].name << " on channel 2";
          EXPECT_NE(cell.effect, 0xC) << "position " << pos << " row " << row << ": C takes the beat away";
        } else {
          EXPECT_FALSE(sample[ch] != 0 && isDrum(sample[ch]))
              << "position " << pos << " row " << row << ": a drum on channel " << ch;
        }
      }
    }
  }

  // No tempo command: the figures count ticks. The figure scene runs 1,504
  // music ticks after the handover tick; then the drum scene's three pictures.
  for (const auto& r : w.rows) EXPECT_FALSE(r.tempo) << "tempo command at tick " << r.tick;
  auto cues = CueTimes(w, 1);
  double figureEnd = 1505 * kTick;
  double lo = figureEnd + kFrame70 * (8 + 65);
  double hi = lo + 2 * kFrame70 + kPictureLoadMax;
  double c = Release(cues, lo, hi, "girl1");
  for (const char* pic : {"girl2", "girl3"}) {
    lo = c + kFrame70 * 128;
    hi = lo + kPictureLoadMax + 2 * kFrame70;
    c = Release(cues, lo, hi, pic);
  }
  double loop = c + kFrame70 * 128 + 3 * 6160 / kDiskBytesPerSecond;
  double loopLate = loop + kPictureLoadMax + 2 * kFrame70;
  double typed = loopLate + 1140 * 2 * kFrame70 + 2 * kFrame70;

  auto end = std::find_if(w.rows.begin(), w.rows.end(), [](const Walk::RowRead& r) { return r.end; });
  ASSERT_NE(end, w.rows.end()) << "no F0F";
  double endTime = (end->tick + 1) * kTick;
  EXPECT_GE(endTime - typed, 2.0) << "F0F at " << endTime << " s leaves the last lines no time to be read";
  EXPECT_LE(endTime - typed, 10.0);
  // The drummer plays through: a beat in every bar of the frame loop.
  for (double t = loop; t + 1.8 < endTime; t += 1.8) {
    bool beat = std::any_of(w.rows.begin(), w.rows.end(), [&](const Walk::RowRead& r) {
      double rt = (r.tick + 1) * kTick;
      return r.beat && rt >= t && rt < t + 1.8;
    });
    EXPECT_TRUE(beat) << "no drum hit between " << t << " and " << t + 1.8 << " s";
  }

  // The scene fades out for 64 frames while the music plays on, then stops it:
  // nothing new starts meanwhile and the last hit has faded.
  int64_t cut = end->tick + static_cast<int64_t>(64 * kFrame70 / kTick);
  for (auto r = end + 1; r != w.rows.end() && r->tick <= cut + 2; ++r) {
    EXPECT_FALSE(r->notes) << "a note starts at tick " << r->tick << " during the final fade";
  }
  Walk atCut(m);
  atCut.RunTo(cut);
  auto sounding = atCut.Sounding();
  EXPECT_TRUE(sounding.empty()) << "still sounding when the drum scene stops the music:" << Names(m, sounding, atCut);
}

TEST(ShowTunes, EndTuneLetsTheCurveBeWatchedAndFadesBeforeItsEnd) {
  Mod m(Built().files.at("diving.mod"));
  Walk w(m);
  w.RunTo(static_cast<int64_t>(120 / kTick));
  auto end = std::find_if(w.rows.begin(), w.rows.end(), [](const Walk::RowRead& r) { return r.end; });
  ASSERT_NE(end, w.rows.end()) << "no F0F";
  // The page stands complete from its last character to the song's end: long
  // enough to read it and watch the curve, not so long that it drags.
  double typed = 1001 * kFrame70;
  double endTime = end->tick * kTick;
  EXPECT_GE(endTime - typed, 10.0) << "the curve is shown alone for only " << endTime - typed << " s";
  EXPECT_LE(endTime - typed, 19.5) << "the finished page stands still for " << endTime - typed << " s";

  // The show stops the music on the F0F row itself.
  Walk atEnd(m);
  atEnd.RunTo(end->tick);
  auto sounding = atEnd.Sounding();
  EXPECT_TRUE(sounding.empty()) << "still sounding when the show ends:" << Names(m, sounding, atEnd);
}

}  // namespace
