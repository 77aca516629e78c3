// tanzhaus's command line on hostile words: the option parser, which the web
// page hands its address to as well (each parameter an option).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/Options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The words after the program's name, a NUL byte between two.
  std::vector<std::string> words{"tanzhaus"};
  std::string word;
  for (size_t i = 0; i < size && words.size() < 64; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (!word.empty()) words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  host::Options options;
  std::string error;
  const bool ok = host::ParseOptions(static_cast<int>(words.size()), argv.data(), options, error);
  // A refusal always says why; what is taken may be warned of.
  if (!ok && error.empty()) __builtin_trap();
  if (ok) (void)host::IdleOptionsWarning(options);
  return 0;
}
