// The sound card model driven through its ports, with a clock the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "pc/Gus.h"

namespace {

constexpr uint16_t kBase = 0x220;

class GusTest : public ::testing::Test {
 protected:
  GusTest() : gus(pc::GusSettings{kBase, 1024}, clock) { Start(); }

  // Collects `driven`'s stream and starts it: running, output on, 15 voices (41,160 Hz).
  void Start() {
    driven->onAudio = [this](pc::Time start, int rate, const int16_t* s, size_t n) {
      if (frames() == 0) firstStart = start;
      rates.push_back(rate);
      out.insert(out.end(), s, s + 2 * n);
    };
    Reg8(0x4C, 3);
    driven->Out8(kBase, 0);
    Reg8(0x0E, 0xCE);
  }

  void Voice(uint8_t v) { driven->Out8(kBase + 0x102, v); }
  void Reg8(uint8_t reg, uint8_t value) {
    driven->Out8(kBase + 0x103, reg);
    driven->Out8(kBase + 0x105, value);
  }
  void Reg16(uint8_t reg, uint16_t value) {
    driven->Out8(kBase + 0x103, reg);
    driven->Out16(kBase + 0x104, value);
  }
  uint16_t Read16(uint8_t reg) {
    driven->Out8(kBase + 0x103, reg);
    uint16_t v = 0;
    driven->In16(kBase + 0x104, v);
    return v;
  }
  uint8_t Read8(uint8_t reg) {
    driven->Out8(kBase + 0x103, reg);
    return driven->In8(kBase + 0x105);
  }
  // A 20.9 address into a register pair.
  void Address(uint8_t high, uint32_t bytes, uint32_t fraction = 0) {
    uint32_t a = (bytes << 9) | fraction;
    Reg16(high, static_cast<uint16_t>(a >> 16));
    Reg16(static_cast<uint8_t>(high + 1), static_cast<uint16_t>(a));
  }
  void Poke(uint32_t address, const std::vector<int8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      uint32_t a = address + static_cast<uint32_t>(i);
      Reg16(0x43, static_cast<uint16_t>(a));
      Reg8(0x44, static_cast<uint8_t>(a >> 16));
      driven->Out8(kBase + 0x107, static_cast<uint8_t>(bytes[i]));
    }
  }
  // Voice `v` plays bytes [begin, end) with a loop from `loop` (control 8) or
  // once (control 0), at full level F000h (an exact half) and pan `pan`.
  void Play(uint8_t v, uint32_t begin, uint32_t loop, uint32_t end, uint8_t control,
            uint16_t frequency, uint8_t pan = 0, uint16_t volume = 0xF000) {
    Voice(v);
    Reg8(0x00, 3);
    Address(0x0A, begin);
    Address(0x02, loop);
    Address(0x04, end);
    Reg16(0x01, frequency);
    Reg8(0x0C, pan);
    Reg16(0x09, volume);
    Reg8(0x00, control);
  }
  // Renders until `count` frames have come out at the present rate.
  void RenderFrames(int64_t count) {
    ticking->AdvanceTo(gus_start_ + pc::RationalCountToTime(count, pc::Gus::kMixClockHz, driven->ActiveVoices()));
    driven->RenderUpTo(ticking->Now());
  }
  size_t frames() const { return out.size() / 2; }
  int Left(size_t i) const { return out[2 * i]; }
  int Right(size_t i) const { return out[2 * i + 1]; }

  pc::Clock clock;  // moved by the test
  pc::Time gus_start_ = 0;
  pc::Gus gus;
  pc::Gus* driven = &gus;       // the card the helpers drive
  pc::Clock* ticking = &clock;  // and its clock
  std::vector<int16_t> out;
  std::vector<int> rates;
  pc::Time firstStart = -1;
};

