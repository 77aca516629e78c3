// The text tune format, the MOD layout it builds and the instrument language.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "recipe/FixedMath.h"
#include "recipe/Instruments.h"
#include "recipe/TuneText.h"
#include "support/TempDir.h"

namespace {

using recipe::InstrumentDef;
using recipe::RenderedSample;
using recipe::TuneCell;
using recipe::TuneText;

const char* kHead =
    "channels 4\n"
    "sample 1 one\n"
    "sample 17 seventeen volume 40\n";

bool Parse(const std::string& body, TuneText& tune, std::string& error) {
  return recipe::ParseTuneText(std::string(kHead) + body, "t.tune", tune, error);
}

// The cell a piece of row text should become. A 0 stands for a field left out or filled with dots
// or dashes, so period 0 means no note.
struct CellCase {
  const char* text;
  uint16_t period;
  uint8_t sample, effect, param;
};

TEST(TuneText, ReadsCells) {
  // A cell's fields are optional but keep their order: note, sample, effect. Sample numbers are
  // decimal, so "17" gives 17, while effects are three hex digits in either case, so "a0f" gives
  // effect Ah with parameter 0Fh. A field may be skipped outright, as in "C#2 800", or held open
  // with dots.
  const CellCase cases[] = {
      {"C-2 01 C20", 428, 1, 0xC, 0x20},
      {"F#3", 151, 0, 0, 0},
      {"C-0 17", 1712, 17, 0, 0},
      {"B-4 .. F06", 57, 0, 0xF, 0x06},
      {"C-1", 856, 0, 0, 0},
      {"B-3", 113, 0, 0, 0},
      {"--- 01 ...", 0, 1, 0, 0},
      {"... .. a0f", 0, 0, 0xA, 0x0F},
      {"01 EB3", 0, 1, 0xE, 0xB3},
      {"C#2 800", 404, 0, 8, 0},
      {"   ", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    TuneText tune;
    std::string error;
    // The bar right after the row number closes channel 1 as an empty cell, so the text under test
    // lands on channel 2.
    ASSERT_TRUE(Parse(std::string("order p\npattern p\n05 | ") + c.text + "\n", tune, error))
        << c.text << ": " << error;
    // Cells lie row by row with channels counted from 0: row 5, second of four channels, is index
    // 5 * 4 + 1 = 21.
    const TuneCell& cell = tune.patterns[0].cells[5 * 4 + 1];
    EXPECT_EQ(cell.period, c.period) << c.text;
    EXPECT_EQ(cell.sample, c.sample) << c.text;
    EXPECT_EQ(cell.effect, c.effect) << c.text;
    EXPECT_EQ(cell.param, c.param) << c.text;
  }
}

TEST(TuneText, ReadsOrdersPatternsAndSlots) {
  TuneText tune;
  std::string error;
  ASSERT_TRUE(Parse("title \"a tune\"\n"
                    "order b a\norder b\n"
                    "pattern a\n# a comment line\n00 C-2 01\n"
                    "pattern b\n63 | | | D-1 17 D00   # comment\n",
                    tune, error))
      << error;
  EXPECT_EQ(tune.title, "a tune");
  // Order lines add to each other, and a name may be used before its pattern is defined. The
  // numbers follow the order of definition, a = 0 and b = 1, so "b a" followed by "b" gives 1, 0,
  // 1.
  EXPECT_EQ(tune.order, (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(tune.slots[17].instrument, "seventeen");
  EXPECT_EQ(tune.slots[17].volume, 40);
  // A sample line without a volume gets the full 64.
  EXPECT_EQ(tune.slots[1].volume, 64);
  // Three bars skip three channels, so this is row 63 of channel 4, index 255: the last cell a
  // four-channel pattern has.
  EXPECT_EQ(tune.patterns[1].cells[63 * 4 + 3].period, 762);
  EXPECT_EQ(tune.patterns[1].cells[63 * 4 + 3].effect, 0xD);
}

TEST(TuneText, RefusesBadInputWithItsLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"order p\npattern p\n64 C-2\n", "t.tune:6: row 64 is out of range"},
      {"order p\npattern p\n05 C-2\n04 C-2\n", "t.tune:7: row 04 comes after row 5"},
      {"order p\npattern p\n00 E#2\n", "'E#2' is not a note"},
      {"order p\npattern p\n00 C-5\n", "'C-5' is not a note"},
      {"order p\npattern p\n00 C-2 32\n", "sample 32 is out of range"},
      {"order p\npattern p\n00 C-2 02\n", "sample 02 is not defined"},
      {"order p\npattern p\n00 C-2 01 C2G\n", "'C2G' is not an effect"},
      {"order p\npattern p\n00 C20 C-2\n", "'C-2' is not a note, sample or effect here"},
      {"order p\npattern p\n00 |||| C-2\n", "has 5 cells for 4 channels"},
      {"order p\npattern p\n00 ... .. ... ...\n", "has too many fields"},
      {"order q\npattern p\n", "pattern 'q' in the order is not defined"},
      {"pattern p\n", "the tune has no order"},
      {"order p\n", "the tune has no pattern"},
      {"order p\npattern p\npattern p\n", "pattern 'p' is defined twice"},
      {"channels 6\n", "channels is 4 or 8"},
      {"order p\npattern p\nchannels 8\n", "channels comes before the first pattern"},
      {"instruments ../elsewhere.ins\n", "must be a plain name in the tune's folder"},
      {"title 123456789012345678901\n", "more than 20 characters"},
      {"sample 2 x volume 65\n", "sample volume is 0..64"},
      {"sample 1 again\n", "sample 1 is defined twice"},
      {"tempo 125\n", "unknown line 'tempo'"},
      {"00 C-2\n", "a row outside a pattern"},
  };
  // The tune and the error are new for each case, so nothing an earlier refusal left behind can
  // satisfy the next one.
  for (const auto& [body, want] : cases) {
    TuneText tune;
    std::string error;
    EXPECT_FALSE(Parse(body, tune, error)) << body;
    // Only a part of the message is compared. The wanted texts that begin with t.tune: also pin
    // the line number; the others leave it open.
    EXPECT_NE(error.find(want), std::string::npos) << body << "\n got: " << error;
  }
}

// A ramp from -50 to 49 that starts again every 100 bytes. The first byte of a sample is therefore
// -50 and differs from its neighbours, which shows a sample placed one byte off. A loop length of
// 0 makes a one-shot.
RenderedSample Bytes(size_t n, uint32_t loopStart = 0, uint32_t loopLength = 0) {
  RenderedSample s;
  for (size_t i = 0; i < n; ++i) s.data.push_back(static_cast<int8_t>(i % 100 - 50));
  s.loopStart = loopStart;
  s.loopLength = loopLength;
  return s;
}

// MOD files store 16-bit values with the high byte first.
uint32_t Word(const std::vector<uint8_t>& f, size_t at) { return (uint32_t{f[at]} << 8) | f[at + 1]; }

TEST(WriteMod, LaysOutWhatThePlayerReads) {
  TuneText tune;
  std::string error;
  ASSERT_TRUE(Parse("title short\norder b a b\npattern a\n00 C-2 01 C20\n"
                    "pattern b\n01 | C-0 17 F0F\n",
                    tune, error))
      << error;
  std::array<RenderedSample, 32> samples{};
  samples[1] = Bytes(100);
  samples[17] = Bytes(1000, 200, 600);
  std::vector<uint8_t> f;
  ASSERT_TRUE(recipe::WriteMod(tune, samples, f, error)) << error;

  // The loader counts patterns from the file size: exactly two here.
  ASSERT_EQ(f.size(), 1084u + 2 * 1024 + 100 + 1000);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 5), "short");
  EXPECT_EQ(std::string(f.begin() + 1080, f.begin() + 1084), "M.K.");
  // This player also plays the entry at the song length: one less than the positions.
  EXPECT_EQ(f[950], 2);
  // The order table holds pattern numbers from byte 952 on: b, a, b becomes 1, 0, 1, and the entry
  // after the last position stays 0.
  EXPECT_EQ(f[952], 1);
  EXPECT_EQ(f[953], 0);
  EXPECT_EQ(f[954], 1);
  EXPECT_EQ(f[955], 0);

