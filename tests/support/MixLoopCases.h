// The card's vector mixing loops against the plain one: the same sums, bit
// for bit, over pitches around their limits, extreme samples and gains, and
// runs that do and do not fill their groups. Shared by the native suite and
// the web build's check, which runs the wasm loop under node.
#pragma once

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pc/GusMix.h"

namespace test {

// The number of cases compared, or -1 with the first that differs told in `differs`.
inline int CompareWithThePlainMixLoop(pc::gusmix::MixLoop loop, std::string& differs) {
  using pc::gusmix::kReadAhead;
  using pc::gusmix::MixLoop;
  std::mt19937 rng(7);
  constexpr uint32_t kBytes = 1 << 16;
  std::vector<int8_t> noise(kBytes + kReadAhead), loud(kBytes + kReadAhead);
  for (uint32_t i = 0; i < kBytes; ++i) {
    noise[i] = static_cast<int8_t>(rng());
    loud[i] = (i / 3) % 2 ? int8_t{-128} : int8_t{127};  // the largest steps and |s|
  }
  const uint32_t incs[] = {0, 1, 205, 511, 1023, 1024, 1025, 1901, 2047, 2048, 2049, 4779, 65535};
  const int32_t gains[][2] = {{0, 32704}, {32704, 0}, {23170, 23170}, {32767, 32767}, {1, 3}, {-32767, 12345}};
  const uint32_t runs[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 588, 2048};
  int cases = 0;
  for (const auto& ram : {noise, loud})
    for (uint32_t inc : incs)
      for (const auto& g : gains)
        for (uint32_t run : runs) {
          // A start whose last pair of the run still lies inside the memory.
          uint64_t span = (uint64_t{inc} * (run ? run - 1 : 0) >> 10) + 2;
          if (span >= kBytes) continue;
          auto pos = static_cast<uint32_t>(rng() % ((kBytes - span) << 10));
          std::vector<int32_t> plain(2 * size_t{run} + 2), vector;
          for (int32_t& v : plain) v = static_cast<int32_t>(rng() % 200001) - 100000;
          vector = plain;
          pc::gusmix::MixRunWith(MixLoop::kPlain, ram.data(), pos, inc, g[0], g[1], plain.data(),
                                 plain.data() + run + 1, run);
          pc::gusmix::MixRunWith(loop, ram.data(), pos, inc, g[0], g[1], vector.data(), vector.data() + run + 1,
                                 run);
          // Also the sums just past each channel's run, which must stay.
          if (plain != vector) {
            std::ostringstream where;
            where << "inc " << inc << ", gains " << g[0] << "/" << g[1] << ", run " << run << ", pos " << pos;
            differs = where.str();
            return -1;
          }
          ++cases;
        }
  return cases;
}

}  // namespace test
