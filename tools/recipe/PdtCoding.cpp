#include "recipe/PdtCoding.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

namespace recipe {

namespace {

// The picture in groups of eight pixels (one byte in each plane): the
// colours in each group, each with the mask of the pixels that have it.
class Groups {
 public:
  explicit Groups(const IndexedImage& image) : lineBytes_((image.width + 7) / 8), lines_(image.height) {
    if (image.width < 1 || image.width > kPdtMaxWidth || image.height < 0 ||
        image.pixels.size() != size_t(image.width) * size_t(image.height))
      throw std::invalid_argument("a PDT picture is 1 to 640 pixels wide");
    start_.reserve(size_t(lines_) * size_t(lineBytes_) + 1);
    start_.push_back(0);
    for (int y = 0; y < lines_; ++y) {
      const uint8_t* row = &image.pixels[size_t(y) * size_t(image.width)];
      for (int k = 0; k < lineBytes_; ++k) {
        uint8_t mask[16] = {};
        for (int i = 0; i < 8 && 8 * k + i < image.width; ++i) {
          uint8_t c = row[8 * k + i];
          if (c > 15) throw std::invalid_argument("a PDT picture has colour indices 0..15 only");
          mask[c] = static_cast<uint8_t>(mask[c] | (0x80 >> i));
        }
        for (int c = 0; c < 16; ++c)
          if (mask[c] != 0) entries_.push_back(static_cast<uint16_t>(c << 8 | mask[c]));
        start_.push_back(static_cast<uint32_t>(entries_.size()));
      }
    }
  }

  // The coded size of the first `lines` lines: the shortest run-length
  // coding of their plane bytes, plane 0 to 3 of each line in turn.
  size_t CodedBytes(const PdtCodes& codes, int lines) const {
    // Each colour's code spread over the four bytes of a group's planes.
    uint32_t spread[16];
    for (int c = 0; c < 16; ++c) {
      spread[c] = 0;
      for (int p = 0; p < 4; ++p)
        if ((codes[size_t(c)] >> p) & 1) spread[c] |= 1u << (8 * p);
    }
    std::vector<uint32_t> group(static_cast<size_t>(lineBytes_));
    RunCounter runs;
    size_t g = 0;
    for (int y = 0; y < lines; ++y) {
      for (int k = 0; k < lineBytes_; ++k, ++g) {
        uint32_t planes = 0;
        for (uint32_t e = start_[g]; e < start_[g + 1]; ++e) planes |= uint32_t(entries_[e] & 0xFF) * spread[entries_[e] >> 8];
        group[size_t(k)] = planes;
      }
      for (int p = 0; p < 4; ++p)
        for (int k = 0; k < lineBytes_; ++k) runs.Add(static_cast<uint8_t>(group[size_t(k)] >> (8 * p)));
    }
    return runs.Total();
  }

  int Lines() const { return lines_; }

 private:
  // The cost of the shortest coding, block of equal bytes by block.
  class RunCounter {
   public:
    void Add(uint8_t b) {
      if (length_ > 0 && b == value_) {
        ++length_;
        return;
      }
      Close();
      value_ = b;
      length_ = 1;
    }
    size_t Total() {
      Close();
      return total_;
    }

   private:
    void Close() {
      if (length_ == 0) return;
      size_t rest = length_ % 63;
      total_ += 2 * (length_ / 63) + (rest == 0 ? 0 : rest == 1 && value_ < 0xC0 ? 1 : 2);
      length_ = 0;
    }
    size_t total_ = 0, length_ = 0;
    uint8_t value_ = 0;
  };