  // Sample headers are 30 bytes each and start at byte 20 with slot 1, so slot n stands at 20 + (n
  // - 1) * 30. Inside a header the length is at 22, the volume at 25, the loop start at 26 and the
  // loop length at 28. Lengths and loop points count words of two bytes.
  const size_t h1 = 20, h17 = 20 + 16 * 30;
  EXPECT_EQ(std::string(f.begin() + h1, f.begin() + h1 + 3), "one");
  EXPECT_EQ(Word(f, h1 + 22), 50u);  // words
  EXPECT_EQ(f[h1 + 25], 64);
  EXPECT_EQ(Word(f, h1 + 26), 0u);
  EXPECT_EQ(Word(f, h1 + 28), 1u);  // not looped
  EXPECT_EQ(Word(f, h17 + 22), 500u);
  EXPECT_EQ(f[h17 + 25], 40);
  // The loop given in bytes, 200 and 600, is halved into words.
  EXPECT_EQ(Word(f, h17 + 26), 100u);
  EXPECT_EQ(Word(f, h17 + 28), 300u);
  EXPECT_EQ(f[20 + 1 * 30 + 25], 0);  // unused slot: silent and empty
  EXPECT_EQ(Word(f, 20 + 1 * 30 + 22), 0u);

  // Pattern a row 0 channel 1: period 428 (01ACh), sample 1, C20.
  const uint8_t* a = &f[1084];
  EXPECT_EQ(std::vector<uint8_t>(a, a + 4), (std::vector<uint8_t>{0x01, 0xAC, 0x1C, 0x20}));
  // Pattern b row 1 channel 2: period 1712 (6B0h), sample 17 split over two nibbles, F0F.
  const uint8_t* b = &f[1084 + 1024 + 16 + 4];
  // Sample 17 is 11h: its high digit shares byte 0 with the period's top digit 6, giving 16h, and
  // its low digit shares byte 2 with effect F, giving 1Fh. The address skips pattern a (1,024
  // bytes), one row of 16 bytes and one cell of 4.
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{0x16, 0xB0, 0x1F, 0x0F}));
  // Sample bytes follow the patterns, slot 1 first.
  EXPECT_EQ(static_cast<int8_t>(f[1084 + 2048]), -50);
  // Slot 1 takes exactly its 100 bytes, with nothing between it and slot 17. One byte earlier
  // would read 49, the end of slot 1's ramp.
  EXPECT_EQ(static_cast<int8_t>(f[1084 + 2048 + 100]), -50);
}