TEST_F(GusTest, ActiveVoicesSetTheMixingRate) {
  struct Case {
    uint8_t value;
    int voices;
    int rate;
  };
  // Bits 4..0 hold count - 1; fewer than 14 voices are not possible.
  for (Case c : {Case{0xCE, 15, 41160}, Case{0xCD, 14, 44100}, Case{0xC0, 14, 44100},
                 Case{0xDF, 32, 19294}, Case{0xD3, 20, 30870}}) {
    SCOPED_TRACE(c.value);
    pc::Clock still;
    pc::Gus card(pc::GusSettings{kBase, 1024}, still);
    card.Out8(kBase + 0x103, 0x0E);
    card.Out8(kBase + 0x105, c.value);
    EXPECT_EQ(card.ActiveVoices(), c.voices);
    EXPECT_EQ(card.MixRate(), c.rate);
  }
  // One second of virtual time gives one second of samples at that rate.
  clock.AdvanceTo(pc::kPicosPerSecond);
  gus.RenderUpTo(clock.Now());
  EXPECT_EQ(frames(), 41160u);
  EXPECT_EQ(rates.back(), 41160);
}

TEST_F(GusTest, PitchFollowsTheFrequencyRegister) {
  // A 64-byte square wave, looped: F × 41,160 / 1,024 bytes a second make
  // F × 41,160 / 65,536 cycles a second, counted at the rising edges.
  std::vector<int8_t> square(64);
  for (int i = 0; i < 64; ++i) square[i] = i < 32 ? 100 : -100;
  Poke(0x1000, square);
  // Ten seconds tell an odd value from its even neighbour.
  for (uint16_t f : {101, 512, 1024, 2999, 12000}) {
    SCOPED_TRACE(f);
    out.clear();
    gus_start_ = clock.Now();
    Play(1, 0x1000, 0x1000, 0x1040, 8, f);
    RenderFrames(411600);
    int rising = 0;
    for (size_t i = 1; i < frames(); ++i) rising += Left(i - 1) <= 0 && Left(i) > 0;
    double expected = f * 411600.0 / 1024 / 64;
    EXPECT_NEAR(rising, expected, 1.0);
  }
}

TEST_F(GusTest, StepsWithLinearInterpolation) {
  Poke(0x100, {0, 64, -64, 0});
  // Half a byte per sample: every second sample lies halfway between two bytes.
  Play(1, 0x100, 0x100, 0x104, 0, 512);
  RenderFrames(6);
  std::vector<int> left;
  for (size_t i = 0; i < 6; ++i) left.push_back(Left(i));
  // At level F00h and pan 0 a byte b comes out as b × 128.
  EXPECT_EQ(left, (std::vector<int>{0, 32 * 128, 64 * 128, 0, -64 * 128, -32 * 128}));
}

TEST_F(GusTest, OneShotVoiceStopsAtItsEnd) {
  Poke(0x2000, std::vector<int8_t>(120, 50));
  Play(3, 0x2000, 0x2000, 0x2000 + 100, 0, 1024);
  RenderFrames(300);
  for (size_t i = 0; i < 300; ++i) ASSERT_EQ(Left(i), i < 100 ? 50 * 128 : 0) << i;
  Voice(3);
  EXPECT_EQ(Read8(0x80) & 1, 1);  // stopped
  EXPECT_EQ(Read16(0x8A), (0x2000 + 100) >> 7);
  EXPECT_EQ(Read16(0x8B), ((0x2000 + 100) & 0x7F) << 9);
}

TEST_F(GusTest, LoopingVoiceWrapsWithItsOvershoot) {
  std::vector<int8_t> ramp(64);
  for (int i = 0; i < 64; ++i) ramp[i] = static_cast<int8_t>(i);
  Poke(0x3000, ramp);
  // Three bytes a sample, loop 20..39: 0, 3, ... 39, then 42 becomes 22.
  Play(2, 0x3000, 0x3000 + 20, 0x3000 + 40, 8, 3072);
  RenderFrames(30);
  std::vector<int> positions;
  for (size_t i = 0; i < 30; ++i) positions.push_back(Left(i) / 128);
  std::vector<int> expected;
  int p = 0;
  for (int i = 0; i < 30; ++i) {
    expected.push_back(p);
    p += 3;
    if (p >= 40) p = 20 + (p - 40) % 20;
  }
  EXPECT_EQ(positions, expected);
  // The position register already holds the wrapped address.
  Voice(2);
  uint32_t pos = (uint32_t{Read16(0x8A)} << 16 | Read16(0x8B)) >> 9;
  EXPECT_EQ(pos, 0x3000u + static_cast<uint32_t>(p));
}

