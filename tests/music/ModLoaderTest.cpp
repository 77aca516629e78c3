// Loading tunes: layouts, signatures, the pattern count, the sample upload.
#include <gtest/gtest.h>

#include <optional>

#include "support/PlayerHarness.h"

namespace {

using harness::MakeSample;
using harness::Player;
using modfixture::Mod;

// Builds tunes in memory, has LoadTune read them inside a simulated program run and checks the
// exit status, the console, the Tune and PlayState globals and the sound card's memory and
// registers. Most tests start from this two-pattern tune, change one property and pass its bytes
// to Load, which hands control to a callback once LoadTune has returned. Those callbacks must do
// their checks there, while the program is still running and the tune is in place. The tests of a
// missing file and of replacing a tune drive the Player themselves.
Mod TwoPatternTune() {
  Mod mod;
  mod.songLength = 2;
  mod.orders[0] = 1;
  mod.orders[1] = 0;
  mod.At(1, 1, 1) = {428, 1, 0, 0};
  mod.samples.push_back(MakeSample(100));
  return mod;
}

// Tells the two kinds of failure apart: a refusal returns false and the program goes on, while a
// fatal error ends the program inside LoadTune and leaves `loaded` empty.
struct LoadResult {
  int status = -1;
  std::optional<bool> loaded;  // empty when LoadTune did not return
  std::vector<std::string> console;
};

// `after` runs whether LoadTune returned true or false, but not when the program ended inside it.
LoadResult Load(const std::vector<uint8_t>& bytes, const std::function<void(pc::Machine&)>& after = {}) {
  Player p;
  p.AddTune(bytes);
  LoadResult r;
  r.status = p.Run([&](pc::Machine& m) {
    r.loaded = LoadTune("tune.mod");
    if (after) after(m);
  });
  r.console = p.out.lines;
  return r;
}

TEST(LoadTune, ReadsBothLayoutsAndEverySignature) {
  struct Case {
    const char* signature;
    bool shortLayout;
    int channels;
    uint16_t channelCount, patternBytes;
    uint8_t sampleCount;
  };
  // A pattern is 64 rows of 4-byte cells, one for each channel: 64 * 4 * 4 = 1024 bytes, or 2048
  // with 8 channels.
  for (Case c : {Case{"M.K.", false, 4, 4, 1024, 31}, Case{"FLT4", false, 4, 4, 1024, 31},
                 Case{"4CHN", false, 4, 4, 1024, 31}, Case{"8CHN", false, 8, 8, 2048, 31},
                 Case{"M.K.", true, 4, 4, 1024, 15}, Case{"8CHN", true, 8, 8, 2048, 15}}) {
    SCOPED_TRACE(testing::Message() << c.signature << (c.shortLayout ? " short" : ""));
    Mod mod = TwoPatternTune();
    mod.signature = c.signature;
    mod.shortLayout = c.shortLayout;
    mod.channels = c.channels;
    // The patterns made for four channels are dropped and pattern 1 is made again, now that the
    // channel count is set.
    mod.patterns.clear();
    mod.At(1, 1, 1) = {428, 1, 0, 0};
    Load(mod.Bytes(), [&](pc::Machine& m) {
      EXPECT_EQ(Tune.channelCount, c.channelCount);
      EXPECT_EQ(Tune.patternBytes, c.patternBytes);
      EXPECT_EQ(Tune.sampleCount, c.sampleCount);
      EXPECT_EQ(Tune.songLength, 2);
      EXPECT_EQ(Tune.orders[0], 1);
      EXPECT_EQ(Tune.patternCount, 2);
      // Pattern 1 sits in slot 2 with its first cell intact.
      const uint8_t* cell = pc::RamPointer(Tune.patterns[2], 4);
      // Slots count from 1, so the file's pattern 1 is in slot 2. The second byte of a cell is the
      // low byte of its period, 0xAC for 428.
      EXPECT_EQ(cell[1], 428 & 0xFF);
      // The sample bytes follow the patterns and reach the card.
      EXPECT_EQ(Tune.samples[1].begin, 48u);
      for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(m.gus->PeekMemory(48 + i), i & 0x7F);
    });
  }
}

// An unplayable file with a known kind of signature gives a quiet false and status 0; one without
// a usable signature prints the message and ends the program with status 1.
TEST(LoadTune, RefusesWhatItCannotPlay) {
  constexpr const char* kNoMod = "Keine g\x81ltige .MOD - Datei !!!";
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int status;
    std::optional<bool> loaded;
    bool message;
  };
  // Only the signature differs from a tune that loads, so nothing else can cause the refusal. K.FL
  // is what M.K. and FLT4 contain when written one after the other.
  auto with = [](const char* signature) {
    Mod mod = TwoPatternTune();
    mod.signature = signature;
    return mod.Bytes();
  };
  std::vector<Case> cases = {
      {"6CHN", with("6CHN"), 0, false, false},
      {"inside the text, none of the five", with("K.FL"), 0, false, false},
      {"no signature", with("ABCD"), 1, std::nullopt, true},
      {"too short for a signature", std::vector<uint8_t>(500, 0), 1, std::nullopt, true},
      {"empty", {}, 1, std::nullopt, true},
  };
  {
    // More patterns than the 127 slots hold.
    Mod many = TwoPatternTune();
    // The count comes from the file size, so 126 KB of trailer on top of the two real patterns
    // makes 128, one more than fits.
    many.trailer.resize(126 * 1024);
    cases.push_back({"128 patterns", many.Bytes(), 0, false, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadResult r = Load(c.bytes);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.loaded, c.loaded);
    EXPECT_EQ(r.console, c.message ? std::vector<std::string>{kNoMod} : std::vector<std::string>{});
  }
  {
    // A file cut short in its samples: the sample read comes up short, which
    // ends the program with the run-time check's error 100.
    Mod big = TwoPatternTune();
    big.samples[0] = MakeSample(8000);
    std::vector<uint8_t> b = big.Bytes();
    // The header still promises 8000 sample bytes while only 1000 bytes follow its 1084, so the
    // read falls short wherever the samples are taken to start.
    b.resize(1084 + 1000);
    LoadResult r = Load(b);
    EXPECT_EQ(r.status, 100);
    EXPECT_EQ(r.console, std::vector<std::string>{"Runtime error 100 at BlockRead(tune.mod)."});
  }
  // A file that is not there ends the program through the error test.
  Player p;
  EXPECT_EQ(p.Run([](pc::Machine&) { LoadTune("none.mod"); }), 2);
}

// Division drops a remainder: 3 * 1024 + 1023 bytes are still 3 patterns. With 256 KB extra the
// quotient is 259, which leaves 3 in 8 bits, so that file loads.
TEST(LoadTune, CountsPatternsFromTheFileSize) {
  struct Case {
    size_t patterns;
    size_t extraBytes;
    uint8_t patternCount;
  };
  // The count is what lies between header and samples, divided, in 8 bits.
  for (Case c : {Case{3, 0, 3}, Case{3, 1023, 3}, Case{0, 0, 0}, Case{127, 0, 127},
                 Case{3, 256 * 1024, 3}}) {
    SCOPED_TRACE(testing::Message() << c.patterns << " + " << c.extraBytes);
    Mod mod;
    mod.samples.push_back(MakeSample(300));
    for (size_t i = 0; i < c.patterns; ++i) mod.At(i, 1, 1) = {static_cast<uint16_t>(100 + i), 0, 0, 0};
    std::vector<uint8_t> b = mod.Bytes();
    // The extra bytes go between the patterns and the samples, so the real patterns keep their
    // places and the last one can be checked by its own period, 100 plus its index.
    b.insert(b.begin() + static_cast<ptrdiff_t>(1084 + 1024 * c.patterns), c.extraBytes, 0);
    Load(b, [&](pc::Machine& m) {
      EXPECT_EQ(Tune.patternCount, c.patternCount);
      if (c.patterns > 0) {
        EXPECT_EQ(pc::RamPointer(Tune.patterns[c.patterns], 2)[1], 100 + c.patterns - 1);
      }
    });
  }
}

// Each uploaded sample begins at the next multiple of 16 above the previous end: 148 leads to 160,
// and 192, already a multiple, to 208.
TEST(LoadTune, UploadsSamplesWithGapsAndSkipsShortOnes) {
  Mod mod;
  mod.samples.push_back(MakeSample(100, 0, 64));                // 48..147, loop of 1 word: not looped
  mod.samples.back().loopWords = 1;
  mod.samples.push_back(MakeSample(32, 5, 20));                 // 160..191, looped 4..13
  mod.samples.back().loopStartWords = 2;
  mod.samples.back().loopWords = 5;
  mod.samples.push_back(MakeSample(0, 0));                      // no card memory
  mod.samples.push_back(MakeSample(4, 9));                      // 2 words: none
  mod.samples.push_back(MakeSample(10, 9));                     // 5 words: none
  mod.samples.push_back(MakeSample(12, -7, 7));                 // after a full gap: 208
  mod.samples.back().loopStartWords = 0x8000;                   // loop arithmetic in 16 bits
  mod.samples.back().loopWords = 0x8008;
  Load(mod.Bytes(), [&](pc::Machine& m) {
    struct Expect {
      // For a looped sample `end` is the loop's end, not the data's: sample 2 loops from 160 + 4
      // to 164 + 10 = 174. For sample 6 the doubled word counts wrap in 16 bits, 0x10000 to 0 and
      // 0x10010 to 16. Samples without card memory keep their length and volume but have zero
      // addresses.
      uint32_t begin, loopStart, end;
      uint16_t length, volume;
      uint8_t loopMode;
    };
    const Expect expected[] = {
        {48, 48, 148, 100, 64, 0},
        {160, 164, 174, 32, 20, 8},
        {0, 0, 0, 0, 64, 0},
        {0, 0, 0, 4, 64, 0},
        {0, 0, 0, 10, 64, 0},
        {208, 208, 208 + 16, 12, 7, 8},
    };
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i + 1);
      const SampleRecord& s = Tune.samples[i + 1];
      EXPECT_EQ(s.begin, expected[i].begin);
      EXPECT_EQ(s.loopStart, expected[i].loopStart);
      EXPECT_EQ(s.end, expected[i].end);
      EXPECT_EQ(s.length, expected[i].length);
      EXPECT_EQ(s.volume, expected[i].volume);
      EXPECT_EQ(s.loopMode, expected[i].loopMode);
    }
    // The skipped bytes were passed over: sample 6 holds its own bytes.
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(static_cast<int8_t>(m.gus->PeekMemory(208 + i)), -7);
    EXPECT_EQ(m.gus->PeekMemory(192), 0);  // the gap stays untouched
    // The end of the last upload, 208 + 12, before any rounding for a next sample.
    EXPECT_EQ(Tune.cardNext, 220u);
  });
}