TEST(WriteMod, EightChannelsAndRefusals) {
  TuneText tune;
  std::string error;
  ASSERT_TRUE(recipe::ParseTuneText("channels 8\norder p\npattern p\n00 | | | | | | | C-2\n", "t", tune, error));
  std::array<RenderedSample, 32> samples{};
  std::vector<uint8_t> f;
  ASSERT_TRUE(recipe::WriteMod(tune, samples, f, error)) << error;
  // A row of eight cells is 32 bytes, so a pattern doubles to 64 * 32 = 2,048 bytes. With all
  // slots empty no sample data follows.
  EXPECT_EQ(f.size(), 1084u + 2048);
  EXPECT_EQ(std::string(f.begin() + 1080, f.begin() + 1084), "8CHN");
  // The eighth cell starts 28 bytes into the row, and its second byte is the low part of period
  // 428 = 1ACh.
  EXPECT_EQ(f[1084 + 7 * 4 + 1], 0xAC);

  // Each entry breaks one rule. The lengths are odd, too short and too long. Of the loops, 90 + 8
  // stays inside the 100 bytes and is even, so it is refused for being only 8 bytes long; the
  // second starts on an odd byte; the third would end at 120.
  const std::pair<RenderedSample, const char*> bad[] = {
      {Bytes(101), "takes an even 12..65,534"},
      {Bytes(10), "takes an even 12..65,534"},
      {Bytes(65536), "takes an even 12..65,534"},
      {Bytes(100, 90, 8), "a loop the player cannot repeat"},
      {Bytes(100, 51, 20), "a loop the player cannot repeat"},
      {Bytes(100, 80, 40), "a loop the player cannot repeat"},
  };
  for (const auto& [s, want] : bad) {
    // The tune defines no slot 3, yet the bad sample is refused: the checks go by the sample array
    // and not by the slots the tune names.
    samples[3] = s;
    EXPECT_FALSE(recipe::WriteMod(tune, samples, f, error));
    EXPECT_NE(error.find(want), std::string::npos) << error;
  }
  // 31 full samples need more than the card's megabyte.
  for (int i = 1; i <= 31; ++i) samples[i] = Bytes(65534);
  // Each sample is within the length limit by itself; the sum, 31 * 65,534 = 2,031,554 bytes, is
  // what is refused. The loop has also replaced the bad sample in slot 3, which would otherwise
  // fail first.
  EXPECT_FALSE(recipe::WriteMod(tune, samples, f, error));
  EXPECT_NE(error.find("more than its 1048576"), std::string::npos) << error;
}