TEST_F(GusTest, DegenerateLoopHoldsAtItsStart) {
  Poke(0x500, {10, 20, 30, 40});
  // Loop start after the end: the voice stays at the start, memory-safe.
  Play(1, 0x500, 0x502, 0x501, 8, 1024);
  RenderFrames(5);
  EXPECT_EQ(Left(0), 10 * 128);
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(Left(i), 30 * 128);
}

TEST_F(GusTest, RampsMoveTheLevelAtTheirRateAndStopExactly) {
  Poke(0x800, std::vector<int8_t>(16, 100));
  struct Case {
    uint8_t rateBits;
    bool down;
  };
  // 15 steps of 16 levels between F00h and FF0h: 15 × (1, 8, 64, 512) samples.
  for (Case c : {Case{0, false}, Case{1, false}, Case{2, false}, Case{3, false}, Case{1, true},
                 Case{3, true}}) {
    SCOPED_TRACE(testing::Message() << int(c.rateBits) << (c.down ? " down" : " up"));
    int period = 1 << (3 * c.rateBits);
    out.clear();
    gus_start_ = clock.Now();
    Play(1, 0x800, 0x800, 0x810, 8, 1024, 0, c.down ? 0xFF00 : 0xF000);
    Reg8(0x06, static_cast<uint8_t>(c.rateBits << 6 | 16));
    Reg8(0x07, 0xF0);
    Reg8(0x08, 0xFF);
    Reg8(0x0D, c.down ? 0x40 : 0x00);
    int total = 15 * period;
    RenderFrames(total + 50);
    int first = Left(0), last = Left(static_cast<size_t>(total));
    EXPECT_EQ(first, Left(static_cast<size_t>(period - 1)));
    EXPECT_NE(Left(static_cast<size_t>(total - 1)), last);
    EXPECT_EQ(last, Left(static_cast<size_t>(total + 49)));
    EXPECT_EQ(c.down ? first > last : first < last, true);
    Voice(1);
    EXPECT_EQ(Read16(0x89), c.down ? 0xF000 : 0xFF00);
    EXPECT_EQ(Read8(0x8D) & 1, 1);  // the ramp has stopped
  }
}