  int lineBytes_, lines_;
  std::vector<uint32_t> start_;
  std::vector<uint16_t> entries_;  // colour << 8 | mask
};

// Swaps two codes of colours 1..15 while that makes the picture smaller.
PdtCodes Climb(const Groups& groups, PdtCodes codes, size_t& bytes) {
  bytes = groups.CodedBytes(codes, groups.Lines());
  for (bool better = true; better;) {
    better = false;
    for (size_t i = 1; i < 16; ++i)
      for (size_t j = i + 1; j < 16; ++j) {
        std::swap(codes[i], codes[j]);
        size_t n = groups.CodedBytes(codes, groups.Lines());
        if (n < bytes) {
          bytes = n;
          better = true;
        } else {
          std::swap(codes[i], codes[j]);
        }
      }
  }
  return codes;
}

// A fixed shuffle of the codes 1..15 (a linear congruential generator: the
// same on every machine).
PdtCodes Shuffled(uint32_t seed) {
  PdtCodes codes = IdentityCodes();
  for (size_t i = 15; i > 1; --i) {
    seed = seed * 1664525u + 1013904223u;
    std::swap(codes[i], codes[1 + (seed >> 16) % i]);
  }
  return codes;
}

}  // namespace

PdtCodes IdentityCodes() {
  PdtCodes codes;
  std::iota(codes.begin(), codes.end(), uint8_t{0});
  return codes;
}

size_t PdtCodedBytes(const IndexedImage& image, const PdtCodes& codes) {
  Groups groups(image);
  return groups.CodedBytes(codes, groups.Lines());
}

PdtCodes SmallestPdtCodes(const IndexedImage& image) {
  Groups groups(image);
  std::vector<PdtCodes> starts{IdentityCodes()};
  // The most frequent colours on the codes with the fewest bits set: their
  // planes hold the most zero bytes.
  std::array<size_t, 16> count{};
  for (uint8_t c : image.pixels) ++count[c & 15];
  PdtCodes byCount = IdentityCodes(), byBits = IdentityCodes(), frequent{};
  std::stable_sort(byCount.begin() + 1, byCount.end(), [&](uint8_t a, uint8_t b) { return count[a] > count[b]; });
  std::stable_sort(byBits.begin() + 1, byBits.end(),
                   [](uint8_t a, uint8_t b) { return __builtin_popcount(a) < __builtin_popcount(b); });
  for (size_t i = 0; i < 16; ++i) frequent[byCount[i]] = byBits[i];
  starts.push_back(frequent);
  for (uint32_t seed = 1; seed <= 6; ++seed) starts.push_back(Shuffled(seed));

  std::vector<PdtCodes> found(starts.size());
  std::vector<size_t> bytes(starts.size());
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  // A build without threads (the web's) climbs one start after another.
  for (size_t s = 0; s < starts.size(); ++s) found[s] = Climb(groups, starts[s], bytes[s]);
#else
  std::vector<std::thread> climbers;
  for (size_t s = 0; s < starts.size(); ++s)
    climbers.emplace_back([&, s] { found[s] = Climb(groups, starts[s], bytes[s]); });
  for (std::thread& t : climbers) t.join();
#endif
  // The first of the smallest, so that the answer does not depend on timing.
  size_t best = static_cast<size_t>(std::min_element(bytes.begin(), bytes.end()) - bytes.begin());
  return found[best];
}

void RenamePdtColours(const PdtCodes& codes, IndexedImage& image, std::array<uint8_t, 48>& palette8) {
  for (uint8_t& p : image.pixels) p = codes[p & 15];
  std::array<uint8_t, 48> renamed{};
  for (size_t c = 0; c < 16; ++c)
    for (size_t k = 0; k < 3; ++k) renamed[size_t(codes[c]) * 3 + k] = palette8[c * 3 + k];
  palette8 = renamed;
}

int PdtLinesThatFit(const IndexedImage& image) {
  Groups groups(image);
  // The coded size grows with every line: the last line that fits, by halves.
  int lo = 0, hi = groups.Lines();
  const PdtCodes codes = IdentityCodes();
  while (lo < hi) {
    int mid = lo + (hi - lo + 1) / 2;
    if (groups.CodedBytes(codes, mid) <= size_t(kPdtMaxCodedBytes)) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

}  // namespace recipe