TEST(BuildModFromFile, ReadsTheInstrumentsBesideTheTune) {
  namespace fs = std::filesystem;
  const test::TempDir temp("tune-files");
  const fs::path& dir = temp.Path();
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before a build reads it.
  auto write = [&](const char* name, const std::string& text) { std::ofstream(dir / name) << text; };
  write("a.ins", "instrument beep\n length 0.1\n layer sine hz 440\nend\n");
  const std::string body = "order p\npattern p\n00 C-2 01\n";
  write("good.tune", "channels 4\ninstruments a.ins\nsample 1 beep\n" + body);
  write("nofile.tune", "channels 4\ninstruments b.ins\nsample 1 beep\n" + body);
  write("noins.tune", "channels 4\ninstruments a.ins\nsample 1 boop\n" + body);

  std::vector<uint8_t> mod;
  std::string error;
  ASSERT_TRUE(recipe::BuildModFromFile((dir / "good.tune").string(), mod, error)) << error;
  // One pattern of 1,024 bytes and the beep: 0.1 s at the default rate of 16,560.47 bytes a second
  // comes to 1,656 bytes.
  EXPECT_EQ(mod.size(), 1084u + 1024 + 1656);
  EXPECT_FALSE(recipe::BuildModFromFile((dir / "nofile.tune").string(), mod, error));
  EXPECT_NE(error.find("nofile.tune:2: cannot open " + (dir / "b.ins").string() + ": there is no such file"),
            std::string::npos)
      << error;
  EXPECT_FALSE(recipe::BuildModFromFile((dir / "noins.tune").string(), mod, error));
  EXPECT_NE(error.find("noins.tune:3: instrument 'boop' is not defined"), std::string::npos) << error;
  EXPECT_FALSE(recipe::BuildModFromFile((dir / "none.tune").string(), mod, error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------

InstrumentDef One(const std::string& text) {
  std::map<std::string, InstrumentDef> defs;
  std::string error;
  EXPECT_TRUE(recipe::ParseInstruments(text, "t.ins", defs, error)) << error;
  // The map is sorted by name, so this is the instrument only as long as the text defines just
  // one. After a failed parse the map may be empty, and begin() must not be dereferenced then.
  return defs.empty() ? InstrumentDef{} : defs.begin()->second;
}

RenderedSample Render(const std::string& text) {
  RenderedSample s;
  std::string error;
  EXPECT_TRUE(recipe::RenderInstrument(One(text), s, error)) << error;
  return s;
}

// Counts the sign changes between neighbours in [from, to). Zero counts as positive, so -1, 0, 1
// is one crossing and not two. A steady tone crosses twice a period, which is why the tests expect
// 2 * pitch * seconds.
int ZeroCrossings(const std::vector<int8_t>& d, size_t from, size_t to) {
  int n = 0;
  for (size_t i = from + 1; i < to; ++i) n += (d[i - 1] < 0) != (d[i] < 0);
  return n;
}

TEST(Notes, PeriodsAndRates) {
  const std::tuple<const char*, int, int> cases[] = {
      {"C-0", 0, 1712}, {"B-0", 11, 906}, {"C-1", 12, 856}, {"C-2", 24, 428},
      {"A-2", 33, 254}, {"B-3", 47, 113}, {"C-4", 48, 107}, {"B-4", 59, 57},
  };
  for (const auto& [name, index, period] : cases) {
    // The index is octave * 12 + semitone: A-2 is 2 * 12 + 9 = 33.
    EXPECT_EQ(recipe::ParseNoteName(name), index) << name;
    EXPECT_EQ(recipe::NotePeriod(index), period) << name;
  }
  EXPECT_EQ(recipe::ParseNoteName("H-2"), -1);
  EXPECT_EQ(recipe::ParseNoteName("B#2"), -1);
  // 88,195 div 214 = 412; 41,160 × 412 / 1,024 = 16,560.47 bytes a second.
  EXPECT_EQ(recipe::PlaybackRateQ16(214), int64_t{41160} * 412 * 64);
  // Pitches are whole millionths of a hertz. A-2 is the 440 Hz A, so C-2 is middle C and these
  // octave numbers run two below the usual ones.
  EXPECT_NEAR(recipe::NotePitchHz(recipe::ParseNoteName("A-2")), 440'000'000, 20);
  EXPECT_NEAR(recipe::NotePitchHz(recipe::ParseNoteName("C-2")), 261'625'565, 50);
}

TEST(FixedMath, SineAndExponentials) {
  using namespace recipe::fx;
  // The 32-bit phase is one full turn, so 40000000h is a quarter turn. Results are scaled so that
  // kQ30 stands for 1.
  EXPECT_EQ(Sin30(0), 0);
  EXPECT_EQ(Sin30(0x40000000u), kQ30);
  EXPECT_EQ(Sin30(0xC0000000u), -kQ30);
  EXPECT_NEAR(Sin30(0x80000000u), 0, 1);
  EXPECT_NEAR(Sin30(0x15555555u), kQ30 / 2, 32);  // 30 degrees
  // The exponent is scaled by kQ24 and counts octaves: one doubles the result, and minus three
  // leaves an eighth.
  EXPECT_EQ(Exp2Q30(0), kQ30);
  EXPECT_EQ(Exp2Q30(kQ24), 2 * kQ30);
  EXPECT_EQ(Exp2Q30(-3 * kQ24), kQ30 / 8);
  EXPECT_NEAR(Exp2Q30(kQ24 / 12), 1137589835, 32);  // a semitone
  EXPECT_NEAR(ExpNegQ30(11629080), kQ30 / 2, 2);    // e^-ln2
  EXPECT_EQ(ISqrt(1 << 30), 1 << 15);
  // The root is rounded down: 99 gives 9, though 9.95 is nearer to 10.
  EXPECT_EQ(ISqrt(99), 9);
}

TEST(Instruments, RenderToTheRightLengthPitchAndLevel) {
  // 1,000 Hz for 0.5 s at C-3's rate of 16,560.47 Hz.
  RenderedSample s = Render("instrument a\n note C-3\n length 0.5\n layer sine hz 1000\nend\n");
  // 0.5 * 16,560.47 is 8,280.2, cut to the even length the MOD layout demands.
  ASSERT_EQ(s.data.size(), 8280u);
  EXPECT_EQ(s.loopLength, 0u);
  EXPECT_NEAR(ZeroCrossings(s.data, 0, s.data.size()), 1000, 3);
  // Captures s by reference, so it measures whichever sample was rendered last.
  auto loudest = [&] {
    int l = 0;
    for (int8_t v : s.data) l = std::max(l, std::abs(int{v}));
    return l;
  };
  EXPECT_EQ(loudest(), 127);
  EXPECT_EQ(s.data.back(), 0);  // a one-shot ends on silence

  // The root follows the note: middle C on C-2 (8,280 Hz), 0.4 s.
  s = Render("instrument b\n note C-2\n length 0.4\n peak 0.5\n layer triangle\nend\n");
  EXPECT_NEAR(ZeroCrossings(s.data, 0, s.data.size()), 2 * 261.6 * 0.4, 3);
  // Half of the full 127 is 63.5, rounded up to 64.
  EXPECT_EQ(loudest(), 64);

  // A decay that has run for ten time constants leaves nothing.
  s = Render("instrument c\n length 0.3\n layer noise\n  amp decay 0.01\nend\n");
  EXPECT_TRUE(std::all_of(s.data.end() - 1000, s.data.end(), [](int8_t v) { return v == 0; }));
}

TEST(Instruments, LoopsRepeatSeamlessly) {
  for (const char* text : {
           "instrument a\n note C-2\n root C-0\n length 0.7\n loop 0.25\n layer saw voices 2 spread 10\n"
           "  filter lowpass 400 res 0.5\nend\n",
           "instrument b\n length 1\n loop 0.3\n layer sine ratio 1.01\n  vibrato 5 20\nend\n",
           "instrument c\n length 1\n loop 0.4\n layer noise\n  filter lowpass 2000\nend\n",
       }) {
    RenderedSample s = Render(text);
    ASSERT_GT(s.loopLength, 0u) << text;
    EXPECT_EQ(s.loopStart % 2, 0u);
    EXPECT_EQ(s.loopLength % 2, 0u);
    // The sample stops where its loop does; no bytes are stored that would never be reached.
    EXPECT_EQ(s.loopStart + s.loopLength, s.data.size());
    // The jump from the loop's end back to its start is no bigger than the
    // steps the sound takes anyway.
    int biggest = 0;
    // Starts one past the loop's start so that both bytes of each step belong to the loop; the
    // jump back is measured separately below.
    for (size_t i = s.loopStart + 1; i < s.data.size(); ++i) {
      biggest = std::max(biggest, std::abs(s.data[i] - s.data[i - 1]));
    }
    int wrap = std::abs(s.data[s.loopStart] - s.data.back());
    EXPECT_LE(wrap, biggest) << text;
  }
  // A looped bass tone holds whole periods: C2 at 8,280 Hz is 126.6 samples.
  RenderedSample s = Render("instrument a\n note C-2\n root C-0\n length 0.7\n loop 0.25\n layer sine\nend\n");
  double periods = s.loopLength / (8280.47 / 65.406);
  // 0.02 of a period is about 2.5 samples, which leaves room for rounding the loop to an even
  // number of bytes.
  EXPECT_NEAR(periods, std::round(periods), 0.02);
}

TEST(Instruments, StringsAndDrumsSound) {
  // A plucked string at A3 rings on at its pitch after the pluck.
  RenderedSample s = Render("instrument s\n note C-3\n root 220\n length 1.5\n layer pluck decay 2 bright 0.9\nend\n");
  // At C-3's rate this is the second half-second of the sound, well after the pluck itself.
  EXPECT_NEAR(ZeroCrossings(s.data, 8280, 16560), 2 * 220 * 0.5, 8);
  int late = 0;
  for (size_t i = 16560; i < 18000; ++i) late = std::max(late, std::abs(int{s.data[i]}));
  EXPECT_GE(late, 3);
  // A kick's glide ends at its own pitch.
  s = Render("instrument k\n length 0.4\n layer sine hz 50\n  pitch 30 0.02\n  amp decay 0.2\nend\n");
  // The range runs from 0.2 s to the end at 0.4 s, ten times the pitch line's 0.02 s after the
  // start, so about 20 crossings of a plain 50 Hz are left.
  EXPECT_NEAR(ZeroCrossings(s.data, 3312, 6624), 2 * 50 * 0.2, 2);
}

TEST(Instruments, StandOnNoOffset) {
  // A narrow pulse, a thump whose first half-wave outweighs the rest and a
  // looped pulse would each carry an offset of several levels; none is left.
  for (const char* text : {
           "instrument a\n length 0.3\n layer pulse width 0.2\n  amp attack 0.001 decay 0.09\nend\n",
           "instrument b\n length 0.3\n layer sine hz 45\n  amp decay 0.015\nend\n",
           "instrument c\n length 1\n loop 0.4\n layer pulse width 0.1\nend\n",
       }) {
    RenderedSample s = Render(text);
    // A looped sample is judged by its loop alone, since that part repeats for as long as the note
    // is held; a one-shot is judged whole.
    const size_t from = s.loopLength > 0 ? s.loopStart : 0;
    int64_t sum = 0;
    for (size_t i = from; i < s.data.size(); ++i) sum += s.data[i];
    EXPECT_LE(std::abs(static_cast<double>(sum) / static_cast<double>(s.data.size() - from)), 0.1) << text;
  }
}

TEST(Instruments, RefuseBadDefinitions) {
  const std::pair<const char*, const char*> cases[] = {
      {"layer sine\n", "t.ins:1: 'layer' outside an instrument"},
      {"instrument a\n length 1\n amp decay 1\n", "t.ins:3: 'amp' before the first layer"},
      {"instrument a\n length 1\n layer organ\n", "unknown layer kind 'organ'"},
      {"instrument a\n length 1\n layer sine colour 3\n", "unknown layer setting 'colour'"},
      {"instrument a\n length 1\n layer sine level\n", "'level' has no value"},
      {"instrument a\n length 1\n layer sine level 1.2.3\n", "'1.2.3' is not a number"},
      {"instrument a\n length 1\n layer sine level 0.1234567\n", "is not a number"},
      {"instrument a\n length 1\n layer sine voices 2.5\n", "voices is a whole number"},
      {"instrument a\n length 11\n", "length 11 is out of range"},
      {"instrument a\n length 1\n layer sine\n partial 1 1 1\n", "'partial' belongs to a modes layer"},
      {"instrument a\n length 1\n layer modes\n", "a modes layer needs at least one partial"},
      {"instrument a\n layer sine\n", "instrument 'a' has no length"},
      {"instrument a\n length 1\n", "instrument 'a' has no layer"},
      {"instrument a\n length 1\n note H-2\n", "'H-2' is not a note"},
      {"instrument a\n length 1\n layer sine\n filter comb 100\n", "unknown filter kind 'comb'"},
      {"instrument a\n length 1\n layer sine\n filter lowpass 100 lfo 2\n", "'lfo' has no value"},
      {"instrument a\nend\ninstrument a\n", "instrument 'a' is defined twice"},
  };
  for (const auto& [text, want] : cases) {
    // A fresh map for each case, as nearly every one defines an instrument 'a'. The last case is
    // refused as a duplicate although its first 'a' has neither length nor layer, so the parser
    // does not reject an incomplete instrument at its end line.
    std::map<std::string, InstrumentDef> defs;
    std::string error;
    EXPECT_FALSE(recipe::ParseInstruments(text, "t.ins", defs, error)) << text;
    EXPECT_NE(error.find(want), std::string::npos) << text << "\n got: " << error;
  }
  // What parses but cannot become a sample.
  const std::pair<const char*, const char*> unrenderable[] = {
      {"instrument a\n note C-4\n length 2\n layer sine\nend\n", "more than a sample can hold"},
      {"instrument a\n length 0.0005\n layer sine\nend\n", "is too short"},
      {"instrument a\n length 0.5\n loop 0.6\n layer sine\nend\n", "a loop as long as the sample"},
      {"instrument a\n length 0.5\n layer sine level 0\nend\n", "renders silent"},
  };
  // The sizes behind the first two: C-4 plays at about 33,121 bytes a second, so 2 s need some
  // 66,242 bytes against the limit of 65,534, and 0.0005 s at the default rate is 8 bytes where 12
  // are the least.
  for (const auto& [text, want] : unrenderable) {
    RenderedSample s;
    std::string error;
    // One() itself expects the text to parse, so the refusal has to come from the rendering.
    EXPECT_FALSE(recipe::RenderInstrument(One(text), s, error)) << text;
    EXPECT_NE(error.find(want), std::string::npos) << text << "\n got: " << error;
  }
}

}  // namespace
