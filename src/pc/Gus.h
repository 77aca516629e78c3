// The sound card. Its full model comes with the music player; until then the
// machine has a card that decodes its ports and stays silent.
#pragma once

#include <functional>

#include "pc/IoBus.h"

namespace pc {

struct GusSettings {
  uint16_t basePort = 0x220;
  uint32_t memoryKb = 1024;
};

class Gus : public IoDevice {
 public:
  Gus(const GusSettings& settings, std::function<Time()> now);

  // Decodes base + 0..Fh and base + 100h..10Fh.
  void MapPorts(IoBus& bus);
  uint8_t In8(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;

  // Mixes the voices up to `t` and hands the samples to `onAudio`.
  void RenderUpTo(Time t);
  // Receives rendered sound: the time of the first sample frame, the mixing
  // rate, interleaved stereo 16-bit samples and the number of frames.
  std::function<void(Time start, int rate, const int16_t* samples, size_t frames)> onAudio;

 private:
  GusSettings settings_;
  std::function<Time()> now_;
};

}  // namespace pc
