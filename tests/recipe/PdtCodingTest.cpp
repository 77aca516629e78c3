// The PDT coding's choices: the size the search weighs is the size the
// writer writes, the search keeps colour 0 and never does worse than the
// order given, and the lines that fit are the most that do.
#include <gtest/gtest.h>

#include <random>

#include "recipe/PdtCoding.h"
#include "recipe/PictureFormats.h"

namespace {

using recipe::IndexedImage;
using recipe::PdtCodes;

// Runs of random length (some past 63) in random colours: every kind of
// block the coding meets, literals of C0h and above among them.
IndexedImage Picture(int width, int height, uint32_t seed, int colours = 16) {
  std::mt19937 rng(seed);
  IndexedImage image;
  image.width = width, image.height = height;
  while (image.pixels.size() < size_t(width) * height) {
    uint8_t c = static_cast<uint8_t>(rng() % colours);
    size_t n = rng() % 4 == 0 ? 1 + rng() % 700 : 1 + rng() % 6;
    image.pixels.insert(image.pixels.end(), std::min(n, size_t(width) * height - image.pixels.size()), c);
  }
  return image;
}

TEST(PdtCoding, TheSizeWeighedIsTheSizeWritten) {
  std::mt19937 rng(1);
  for (auto [w, h] : {std::pair{640, 60}, std::pair{203, 31}, std::pair{9, 5}}) {
    IndexedImage image = Picture(w, h, static_cast<uint32_t>(w));
    for (int trial = 0; trial < 4; ++trial) {
      PdtCodes codes = recipe::IdentityCodes();
      std::shuffle(codes.begin(), codes.end(), rng);
      IndexedImage renamed = image;
      std::array<uint8_t, 48> palette{};
      recipe::RenamePdtColours(codes, renamed, palette);
      EXPECT_EQ(recipe::PdtCodedBytes(image, codes),
                recipe::EncodePdt(renamed, palette).size() - size_t(recipe::kPdtHeaderBytes))
          << w << "x" << h;
    }
  }
}

TEST(PdtCoding, TheSearchKeepsColourZeroAndNeverCodesLarger) {
  IndexedImage image = Picture(640, 80, 7, 12);
  PdtCodes best = recipe::SmallestPdtCodes(image);
  EXPECT_EQ(best[0], 0);
  std::array<bool, 16> taken{};
  for (uint8_t c : best) taken[c] = true;
  EXPECT_EQ(std::count(taken.begin(), taken.end(), true), 16) << "a renaming of all 16 codes";
  EXPECT_LE(recipe::PdtCodedBytes(image, best), recipe::PdtCodedBytes(image, recipe::IdentityCodes()));
  EXPECT_EQ(recipe::SmallestPdtCodes(image), best) << "the same picture, the same answer";
  // Renaming moves the colours with the pixels: each pixel keeps its colour.
  std::array<uint8_t, 48> palette{};
  for (size_t i = 0; i < 48; ++i) palette[i] = static_cast<uint8_t>(i);
  IndexedImage renamed = image;
  std::array<uint8_t, 48> moved = palette;
  recipe::RenamePdtColours(best, renamed, moved);
  for (size_t i = 0; i < image.pixels.size(); i += 97)
    EXPECT_EQ(moved[size_t(renamed.pixels[i]) * 3], palette[size_t(image.pixels[i]) * 3]);
}

TEST(PdtCoding, TheLinesThatFitAreTheMostThatDo) {
  // Noise codes at about 1.25 bytes a plane byte: some 200 of 300 lines fit.
  std::mt19937 rng(3);
  IndexedImage noise;
  noise.width = 640, noise.height = 300;
  for (int i = 0; i < 640 * 300; ++i) noise.pixels.push_back(static_cast<uint8_t>(rng() % 16));
  int lines = recipe::PdtLinesThatFit(noise);
  ASSERT_GT(lines, 0);
  ASSERT_LT(lines, 300);
  auto coded = [&](int n) {
    IndexedImage top = noise;
    top.height = n;
    top.pixels.resize(size_t(640) * n);
    return recipe::PdtCodedBytes(top, recipe::IdentityCodes());
  };
  EXPECT_LE(coded(lines), size_t(recipe::kPdtMaxCodedBytes));
  EXPECT_GT(coded(lines + 1), size_t(recipe::kPdtMaxCodedBytes));
  EXPECT_EQ(recipe::PdtLinesThatFit(Picture(640, 40, 5)), 40);
}

}  // namespace
