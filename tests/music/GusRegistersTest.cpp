// The register layer against the modelled card.
#include <gtest/gtest.h>

#include "support/PlayerHarness.h"

namespace {

using harness::Only;
using harness::Player;
using harness::RegWrite;
using harness::Writes;

// A result of 0 means found and 1 means not found. The bases run from 200h to 280h in steps of
// 10h: 290h and 1F0h lie one step outside, 245h lies between two steps, and the last case has a
// valid base but no card.
TEST(GusDetect, ProbesTheNineBasesInOrder) {
  struct Case {
    bool present;
    uint16_t base;
    uint16_t result;
  };
  for (Case c : {Case{true, 0x200, 0}, Case{true, 0x240, 0}, Case{true, 0x280, 0},
                 Case{true, 0x245, 1}, Case{true, 0x290, 1}, Case{true, 0x1F0, 1},
                 Case{false, 0x220, 1}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.base);
    Player p(c.base);
    p.settings.gusPresent = c.present;
    p.Run([&](pc::Machine&) {
      EXPECT_EQ(GusDetect(), c.result);
      // All zero, which is also what a failed search must leave in GusCard. On success every port
      // is a fixed distance from the base, so 240h puts selectPort at 343h.
      GusPorts expected{};
      if (c.result == 0) {
        auto b = c.base;
        expected = GusPorts{b,
                            static_cast<uint16_t>(b + 6),
                            static_cast<uint16_t>(b + 0x102),
                            static_cast<uint16_t>(b + 0x103),
                            static_cast<uint16_t>(b + 0x104),
                            static_cast<uint16_t>(b + 0x105),
                            static_cast<uint16_t>(b + 0x107)};
      }
      EXPECT_EQ(GusCard.basePort, expected.basePort);
      EXPECT_EQ(GusCard.statusPort, expected.statusPort);
      EXPECT_EQ(GusCard.voicePort, expected.voicePort);
      EXPECT_EQ(GusCard.selectPort, expected.selectPort);
      EXPECT_EQ(GusCard.dataLowPort, expected.dataLowPort);
      EXPECT_EQ(GusCard.dataHighPort, expected.dataHighPort);
      EXPECT_EQ(GusCard.dramPort, expected.dramPort);
    }, false);
  }
}

TEST(GusDetect, FindsACardAtTheFifthProbe) {
  Player p(0x240);
  p.Run([](pc::Machine& m) {
    int probes = 0;
    // A probe shows as a read of the memory data port, base + 107h: 307h for base 200h, up to 347h
    // for 240h. The search must stop there, after the bases 200h, 210h, 220h, 230h and 240h.
    for (const pc::PortAccess& a : harness::Ports(m, [] { GusDetect(); }))
      probes += !a.write && (a.port & 0x0F) == 0x07 && a.port >= 0x300;
    EXPECT_EQ(probes, 5);
  }, false);
}

TEST(GusStart, ResetsTheCardToFifteenStoppedVoices) {
  Player p;
  p.Run([](pc::Machine& m) {
    GusDetect();
    std::vector<RegWrite> w = Writes(m, GusStart);
    std::vector<RegWrite> global;
    // Registers 00h and 0Dh are written once per voice and counted separately below. The rest act
    // on the whole card, so their voice is replaced by -1 to keep the selected voice out of the
    // comparison.
    for (const RegWrite& x : w)
      if (x.reg != 0x00 && x.reg != 0x0D) global.push_back({-1, x.reg, x.value, x.width});
    // The order matters: 4Ch holds the card in reset with 0 and releases it with 1 before anything
    // else is set, and turns on output and interrupts with 7 at the end. The low five bits of CEh
    // are 14, one less than the number of active voices.
    EXPECT_EQ(global, (std::vector<RegWrite>{{-1, 0x4C, 0, 8}, {-1, 0x4C, 1, 8}, {-1, 0x41, 0, 8},
                                             {-1, 0x45, 0, 8}, {-1, 0x49, 0, 8}, {-1, 0x0E, 0xCE, 8},
                                             {-1, 0x4C, 7, 8}}));
    EXPECT_EQ(Only(w, 0x00).size(), 32u);
    EXPECT_EQ(Only(w, 0x0D).size(), 32u);
    // The mixing rate follows from the voice count: 617,400 / 15 = 41,160 Hz.
    EXPECT_EQ(m.gus->MixRate(), 41160);
    for (uint8_t v = 0; v < 32; ++v) {
      // Reading uses the register number plus 80h. Both low bits set means that the voice, or its
      // volume ramp, is stopped and told to stay so.
      EXPECT_EQ(harness::ReadVoiceRegister(v, 0x80, false) & 3, 3);
      EXPECT_EQ(harness::ReadVoiceRegister(v, 0x8D, false) & 3, 3);
    }
  }, false);
}

TEST(GusSetAddresses, EncodesTwentyBitAddresses) {
  struct Case {
    uint32_t address;
    int high, low;
  };
  Player p;
  p.Run([](pc::Machine& m) {
    // The high register takes the address shifted right by 7, the low one its last 7 bits shifted
    // left by 9. For 10030h that is 200h and 30h << 9 = 6000h.
    for (Case c : {Case{48, 0x0000, 0x6000}, Case{0x10030, 0x0200, 0x6000},
                   Case{0xFFFFF, 0x1FFF, 0xFE00}, Case{0x7F, 0x0000, 0xFE00},
                   Case{0x80, 0x0001, 0x0000}}) {
      SCOPED_TRACE(c.address);
      // The second address is 80h further on, which adds 1 to the high part and leaves the low
      // part alone. The third is one byte on and tests the carry: 7Fh + 1 gives high 1 and low 0.
      auto w = Writes(m, [&] { GusSetAddresses(3, c.address, c.address + 0x80, c.address + 1); });
      int lowPlus1 = static_cast<int>(((c.address + 1) & 0x7F) << 9);
      int highPlus1 = static_cast<int>((c.address + 1) >> 7);
      EXPECT_EQ(w, (std::vector<RegWrite>{{3, 0x0A, c.high, 16},
                                          {3, 0x0B, c.low, 16},
                                          {3, 0x02, c.high + 1, 16},
                                          {3, 0x03, c.low, 16},
                                          {3, 0x04, highPlus1, 16},
                                          {3, 0x05, lowPlus1, 16}}));
    }
  });
}

TEST(GusPoke, CrossesASixtyFourKilobyteBoundary) {
  Player p;
  p.Run([](pc::Machine& m) {
    pc::FarPtr buf = pc::GetMem(20);
    for (uint8_t i = 0; i < 20; ++i) pc::Poke8(buf + i, static_cast<uint8_t>(0xA0 + i));
    // Eight bytes fit below 10000h. At the ninth the low 16 bits wrap to 0, so the high address
    // bits in register 44h must be written again, or the rest would land at the bottom of card
    // memory.
    auto w = Writes(m, [&] { GusPoke(buf, 0xFFF8, 20); });
    // Register 44h before the first byte and again after the eighth.
    std::vector<size_t> highAt;
    int bytesBefore = 0;
    for (const RegWrite& x : w) {
      if (x.reg == 0x43) ++bytesBefore;
      if (x.reg == 0x44) highAt.push_back(static_cast<size_t>(bytesBefore));
    }
    EXPECT_EQ(highAt, (std::vector<size_t>{0, 8}));
    EXPECT_EQ(Only(w, 0x44)[1].value, 1);
    EXPECT_EQ(Only(w, 0x43)[8].value, 0);
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(m.gus->PeekMemory(0xFFF8 + i), 0xA0 + i);
    // Interrupts must be on again when the upload returns.
    EXPECT_TRUE(m.cpu.InterruptsEnabled());
  });
}

TEST(GusVolume, RampAndSetEndAtTheirLevels) {
  struct Case {
    bool ramp;
    uint8_t volume;
    uint16_t level;
  };
  Player p;
  p.Run([](pc::Machine& m) {
    // A ramp's end has only 8 bits, so a ramp to volume 63 stops at EE00h, whereas setting the
    // level directly writes all 16 bits and reaches EEF8h. Volume 0 gives 1500h, not 0.
    for (Case c : {Case{true, 63, 0xEE00}, Case{true, 1, 0x9C00}, Case{false, 63, 0xEEF8},
                   Case{false, 0, 0x1500}}) {
      SCOPED_TRACE(testing::Message() << c.ramp << " " << int(c.volume));
      if (c.ramp) {
        GusRampVolume(1, c.volume);
        EXPECT_EQ(harness::ReadVoiceRegister(1, 0x89, true), 0);  // silent at once
      } else {
        GusSetVolume(1, c.volume);
      }
      // The ramp advances with the machine's clock, so 20 ms of machine time must pass before its
      // end level can be read.
      m.Delay(pc::kPicosPerSecond / 50);  // longer than any ramp from silence
      EXPECT_EQ(harness::ReadVoiceRegister(1, 0x89, true), c.level);
    }
  });
}

TEST(SilenceVoices, StopsAllThirtyTwo) {
  Player p;
  p.Run([](pc::Machine& m) {
    auto w = Writes(m, SilenceVoices);
    ASSERT_EQ(w.size(), 32u);
    // Voices 0 to 31 in order, each with one write of 3, the stop bits, to its control register.
    for (int v = 0; v < 32; ++v) EXPECT_EQ(w[static_cast<size_t>(v)], (RegWrite{v, 0, 3, 8}));
  });
}

}  // namespace
