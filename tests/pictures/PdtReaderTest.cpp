#include <gtest/gtest.h>

#include "support/PictureTestSupport.h"
#include "machine/DisplayServices.h"

using picturetest::MakePdt;
using picturetest::PictureMachine;

namespace {

constexpr uint8_t kOld = 0xEE;  // video memory before the read

struct PlaneByte {
  int plane;
  uint16_t offset;
  uint8_t value;
};

struct DecodeCase {
  const char* name;
  uint8_t lineLength;
  std::vector<uint8_t> coded;
  std::vector<PlaneByte> expected;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }


std::vector<uint8_t> BoundData() {
  // 65,521 literals fill 204 picture lines of 320 bytes and 241 bytes more;
  // the run after them lies beyond the bound.
  std::vector<uint8_t> d(65521, 0x11);
  d.push_back(0xC3);
  d.push_back(0x22);
  return d;
}

class PdtDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PdtDecode, WritesPlaneLinesInOrder) {
  const DecodeCase& c = GetParam();
  PictureMachine pm;
  pm.files->Add("data\\t.pdt", MakePdt(c.lineLength, c.coded));
  ASSERT_EQ(pm.Run([&] {
    SetPlanarMode(0x12);
    pm.machine.vga.ClearPlanes(0x0F, kOld);
    ReadPdt("data\\t.PDT");
  }), 0);
  for (const PlaneByte& b : c.expected)
    EXPECT_EQ(pm.machine.vga.Plane(b.plane, b.offset), b.value)
        << "plane " << b.plane << " offset " << b.offset;
}

INSTANTIATE_TEST_SUITE_P(
    Reader, PdtDecode,
    ::testing::Values(
        // A marker of length 0 writes nothing; the byte after it is a new code.
        DecodeCase{"EmptyMarker", 8, {0xC0, 0xC5, 0x07},
                   {{0, 0, 7}, {0, 4, 7}, {0, 5, kOld}, {1, 0, kOld}}},
        // A run 3 bytes before a plane line's end goes on at the start of the
        // same picture line in the next plane; after plane 3 it goes on in
        // plane 0 of the next picture line.
        DecodeCase{"RunsCrossPlaneLines", 4, {0x01, 0xC7, 0x09, 0xC5, 0x0B, 0xC6, 0x0C},
                   {{0, 0, 1}, {0, 1, 9}, {0, 3, 9}, {1, 0, 9}, {1, 3, 9},
                    {2, 0, 0x0B}, {2, 3, 0x0B}, {3, 0, 0x0B}, {3, 1, 0x0C}, {3, 3, 0x0C},
                    {0, 4, 0x0C}, {0, 6, 0x0C}, {0, 7, kOld}, {1, 4, kOld}, {3, 4, kOld}}},
        // BFh is the largest literal; C0h..FFh only come through a run.
        DecodeCase{"LiteralBF", 2, {0xBF, 0xC1, 0xFF, 0x3F},
                   {{0, 0, 0xBF}, {0, 1, 0xFF}, {1, 0, 0x3F}, {1, 1, kOld}}},
        DecodeCase{"OnlyTheFirst65521CodedBytes", 80, BoundData(),
                   {{0, 16320, 0x11}, {2, 16399, 0x11}, {3, 16320, 0x11},
                    {3, 16321, kOld}, {0, 16400, kOld}}}),
    [](const ::testing::TestParamInfo<DecodeCase>& param) { return std::string(param.param.name); });

TEST(PdtReader, SelectsEachPlaneOnceAPlaneLineAndEndsOnAllPlanes) {
  PictureMachine pm;
  pm.files->Add("data\\t.pdt", MakePdt(4, {0x01, 0xC7, 0x09, 0xC5, 0x0B, 0xC6, 0x0C}));
  std::vector<pc::PortAccess> log;
  ASSERT_EQ(pm.Run([&] {
    SetPlanarMode(0x12);
    pm.machine.io.Record(&log);
    ReadPdt("data\\t.PDT");
    pm.machine.io.Record(nullptr);
  }), 0);
  std::vector<uint16_t> masks;
  for (const pc::PortAccess& a : log) {
    if (a.write && a.port == 0x3C4) {
      EXPECT_EQ(a.value, 2);  // the index stays at the map mask
    }
    if (a.write && a.port == 0x3C5) masks.push_back(a.value);
  }
  EXPECT_EQ(masks, (std::vector<uint16_t>{1, 2, 4, 8, 1, 0x0F}));
  EXPECT_EQ(pm.machine.vga.Seq(2), 0x0F);
}

TEST(PdtReader, FileWithoutCodedDataGivesItsColoursAndKeepsTheScreen) {
  PictureMachine pm;
  std::vector<uint8_t> palette(48);
  for (int i = 0; i < 48; ++i) palette[i] = static_cast<uint8_t>(i * 5 + 3);
  pm.files->Add("data\\empty.pdt", MakePdt(80, {}, palette));
  ASSERT_EQ(pm.Run([&] {
    SetPlanarMode(0x10);
    pm.machine.vga.ClearPlanes(0x0F, kOld);
    TargetPalette.fill(33);
    LoadPicture("empty");
  }), 0);
  for (int i = 0; i < 48; ++i) {
    EXPECT_EQ(PicturePalette[i], (i * 5 + 3) >> 2) << i;
    EXPECT_EQ(TargetPalette[i], PicturePalette[i]) << i;
  }
  EXPECT_EQ(TargetPalette[48], 33);  // entries 16..255 are not the picture's
  for (uint16_t a = 0; a < 28000; a += 997)
    for (int p = 0; p < 4; ++p) EXPECT_EQ(pm.machine.vga.Plane(p, a), kOld);
}

TEST(PdtReader, MissingPictureIsSkippedAndKeepsTheLastColours) {
  PictureMachine pm;
  pm.files->Add("data\\first.pdt", MakePdt(80, {0xC4, 0x05}, std::vector<uint8_t>(48, 0x80)));
  ASSERT_EQ(pm.Run([&] {
    SetPlanarMode(0x12);
    LoadPicture("first");
    pm.machine.vga.ClearPlanes(0x0F, kOld);
    TargetPalette.fill(0);
    LoadPicture("second");
  }), 0);
  for (int i = 0; i < 48; ++i) {
    EXPECT_EQ(PicturePalette[i], 0x20);
    EXPECT_EQ(TargetPalette[i], 0x20);
  }
  EXPECT_EQ(pm.machine.vga.Plane(0, 0), kOld);
}

TEST(PdtReader, HeaderShorterThan112BytesEndsTheShowWithError100) {
  PictureMachine pm;
  pm.files->Add("data\\short.pdt", std::vector<uint8_t>(111, 0));
  bool returned = false;
  EXPECT_EQ(pm.Run([&] {
    SetPlanarMode(0x12);
    LoadPicture("short");
    returned = true;
  }), 100);
  EXPECT_FALSE(returned);
}

}  // namespace