TEST(LoadTune, LeavesTheVoicesStoppedAndPanned) {
  struct Case {
    const char* signature;
    int channels;
    std::vector<int> pans;  // voices 1..8
  };
  for (const Case& c : {Case{"M.K.", 4, {7, 5, 9, 7, 0, 0, 0, 0}}, Case{"8CHN", 8, {7, 7, 7, 7, 7, 7, 7, 7}}}) {
    SCOPED_TRACE(c.signature);
    Mod mod = TwoPatternTune();
    mod.signature = c.signature;
    mod.channels = c.channels;
    mod.patterns.clear();
    mod.At(0, 1, 1) = {};
    Load(mod.Bytes(), [&](pc::Machine&) {
      std::vector<int> pans;
      // Registers are read back at their write number plus 0x80, and the last argument selects a
      // 16-bit read. Pan 7 is the middle, lower is left and higher is right.
      for (uint8_t v = 1; v <= 8; ++v) pans.push_back(harness::ReadVoiceRegister(v, 0x8C, false));
      EXPECT_EQ(pans, c.pans);
      for (uint8_t v = 1; v <= 31; ++v) {
        // Both stop bits are set.
        EXPECT_EQ(harness::ReadVoiceRegister(v, 0x80, false), 3);
        EXPECT_EQ(harness::ReadVoiceRegister(v, 0x81, true), 12000);
        EXPECT_EQ(harness::ReadVoiceRegister(v, 0x89, true), 0x1500);
      }
      EXPECT_EQ(PlayState.row, 0);
      // One before the first position: the first row read, on the sixth tick at speed 6, moves on
      // to position 0 and row 1.
      EXPECT_EQ(PlayState.orderPos, -1);
      EXPECT_EQ(PlayState.tick, 0);
      EXPECT_EQ(PlayState.speed, 6);
    });
  }
}

