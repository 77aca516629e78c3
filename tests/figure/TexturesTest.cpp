#include <gtest/gtest.h>

#include "support/FigureMachine.h"

namespace {

using figuretest::FigureMachine;

struct Loaded {
  std::vector<TextureEntry> entries;
  uint16_t end = 0;
  bool sentinelIntact = false;
  std::vector<uint8_t> firstBytes;  // of each map as it lies in the buffer
};

std::string MapName(size_t t) {
  std::string name = "m";
  name += std::to_string(t);
  return name;
}

// Loads maps of the given lengths (file t's bytes are all t + 1) into a
// texture buffer that has a sentinel block right behind it on the heap.
Loaded LoadMaps(const std::vector<size_t>& lengths) {
  FigureMachine f;
  for (size_t t = 0; t < lengths.size(); ++t)
    f.files->Add("data\\" + MapName(t) + ".txm", std::vector<uint8_t>(lengths[t], static_cast<uint8_t>(t + 1)));
  Loaded out;
  EXPECT_EQ(f.Run([&] {
    TextureBufferBlock = pc::GetMem(65535);
    pc::FarPtr sentinel = pc::GetMem(4096);
    pc::FillBlock(sentinel, 0xAB, 4096);
    TextureEnd = 0;
    TextureCount = 0;
    for (size_t t = 0; t < lengths.size(); ++t) LoadTexture(MapName(t));
    for (uint16_t t = 0; t < TextureCount; ++t) {
      out.entries.push_back(TextureTable[t]);
      out.firstBytes.push_back(pc::Peek8(TextureBufferBlock + TextureTable[t].offset));
    }
    out.end = TextureEnd;
    out.sentinelIntact = true;
    for (uint32_t i = 0; i < 4096; ++i) out.sentinelIntact &= pc::Peek8(sentinel + i) == 0xAB;
  }), 0);
  return out;
}

TEST(Textures, PackTheMapsOneAfterAnotherWithTheClassOfTheirLength) {
  Loaded l = LoadMaps({16384, 4096, 1024, 256});
  std::vector<TextureEntry> want = {{0, 0}, {1, 16384}, {2, 20480}, {3, 21504}};
  EXPECT_TRUE(l.entries == want);
  EXPECT_EQ(l.end, 21760);
  EXPECT_EQ(l.firstBytes, (std::vector<uint8_t>{1, 2, 3, 4}));
}

// Lengths that are no map size take the largest map that their bytes fill;
// a map that does not fit gets only the room that is left.
TEST(Textures, OddLengthsAndMapsThatDoNotFitStayInsideTheBuffer) {
  Loaded odd = LoadMaps({300, 5000, 0, 20000});
  std::vector<TextureEntry> wantOdd = {{3, 0}, {1, 300}, {3, 5300}, {0, 5300}};
  EXPECT_TRUE(odd.entries == wantOdd);
  EXPECT_EQ(odd.end, 25300);

  Loaded full = LoadMaps({16384, 16384, 16384, 16384, 256});
  std::vector<TextureEntry> wantFull = {{0, 0}, {0, 16384}, {0, 32768}, {1, 49152}, {3, 65535}};
  EXPECT_TRUE(full.entries == wantFull);
  EXPECT_EQ(full.end, 65535);
  EXPECT_TRUE(full.sentinelIntact);
}

TEST(Textures, AMissingMapEndsTheShow) {
  for (bool dataDirectory : {false, true}) {
    FigureMachine f;
    if (dataDirectory) f.files->Add("data\\blau2.txm", std::vector<uint8_t>(256, 0));
    int status = f.Run([] {
      TextureBufferBlock = pc::GetMem(65535);
      LoadTexture("blau");
    });
    // DOS: path not found without the directory, file not found in it.
    int want = dataDirectory ? 2 : 3;
    EXPECT_EQ(status, want);
    EXPECT_EQ(f.LastLine(), "Runtime error " + std::to_string(want) + " at Reset(data\\blau.txm).");
  }
}

}  // namespace