TEST_F(GusTest, LoopedConstantStaysConstantThroughEveryWrap) {
  // A constant of 60 with other bytes right behind the loop's end: inside
  // the sample, a following sample or the top of card memory (whose next
  // address is 0).
  struct Case {
    const char* name;
    uint32_t begin, loop, end, endFraction;
    uint16_t frequency;
  };
  const Case cases[] = {
      {"loop to the sample's end, a sample behind", 0x4000, 0x4010, 0x4040, 0, 333},
      {"loop inside the sample", 0x4000, 0x4008, 0x4020, 0, 205},
      {"whole bytes a step", 0x4000, 0x4010, 0x4040, 0, 2048},
      {"wide steps", 0x4000, 0x4010, 0x4040, 0, 2999},
      {"a short loop", 0x4000, 0x4030, 0x403B, 0, 700},
      {"an end between bytes", 0x4000, 0x4010, 0x4040, 256, 333},
      {"the top of card memory", 0xFFF80, 0xFFFA0, 0xFFFFF, 256, 461},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Poke(0, {-100});
    Poke(0x4000, std::vector<int8_t>(0x80, -100));
    Poke(0xFFF80, std::vector<int8_t>(0x80, 60));
    if (c.begin == 0x4000) Poke(c.begin, std::vector<int8_t>(c.end - c.begin + (c.endFraction ? 1 : 0), 60));
    out.clear();
    gus_start_ = clock.Now();
    Play(1, c.begin, c.loop, 0, 8, c.frequency);
    Address(0x04, c.end, c.endFraction);
    RenderFrames(6000);  // dozens of wraps
    int wrong = 0;
    for (size_t i = 0; i < frames(); ++i) wrong += Left(i) != 60 * 128;
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(GusTest, LoopedSineOfWholePeriodsHasNoStepAtTheWrap) {
  // Four periods of 64 bytes, loud noise behind the loop's end.
  std::vector<int8_t> sine(4 * 64 + 16);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = i < 256 ? static_cast<int8_t>(std::lround(100 * std::sin(2 * M_PI * static_cast<double>(i) / 64)))
                      : static_cast<int8_t>(i % 2 ? 127 : -128);
  Poke(0x6000, sine);
  const uint16_t inc = 333;
  Play(1, 0x6000, 0x6000, 0x6100, 8, inc);
  RenderFrames(20000);
  // The linear interpolation's own error, apart from the samples that blend
  // the loop's last byte, against the error of those.
  double own = 0, atWrap = 0;
  uint64_t pos = 0;
  for (size_t i = 0; i < frames(); ++i, pos = (pos + inc) % (256 << 10)) {
    double ideal = 128 * 100 * std::sin(2 * M_PI * static_cast<double>(pos) / 1024 / 64);
    double& worst = pos >> 10 == 255 ? atWrap : own;
    worst = std::max(worst, std::fabs(Left(i) - ideal));
  }
  EXPECT_GT(atWrap, 0);
  EXPECT_LE(atWrap, own);
}

TEST_F(GusTest, OneShotVoiceBlendsItsLastByteWithTheNext) {
  Poke(0x7000, {40, 40, 40, 40, -40});
  Play(1, 0x7000, 0x7000, 0x7004, 0, 512);
  RenderFrames(10);
  // Half a byte a sample: the last sample lies halfway to the byte behind.
  EXPECT_EQ(Left(6), 40 * 128);
  EXPECT_EQ(Left(7), 0);
  EXPECT_EQ(Left(8), 0);  // stopped
}

TEST_F(GusTest, PanFollowsAConstantPowerLawWithSevenInTheMiddle) {
  Poke(0x900, std::vector<int8_t>(16, 100));
  const double full = 100 * 256 * 511.0 / 512;  // level FFFh
  std::vector<int> left, right;
  for (uint8_t p = 0; p < 16; ++p) {
    out.clear();
    gus_start_ = clock.Now();
    Play(1, 0x900, 0x900, 0x910, 8, 1024, p, 0xFFF0);
    RenderFrames(4);
    left.push_back(Left(2));
    right.push_back(Right(2));
  }
  for (int p = 0; p < 16; ++p) {
    SCOPED_TRACE(p);
    // 45°/7 a step up to the middle, 45°/8 a step above it.
    double angle = M_PI / 4 * (p <= 7 ? p / 7.0 : 1 + (p - 7) / 8.0);
    EXPECT_NEAR(left[p], full * std::cos(angle), 3);
    EXPECT_NEAR(right[p], full * std::sin(angle), 3);
    EXPECT_NEAR(std::hypot(left[p], right[p]), full, 3);
  }
  EXPECT_EQ(left[7], right[7]);
  EXPECT_EQ(right[0], 0);
  EXPECT_EQ(left[15], 0);
  // The four-channel tunes' 5 and 9: 32.1° and 56.25° from full left.
  EXPECT_NEAR(20 * std::log10(static_cast<double>(left[5]) / right[5]), 4.04, 0.01);
  EXPECT_NEAR(20 * std::log10(static_cast<double>(right[9]) / left[9]), 3.50, 0.01);
}

TEST_F(GusTest, VoicesSumAndSaturate) {
  Poke(0xA00, std::vector<int8_t>(16, 127));
  Poke(0xB00, std::vector<int8_t>(16, -128));
  Play(1, 0xA00, 0xA00, 0xA10, 8, 1024, 0, 0xFFF0);
  Play(2, 0xA00, 0xA00, 0xA10, 8, 1024, 0, 0xFFF0);
  Play(3, 0xB00, 0xB00, 0xB10, 8, 1024, 15, 0xFFF0);
  Play(4, 0xB00, 0xB00, 0xB10, 8, 1024, 15, 0xFFF0);
  RenderFrames(4);
  EXPECT_EQ(Left(1), 32767);
  EXPECT_EQ(Right(1), -32768);
  // Voice 15 is not among the 15 active voices 0..14.
  out.clear();
  gus_start_ = clock.Now();
  for (uint8_t v = 1; v <= 4; ++v) {
    Voice(v);
    Reg8(0x00, 3);
  }
  Play(15, 0xA00, 0xA00, 0xA10, 8, 1024);
  RenderFrames(4);
  EXPECT_EQ(Left(1), 0);
}

TEST_F(GusTest, WritesTakeEffectAtTheirTime) {
  Poke(0xC00, std::vector<int8_t>(16, 40));
  Play(1, 0xC00, 0xC00, 0xC10, 8, 1024);
  // A volume write between samples 999 and 1000 silences sample 1000 on.
  clock.AdvanceTo(pc::RationalCountToTime(1000, 617400, 15) - 1);
  Voice(1);
  Reg16(0x09, 0);
  RenderFrames(1200);
  ASSERT_EQ(frames(), 1200u);
  EXPECT_EQ(Left(999), 40 * 128);
  EXPECT_EQ(Left(1000), 0);
}

TEST_F(GusTest, StoresIntoCardMemoryAreHeardFromTheirTime) {
  // Stores while a voice plays, each at a moment of its own, the store's
  // byte read by the voice or not: the stream must be the one a card makes
  // that mixes everything due before every store. A read of a voice register
  // before each store makes the reference card do so.
  struct Case {
    const char* where;
    uint32_t begin, loop, end;
    uint8_t control;
    uint32_t store;
    uint32_t memoryKb = 1024;
    uint32_t endFraction = 0;  // in 1/512 bytes
  };
  const Case cases[] = {
      {"inside the loop", 0x1000, 0x1000, 0x1010, 8, 0x1007},
      {"the loop start, which the last byte blends into", 0x1000, 0x1004, 0x1010, 8, 0x1004},
      {"the byte after a one-shot's end, which its last byte blends into", 0x1000, 0x1000, 0x1300, 0, 0x1300},
      {"the byte after an end inside a byte", 0x1000, 0x1000, 0x1301, 0, 0x1302, 1024, 0x100},
      {"before the loop, where the voice begins", 0x1000, 0x1100, 0x1110, 8, 0x1003},
      {"past the end of a small card, where addresses wrap", 0x3FFF8, 0x3FFF8, 0x40008, 8, 0x00003, 256},
      {"far from the voice", 0x1000, 0x1000, 0x1010, 8, 0x9000},
  };
  auto play = [this](const Case& c, bool mixBeforeEachStore) {
    pc::Clock cardClock;
    pc::Gus card(pc::GusSettings{kBase, c.memoryKb}, cardClock);
    driven = &card;
    ticking = &cardClock;
    out.clear();
    Start();
    std::vector<int8_t> bytes(0x400);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<int8_t>(i * 5);
    Poke(c.begin - 0x10, bytes);
    if (c.memoryKb < 1024) Poke(0, bytes);
    Play(1, c.begin, c.loop, c.end, c.control, 1500);
    Address(0x04, c.end, c.endFraction);
    // The stores come between samples, a few samples apart, while the voice
    // goes round its loop or through its bytes.
    for (int k = 1; k <= 40; ++k) {
      cardClock.AdvanceTo(pc::RationalCountToTime(37 * k, pc::Gus::kMixClockHz, 15) + 12345);
      if (mixBeforeEachStore) {
        Voice(1);
        Read16(0x8A);
      }
      Poke(c.store, {static_cast<int8_t>(k * 37)});
    }
    RenderFrames(2000);
    driven = &gus;
    ticking = &clock;
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    std::vector<int16_t> exact = play(c, true);
    ASSERT_EQ(exact.size(), 2u * 2000);
    EXPECT_EQ(play(c, false), exact);
  }
}

TEST_F(GusTest, OutputNeedsTheRunningCardAndTheLineOut) {
  Poke(0xD00, std::vector<int8_t>(16, 40));
  Play(1, 0xD00, 0xD00, 0xD10, 8, 1024);
  gus.Out8(kBase, 0x02);  // line out off
  RenderFrames(10);
  gus.Out8(kBase, 0x00);
  RenderFrames(20);
  EXPECT_EQ(Left(5), 0);
  EXPECT_EQ(Left(15), 40 * 128);
}

TEST_F(GusTest, ACardNobodyHearsMovesItsVoicesAsAHeardOne) {
  // Voices of every kind: one-shot, looping, at zero level, with a looping
  // two-way ramp, with a loop that ends before it starts, across the end of
  // card memory; their registers read at several moments.
  auto play = [this] {
    std::vector<int8_t> bytes(256);
    for (int i = 0; i < 256; ++i) bytes[static_cast<size_t>(i)] = static_cast<int8_t>(i * 7);
    Poke(0x2000, bytes);
    Poke(0xFFF00, bytes);
    Play(1, 0x2000, 0x2000, 0x2000 + 100, 0, 1024);
    Play(2, 0x2000, 0x2000 + 20, 0x2000 + 40, 8, 3072);
    Play(3, 0x2000, 0x2000, 0x2000 + 200, 8, 700, 0, 0);
    Play(4, 0x2000, 0x2000, 0x2000 + 256, 8, 1500, 7, 0xF800);
    Reg8(0x06, 0x48);
    Reg8(0x07, 0x80);
    Reg8(0x08, 0xF0);
    Reg8(0x0D, 0x18);
    Play(5, 0x2000, 0x2000 + 30, 0x2000 + 10, 8, 1024);
    Play(6, 0xFFF00, 0xFFF00, 0xFFFFF, 8, 2500, 15);
    std::vector<uint16_t> seen;
    for (int64_t at : {37, 1000, 4099, 20000, 65000}) {
      RenderFrames(at);
      if (at == 4099) {
        Voice(2);
        Reg16(0x01, 999);
      }
      for (uint8_t v = 1; v <= 6; ++v) {
        Voice(v);
        for (uint8_t reg : {0x80, 0x89, 0x8A, 0x8B, 0x8D}) seen.push_back(Read16(reg));
      }
    }
    return seen;
  };
  std::vector<uint16_t> heard = play();
  size_t heardFrames = frames();
  ASSERT_GT(heardFrames, 60000u);

  pc::Clock quietClock;
  pc::Gus quiet(pc::GusSettings{kBase, 1024}, quietClock);
  quiet.SkipMixingBefore(INT64_MAX);  // nobody hears it, ever
  driven = &quiet;
  ticking = &quietClock;
  out.clear();
  Start();
  EXPECT_EQ(play(), heard);
  // The same stream, silent.
  EXPECT_EQ(frames(), heardFrames);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0), static_cast<ptrdiff_t>(out.size()));
}