TEST(LoadTune, ReplacesThePreviousTuneAndShutdownGivesItAllBack) {
  Player p;
  Mod big = TwoPatternTune();
  // Naming pattern 40 makes the file hold 41 patterns, so memory kept from this tune would show
  // clearly in the count below.
  big.At(40, 1, 1) = {};
  p.AddTune(big.Bytes(), "a.mod");
  p.AddTune(TwoPatternTune().Bytes(), "b.mod");
  p.Run([](pc::Machine& m) {
    uint32_t before = m.dos.HeapFreeBytes();
    ASSERT_TRUE(LoadTune("a.mod"));
    EXPECT_EQ(Tune.patternCount, 41);
    ASSERT_TRUE(LoadTune("b.mod"));
    EXPECT_EQ(Tune.patternCount, 2);
    // Only the second tune's two patterns of 1024 bytes are still taken from the heap, so the
    // first tune's 41 were given back during the second load.
    EXPECT_EQ(before - m.dos.HeapFreeBytes(), 2u * 1024);
    MusicShutdown();
    EXPECT_EQ(m.dos.HeapFreeBytes(), before);
    EXPECT_FALSE(TuneLoaded);
    MusicTick();  // no tune: nothing happens
    // Every file the loader opened is closed again.
    for (size_t h = 5; h < m.dos.files.size(); ++h) EXPECT_FALSE(m.dos.files[h].used);
  });
}

}  // namespace
