// The frame hash's vector paths against the library's own: the same value
// for every length around the long loop's start and its blocks, from any
// alignment, and hashed again block by block after rows changed. Shared by
// the native suite and the web build's check.
#pragma once

// The library's own hash, header-only as the frame hash takes it.
#ifndef XXH_INLINE_ALL
#define XXH_INLINE_ALL
#endif
#include <xxhash.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/Hashes.h"

namespace test {

// The number of hashes compared, or -1 with the first that differs told in `differs`.
inline int CompareWithTheLibraryHash(host::HashPath path, std::string& differs) {
  std::mt19937 rng(11);
  std::vector<uint8_t> bytes((1 << 20) + 64);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  // Short lengths, the long loop's first, one block of 1,024 and its
  // neighbours, the show's pictures (320x200, 640x350, 640x480) and more.
  const size_t lengths[] = {0, 1, 17, 240, 241, 255, 256, 1023, 1024, 1025, 1087, 64000, 224000, 307200, 1 << 20};
  int compared = 0;
  for (size_t offset : {0, 1, 7})
    for (size_t n : lengths) {
      const uint8_t* p = bytes.data() + offset;
      uint64_t want = XXH3_64bits(p, n);
      if (host::PixelHashWith(path, p, n) != want || host::PixelHash(p, n) != want) {
        std::ostringstream where;
        where << n << " bytes at +" << offset;
        differs = where.str();
        return -1;
      }
      compared += 2;
    }
  return compared;
}

// PictureHash against the library, the number of hashes compared or -1: a
// picture of each size (the show's, and around the long loop's start and
// its blocks, where the last stripe reaches back into the block before)
// hashed first with no earlier picture of its size, then again after a few
// rows changed (flagged, with a row that did not), after none did, and
// after a change in the last row alone.
inline int CompareBlockHashWithTheLibrary(host::HashPath path, std::string& differs) {
  std::mt19937 rng(17);
  struct Size {
    size_t rowBytes, rows;
  };
  const Size sizes[] = {{320, 200}, {640, 350}, {640, 480}, {720, 400}, {17, 15},  {241, 1},
                        {1024, 1},  {1025, 1},  {64, 16},   {8, 136},   {33, 33}, {1, 1100}};
  host::PictureHash hash(path);
  int compared = 0;
  for (const Size& size : sizes) {
    std::vector<uint8_t> picture(size.rowBytes * size.rows);
    for (uint8_t& b : picture) b = static_cast<uint8_t>(rng());
    // A picture of another size is read whole, whatever the flags say.
    std::vector<uint8_t> flags(size.rows, 0);
    for (int round = 0; round < 8; ++round) {
      if (round > 0) {
        std::fill(flags.begin(), flags.end(), 0);
        const size_t rows = round == 5 ? 0 : 1 + rng() % 4;
        for (size_t k = 0; k < rows; ++k) {
          const size_t y = round == 6 ? size.rows - 1 : rng() % size.rows;
          picture[y * size.rowBytes + rng() % size.rowBytes] ^= static_cast<uint8_t>(1 + rng() % 255);
          flags[y] = 1;
        }
        flags[rng() % size.rows] = 1;
      }
      const uint64_t want = XXH3_64bits(picture.data(), picture.size());
      if (hash.Hash(picture.data(), size.rowBytes, size.rows, flags.data()) != want) {
        std::ostringstream where;
        where << size.rowBytes << "x" << size.rows << " in round " << round;
        differs = where.str();
        return -1;
      }
      ++compared;
    }
  }
  return compared;
}

}  // namespace test
