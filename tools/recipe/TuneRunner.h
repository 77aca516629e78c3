// The show's player on a machine of its own, for the `mod` commands and the
// benchmarks: load a tune, run code inside the program, render it offline.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/Machine.h"

namespace recipe {

inline constexpr const char* kTuneDosName = "TUNE.MOD";
inline constexpr size_t kLargestTune = 64u << 20;
// A render without a length stops here if the song never comes round.
inline constexpr double kLongestPass = 30 * 60;

// What the machine hands out while the player runs.
class PlayerOutputs : public pc::MachineOutputs {
 public:
  void OnConsoleLine(pc::Time, const std::string& text, uint8_t) override;
  void OnAudio(pc::Time start, int rate, const int16_t* samples, size_t frames) override {
    if (onAudio) onAudio(start, rate, samples, frames);
  }
  bool Tracing() const override { return static_cast<bool>(onTrace); }
  void OnTrace(pc::Time, const std::string& line) override {
    if (onTrace) onTrace(line);
  }
  std::string lastLine;
  std::function<void(pc::Time, int, const int16_t*, size_t)> onAudio;
  std::function<void(const std::string&)> onTrace;
};

// Loads the tune `bytes` (named `name` in messages) on a machine of its own
// with the card started, then runs `body` inside the program. Returns false
// with a one-line reason when the player refuses the tune.
bool WithTuneBytes(std::vector<uint8_t> bytes, const std::string& name, PlayerOutputs& outputs,
                   const std::function<void(pc::Machine&)>& body, std::string& error);
// The MOD file at `path`, whole (a file larger than any tune is refused).
bool ReadTuneFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
// The same for the MOD file at `path`.
bool WithTune(const std::string& path, PlayerOutputs& outputs, const std::function<void(pc::Machine&)>& body,
              std::string& error);

// Plays the loaded tune from the timer at the show's rate (then whatever the
// tune's tempo writes) for `seconds`, or for one pass of the song when
// `seconds` is 0: until a row already played comes round. `recording` is
// true while the card's output belongs to the render.
void RenderLoaded(pc::Machine& m, double seconds, bool& recording, double& rendered);
bool RenderTune(const std::string& path, double seconds, PlayerOutputs& outputs, bool& recording,
                double& rendered, std::string& error);

}  // namespace recipe
