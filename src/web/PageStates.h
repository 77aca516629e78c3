// The page's inspector shows the machine as it was at the frame being seen,
// while the machine runs a quarter of a second ahead of it: so the page
// keeps the state of every frame it has been handed and not yet passed, and
// the rows of the patterns they play, and writes the one the panel asks for
// as a small document of its own.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/MachineState.h"

namespace web {

class PageStates {
 public:
  // Takes the state of `m` at its frame `frame` (the number of the picture
  // the page is given for it).
  void Take(pc::Machine& m, const host::StateWatch& watch, uint64_t frame);
  // Forgets the frames kept: after a seek none of them is shown. The rows
  // go too, since a replay may play files of the same names with other
  // bytes; new versions then follow the page's.
  void Clear() {
    count_ = 0;
    for (Rows& r : rows_) r.version = 0;
  }

  // The document of frame `frame`, or of the nearest kept before it ("null"
  // with none): the state's fields the panel shows, and the rows of its
  // pattern unless the page holds version `knownRows` of them (0: none); the
  // DAC comes apart, from DacDocument. Valid until the next call.
  const std::string& Document(uint64_t frame, int knownRows);
  // The DAC's levels of that frame, {"dac_version", "dac"}, or "null" when
  // the page holds version `knownDac` of them already (or no frame is kept):
  // asked for at every frame, so that the swatches follow every upload while
  // the rest of the panel comes up to date less often. Valid until the next
  // call.
  const std::string& DacDocument(uint64_t frame, int knownDac);

  // Frames kept: a quarter of a second ahead of what is heard is some 20,
  // and a seek's or a slowed show's no more.
  static constexpr size_t kFrames = 64;

 private:
  struct Entry {
    uint64_t frame = 0;
    int rows = 0;  // the version of its pattern's rows, 0 for none
    int dac = 0;   // the version of its DAC's levels
    host::MachineState state;
  };
  // A pattern as the tune loaded holds it; a new version whenever the
  // pattern played, or the tune, changes.
  struct Rows {
    int version = 0;
    std::string file;
    int pattern = -1;
    int channels = 0;
    host::PatternRows cells{};
  };

  const Entry* Find(uint64_t frame) const;
  int RowsOf(pc::Machine& m, const host::MachineState& s);

  std::array<Entry, kFrames> entries_;
  size_t next_ = 0, count_ = 0;
  std::array<Rows, 4> rows_;
  size_t nextRows_ = 0;
  int version_ = 0;
  // The DAC's levels of the last frame taken: a new version when they change.
  std::array<uint8_t, 768> dac_{};
  int dacVersion_ = 0;
  std::string json_;
};

}  // namespace web
