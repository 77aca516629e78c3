// The frame hash's vector paths against the library's own: the same value
// for every length around the long loop's start and its blocks, from any
// alignment. Shared by the native suite and the web build's check.
#pragma once

// The library's own hash, header-only as the frame hash takes it.
#ifndef XXH_INLINE_ALL
#define XXH_INLINE_ALL
#endif
#include <xxhash.h>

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

}  // namespace test