TEST_F(GusTest, CardMemoryWrapsAtItsSize) {
  pc::Clock still;
  pc::Gus small(pc::GusSettings{kBase, 256}, still);
  EXPECT_EQ(small.MemoryBytes(), 256u * 1024);
  small.Out8(kBase + 0x103, 0x43);
  small.Out16(kBase + 0x104, 0x0005);
  small.Out8(kBase + 0x103, 0x44);
  small.Out8(kBase + 0x105, 0x04);  // 40005h wraps to 5
  small.Out8(kBase + 0x107, 0x5A);
  EXPECT_EQ(small.PeekMemory(5), 0x5A);
  small.Out8(kBase + 0x103, 0x44);
  small.Out8(kBase + 0x105, 0x00);
  EXPECT_EQ(small.In8(kBase + 0x107), 0x5A);
}

TEST_F(GusTest, ChunksCarryTheirTimes) {
  std::vector<std::pair<pc::Time, size_t>> chunks;
  gus.onAudio = [&](pc::Time start, int, const int16_t*, size_t n) { chunks.emplace_back(start, n); };
  for (int i = 1; i <= 5; ++i) {
    clock.AdvanceTo(pc::kPicosPerSecond / 70 * i);
    gus.RenderUpTo(clock.Now());
  }
  size_t done = 0;
  for (auto [start, n] : chunks) {
    EXPECT_EQ(start, pc::RationalCountToTime(static_cast<int64_t>(done), 617400, 15));
    done += n;
  }
  EXPECT_EQ(done, static_cast<size_t>((41160 * 5 + 69) / 70));
}

}  // namespace
