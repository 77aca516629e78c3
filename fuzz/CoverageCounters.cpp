// The coverage counters of the program, as the linker lays out their section.
// This file has no counters of its own: the compiler, giving a file counters,
// defines these names itself.
#include <cstddef>
#include <cstdint>

extern "C" uint8_t __start___sancov_cntrs[] __attribute__((weak, visibility("hidden")));
extern "C" uint8_t __stop___sancov_cntrs[] __attribute__((weak, visibility("hidden")));

uint8_t* CoverageCounters() { return __start___sancov_cntrs; }
size_t CoverageCounterCount() {
  return static_cast<size_t>(__stop___sancov_cntrs - __start___sancov_cntrs);
}
