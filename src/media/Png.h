// Pictures out of the machine: frames as RGB and PNG files.
#pragma once

#include <string>
#include <vector>

namespace media {

// DAC indices through the 6-bit DAC into 8-bit RGB.
void IndexedToRgb(const uint8_t* pixels, int width, int height, const uint8_t* dac,
                  std::vector<uint8_t>& rgb);
inline uint8_t DacLevelTo8(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Writes 8-bit RGB as PNG; false with a reason.
bool WritePng(const std::string& path, int width, int height, const uint8_t* rgb,
              std::string& error);
// Reads a PNG as 8-bit RGB.
bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb,
             std::string& error);

}  // namespace media
