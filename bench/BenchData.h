// The show's own data set for the benchmarks that want the real thing (the
// figure's mesh and keyframes, the show's tunes): the directory named by
// TANZHAUS_BENCH_DATA, laid out as for `tanzhaus --data`, or else the data set
// built into the program.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BuiltinDataSet.h"

namespace benchdata {

inline std::shared_ptr<pc::DataSource> ShowData() {
  const char* dir = std::getenv("TANZHAUS_BENCH_DATA");
  if (dir != nullptr && *dir != '\0') return std::make_shared<pc::HostDirectory>(dir);
  static const std::shared_ptr<pc::MemoryFiles> builtin = BuiltinDataSet();
  return builtin;
}

// The bytes of one file of the data set, split as DOS names it
// ("data\blau.txm"); empty when it is missing.
inline std::vector<uint8_t> ShowFile(const std::vector<std::string>& path) {
  std::vector<uint8_t> bytes;
  if (pc::ReadDriveFile(*ShowData(), path, size_t{1} << 24, bytes) != pc::kDosOk) return {};
  return bytes;
}

inline const char* MissingMessage() {
  return "the data set lacks this file: set TANZHAUS_BENCH_DATA to the show's data directory";
}

}  // namespace benchdata
