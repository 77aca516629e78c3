#include <gtest/gtest.h>

#include <array>
#include <random>

#include "support/PictureTestSupport.h"

using picturetest::PictureMachine;

namespace {

constexpr uint8_t kWitness2 = 0x77;  // plane 2 before a pass: it is written, never read
constexpr uint8_t kWitness13 = 0x55;  // planes 1 and 3: the other field

struct Cell {
  uint16_t offset;
  uint8_t value;
};
struct Expect {
  uint16_t offset;
  uint8_t plane0, plane2;  // plane 2 keeps kWitness2 where nothing was written
};
struct FireCase {
  const char* name;
  uint16_t rows;
  std::vector<Cell> set;  // plane 0, all else 0
  std::vector<Expect> expected;
};
void PrintTo(const FireCase& c, std::ostream* os) { *os << c.name; }


class FirePassCase : public ::testing::TestWithParam<FireCase> {};

TEST_P(FirePassCase, SpreadsAndDecaysInPlace) {
  const FireCase& c = GetParam();
  PictureMachine pm;
  ASSERT_EQ(pm.Run([&] {
    EnterUnchainedMode();
    pm.machine.vga.ClearPlanes(0x04, kWitness2);
    pm.machine.vga.ClearPlanes(0x0A, kWitness13);
    for (const Cell& s : c.set) pm.machine.vga.SetPlane(0, s.offset, s.value);
    FirePass(0, c.rows);
  }), 0);
  for (const Expect& e : c.expected) {
    EXPECT_EQ(pm.machine.vga.Plane(0, e.offset), e.plane0) << "offset " << e.offset;
    EXPECT_EQ(pm.machine.vga.Plane(2, e.offset), e.plane2) << "offset " << e.offset;
  }
  for (uint32_t a = 0; a < 0x10000; ++a) {
    ASSERT_EQ(pm.machine.vga.Plane(1, static_cast<uint16_t>(a)), kWitness13);
    ASSERT_EQ(pm.machine.vga.Plane(3, static_cast<uint16_t>(a)), kWitness13);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fire, FirePassCase,
    ::testing::Values(
        // Neighbours 200 and 100 of offset 101 give (300 mod 256) / 2 - 1 = 21
        // one row up. 200 is not decayed; 100 is, before offset 103 reads it
        // as its left neighbour (99 / 2 - 1 = 48); 99 reads 200 on its right.
        FireCase{"NeighboursWrapAndTheLeftOneIsDecayedFirst", 1, {{100, 200}, {102, 100}},
                 {{21, 21, 21}, {23, 48, 48}, {19, 99, 99}, {20, 0, kWitness2},
                  {100, 200, kWitness2}, {102, 99, 99}}},
        // Neighbours 0 and 1 (a sum below 2) leave the byte above alone.
        FireCase{"SumBelowTwoWritesNothing", 1, {{21, 55}, {102, 1}},
                 {{21, 55, kWitness2}, {102, 0, 0}, {23, 0, kWitness2}}},
        // Decay in the last row of the band, which nothing spreads into.
        FireCase{"DecayRule", 2, {{161, 128}, {165, 129}, {169, 1}, {173, 255}, {177, 0}},
                 {{161, 127, 127}, {165, 129, kWitness2}, {169, 0, 0},
                  {173, 255, kWitness2}, {177, 0, kWitness2}}},
        // The left neighbour of a row's first byte is the last byte of the
        // row above (decayed to 99 by then); the right neighbour of the
        // band's last byte is the first byte of the row below it, which the
        // pass reads but never changes.
        FireCase{"NeighboursRunAcrossRowEnds", 2, {{159, 100}, {240, 100}},
                 {{80, 48, 48}, {159, 49, 49}, {240, 100, kWitness2}}}),
    [](const ::testing::TestParamInfo<FireCase>& param) { return std::string(param.param.name); });

// The pass as one byte at a time on a model of the four planes.
void ReferencePass(std::array<std::vector<uint8_t>, 4>& planes, int field, int rows) {
  auto& read = planes[field];
  auto& other = planes[field + 2];
  for (int o = 80; o < 80 + 80 * rows; ++o) {
    int s = static_cast<uint8_t>(read[o - 1] + read[o + 1]) / 2 - 1;
    if (s >= 0) read[o - 80] = other[o - 80] = static_cast<uint8_t>(s);
    int d = static_cast<uint8_t>(read[o] - 1);
    if (d < 128) read[o] = other[o] = static_cast<uint8_t>(d);
  }
}

TEST(Fire, PassMatchesTheByteByByteFireOnAnyPicture) {
  std::mt19937 rng(7);
  for (int field = 0; field < 2; ++field)
    for (int rows : {1, 20, 120, 175, 400}) {
      PictureMachine pm;
      std::array<std::vector<uint8_t>, 4> model;
      ASSERT_EQ(pm.Run([&] {
        EnterUnchainedMode();
        for (int p = 0; p < 4; ++p) {
          model[p].resize(0x10000);
          for (uint32_t a = 0; a < 0x10000; ++a) {
            model[p][a] = static_cast<uint8_t>(rng());
            pm.machine.vga.SetPlane(p, static_cast<uint16_t>(a), model[p][a]);
          }
        }
        FirePass(static_cast<uint8_t>(field), static_cast<uint16_t>(rows));
      }), 0);
      ReferencePass(model, field, std::min(rows, 175));
      for (int p = 0; p < 4; ++p)
        for (uint32_t a = 0; a < 0x10000; ++a)
          ASSERT_EQ(pm.machine.vga.Plane(p, static_cast<uint16_t>(a)), model[p][a])
              << "field " << field << " rows " << rows << " plane " << p << " offset " << a;
    }
}

// Watches video memory at the end of every retrace, that is once after
// each pass: which planes changed and the lowest row that did.
class PassWatcher : public pc::MachineOutputs {
 public:
  struct Change {
    int planes;  // bit p: plane p changed
    int lowestRow;
  };
  void OnFrame(pc::Machine& m, const pc::VideoFrame&) override {
    Change c{0, -1};
    for (int p = 0; p < 4; ++p)
      for (int a = 0; a < 16000; ++a) {
        uint8_t v = m.vga.Plane(p, static_cast<uint16_t>(a));
        if (v != last[p][a]) {
          c.planes |= 1 << p;
          c.lowestRow = std::max(c.lowestRow, a / 80);
          last[p][a] = v;
        }
      }
    if (watching && c.planes != 0) changes.push_back(c);
  }
  std::array<std::array<uint8_t, 16000>, 4> last{};
  bool watching = false;
  std::vector<Change> changes;
};

TEST(Fire, EffectBurnsAGrowingBandOverTwoFieldsInTheFireColours) {
  PictureMachine pm;
  PassWatcher watcher;
  pm.machine.SetOutputs(&watcher);
  std::vector<uint8_t> dacBefore, dacAfter;
  ASSERT_EQ(pm.Run([&] {
    EnterUnchainedMode();
    // Every byte 100: each pass changes every row it visits.
    pm.machine.vga.ClearPlanes(0x0F, 100);
    for (auto& plane : watcher.last) plane.fill(100);
    for (int i = 0; i < 768; ++i) FirePalette[i] = 50;
    dacBefore = picturetest::DacCopy(pm.machine);
    watcher.watching = true;
    FireEffect();
    uint64_t frame = pm.machine.vga.LastFrame().number;
    while (pm.machine.vga.LastFrame().number == frame) pc::Pause();
    dacAfter = picturetest::DacCopy(pm.machine);
  }), 0);
  ASSERT_EQ(watcher.changes.size(), 360u);
  for (size_t k = 0; k < 360; ++k) {
    int c = static_cast<int>(k / 2);
    EXPECT_EQ(watcher.changes[k].planes, k % 2 == 0 ? 0x05 : 0x0A) << "pass " << k;
    EXPECT_EQ(watcher.changes[k].lowestRow, std::min(20 + c, 175)) << "pass " << k;
  }
  EXPECT_EQ(pm.machine.vga.Seq(2), 0x0A);
  EXPECT_EQ(pm.machine.vga.Gc(4), 1);

  struct Sample {
    int entry;
    uint8_t r, g, b;
  };
  for (Sample s : {Sample{0, 0, 0, 0}, Sample{8, 0, 16, 0}, Sample{12, 10, 8, 0},
                   Sample{20, 32, 0, 0}, Sample{31, 63, 0, 0}, Sample{40, 63, 21, 0},
                   Sample{55, 63, 63, 0}, Sample{60, 63, 63, 10}, Sample{79, 63, 63, 63}}) {
    const uint8_t want[3] = {s.r, s.g, s.b};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(FirePalette[3 * s.entry + k], want[k]) << "entry " << s.entry;
      EXPECT_EQ(dacAfter[3 * s.entry + k], want[k]) << "entry " << s.entry;
    }
  }
  // Entries from 80 on keep the picture's colours, in the palette and the DAC.
  EXPECT_EQ(FirePalette[240], 50);
  EXPECT_EQ(FirePalette[767], 50);
  for (int i = 240; i < 768; ++i) ASSERT_EQ(dacAfter[i], dacBefore[i]) << i;
}

}  // namespace
