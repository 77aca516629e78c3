// Builds MOD files in memory for the player's tests and benchmarks.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace modfixture {

struct Cell {
  uint16_t period = 0;
  uint8_t sample = 0;
  uint8_t effect = 0;
  uint8_t param = 0;
};

struct Sample {
  std::vector<int8_t> data;  // written after the patterns
  uint16_t lengthWords = 0;  // the header's length; 0 takes data.size() / 2
  uint8_t volume = 64;
  uint16_t loopStartWords = 0;
  uint16_t loopWords = 0;
};

struct Mod {
  std::string signature = "M.K.";
  bool shortLayout = false;  // 15 sample headers, signature at 600
  int channels = 4;
  uint8_t songLength = 1;
  std::array<uint8_t, 128> orders{};
  std::vector<std::vector<Cell>> patterns;  // 64 rows × channels cells each
  std::vector<Sample> samples;              // sample 1 first
  std::vector<uint8_t> trailer;             // bytes after the sample data

  // Pattern `p` (added when missing), row 1..64, channel 1..channels.
  Cell& At(size_t p, int row, int channel) {
    while (patterns.size() <= p) patterns.emplace_back(static_cast<size_t>(64 * channels));
    return patterns[p][static_cast<size_t>((row - 1) * channels + (channel - 1))];
  }

  std::vector<uint8_t> Bytes() const {
    static const uint8_t kTitle[20] = {'f', 'i', 'x', 't', 'u', 'r', 'e'};
    std::vector<uint8_t> f(kTitle, kTitle + sizeof kTitle);
    f.reserve(1084 + patterns.size() * 64 * 4 * static_cast<size_t>(channels) + 65536);
    auto put16 = [&](uint16_t v) {
      f.push_back(static_cast<uint8_t>(v >> 8));
      f.push_back(static_cast<uint8_t>(v));
    };
    size_t headers = shortLayout ? 15 : 31;
    for (size_t i = 0; i < headers; ++i) {
      Sample s = i < samples.size() ? samples[i] : Sample{{}, 0, 0, 0, 0};  // unused: all zero
      f.resize(f.size() + 22, 0);  // name
      put16(s.lengthWords != 0 ? s.lengthWords : static_cast<uint16_t>(s.data.size() / 2));
      f.push_back(0);  // finetune
      f.push_back(s.volume);
      put16(s.loopStartWords);
      put16(s.loopWords);
    }
    f.push_back(songLength);
    f.push_back(127);  // restart byte
    f.insert(f.end(), orders.begin(), orders.end());
    f.insert(f.end(), signature.begin(), signature.end());
    for (const auto& pattern : patterns) {
      for (const Cell& c : pattern) {
        f.push_back(static_cast<uint8_t>((c.sample & 0xF0) | ((c.period >> 8) & 0x0F)));
        f.push_back(static_cast<uint8_t>(c.period));
        f.push_back(static_cast<uint8_t>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
        f.push_back(c.param);
      }
    }
    for (const Sample& s : samples)
      for (int8_t b : s.data) f.push_back(static_cast<uint8_t>(b));
    f.insert(f.end(), trailer.begin(), trailer.end());
    return f;
  }
};

}  // namespace modfixture
