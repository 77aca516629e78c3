// The show's own code on a PC of its own, for the commands and previews that
// show a data file as the show shows it: the readers and scenes draw, the
// adapter scans the screen out.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/DataSource.h"

namespace recipe {

// A screen as the adapter scanned it out: its DAC indices and the DAC.
struct ShowScreen {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // one a pixel, rows top to bottom
  std::array<uint8_t, 768> dac{};  // 6-bit levels
};

// Runs `program` as the show's code on a fresh PC without a sound card or
// extended memory whose drive holds `files`, after the shared, picture and
// text scenes' state has been set up. False with the reason when the program
// faulted or stopped: the run-time error's line, as the show writes it.
bool RunShowCode(std::shared_ptr<pc::DataSource> files, const std::function<void()>& program,
                 std::string& error);

// Inside such a program: waits for the frame that ends after what has been
// drawn, and gives it.
ShowScreen NextScreen();

}  // namespace recipe
