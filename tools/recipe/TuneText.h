// The text tune format of assets/tunes (*.tune) and the MOD file it builds
// into. A tune names its instruments (Instruments.h), its sample slots, its
// order of patterns and the patterns themselves as rows of cells; see
// assets/tunes/README.md.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Instruments.h"
#include "recipe/SourceFiles.h"

namespace recipe {

struct TuneCell {
  uint16_t period = 0;  // 0: no note
  uint8_t sample = 0;   // 0: none
  uint8_t effect = 0;
  uint8_t param = 0;
};

struct TunePattern {
  std::string name;
  int line = 0;
  std::vector<TuneCell> cells;  // 64 rows × channels, row by row
};

struct TuneSlot {
  std::string instrument;  // empty: slot unused
  int volume = 64;
  int line = 0;
};

struct TuneText {
  std::string title;
  int channels = 4;
  std::vector<std::string> instrumentFiles;
  std::vector<int> instrumentLines;  // the line that names each of them
  std::array<TuneSlot, 32> slots{};  // 1..31
  std::vector<TunePattern> patterns;
  std::vector<int> order;  // pattern numbers in play order
};

constexpr int kPatternRows = 64;

bool ParseTuneText(const std::string& text, const std::string& name, TuneText& out, std::string& error);

// Lays out the MOD file: 31 sample headers, the order table, "M.K." for four
// channels or "8CHN" for eight, the patterns and the sample bytes.
// `samples[i]` is the sample of slot i (1..31; unused slots stay empty).
bool WriteMod(const TuneText& tune, const std::array<RenderedSample, 32>& samples,
              std::vector<uint8_t>& out, std::string& error);

// The whole build of one tune: parse, read its instrument files from its own
// folder, synthesise the samples, lay out the MOD file. `path` is the tune's
// path among `sources`, or a file of the host.
bool BuildMod(SourceFiles& sources, const std::string& path, std::vector<uint8_t>& out, std::string& error);
bool BuildModFromFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);

}  // namespace recipe
