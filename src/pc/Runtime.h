// What the run-time library (Program.cpp, Console.cpp) keeps for the program
// it runs, beside the program's own data: the console unit's colours and the
// line being written, the random generator's seed, the exit procedures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pc {

struct RuntimeState {
  struct Console {
    uint8_t textAttr = 0x07;
    uint16_t lastMode = 3;    // the text mode in force when the program started
    std::string pendingLine;  // text written without a line end yet
    uint8_t lineAttr = 0x07;  // the attribute the pending line began in
  } console;
  uint32_t randSeed = 0;
  std::vector<std::function<void()>> exitProcs;  // run newest first

  // The state a program starts in, with `mode` the video mode in force.
  void Start(uint16_t mode) {
    exitProcs.clear();
    console.lastMode = mode;
    console.textAttr = 0x07;
    console.pendingLine.clear();
  }
};

}  // namespace pc
