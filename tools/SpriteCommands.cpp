// `tanzhaus-tool sprite`: the drummer's sprite frames (data\org1.txm ..
// org3.txm) to and from PNG, in the 16 colours of the picture they are
// shown on. A frame is 176 x 70 pixels, stored row by row and, within a
// row, plane by plane: 22 bytes of 8 pixels each, leftmost pixel in bit 7.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "Tool.h"
#include "media/Png.h"
#include "recipe/HostFile.h"

namespace tool {

namespace {

constexpr int kWidth = 176, kHeight = 70;
constexpr int kRowPlaneBytes = kWidth / 8;      // 22
constexpr int kRowBytes = 4 * kRowPlaneBytes;    // 88
constexpr size_t kFrameBytes = size_t{kRowBytes} * kHeight;  // 6,160
constexpr size_t kPaletteBytes = 48;

// The 16 colours as the show puts them on screen: the picture's 8-bit
// components cut to 6-bit DAC levels, then widened back for the PNG.
using Colours = std::array<std::array<uint8_t, 3>, 16>;

// The colours are the first 48 bytes of the picture, three to a colour, so only that much is asked
// for. A shorter file is an error here, before the loop indexes up to byte 47.
bool ReadPalette(const std::string& path, Colours& colours, std::string& error) {
  std::vector<uint8_t> head;
  if (!recipe::ReadHostFile(path, head, error, kPaletteBytes)) return false;
  if (head.size() < kPaletteBytes) {
    error = path + ": " + std::to_string(head.size()) +
            " bytes, too short for a picture's 16 colours (48 bytes)";
    return false;
  }
  for (size_t c = 0; c < 16; ++c)
    for (size_t i = 0; i < 3; ++i) colours[c][i] = media::DacLevelTo8(head[3 * c + i] >> 2);
  return true;
}

// The frame's files and the picture whose colours it takes.
bool SpriteArgs(Args& args, std::vector<std::string>& files, std::string& palette) {
  // Refuse only records the reason; Files below then returns false because an error is on record.
  // The option has to be taken out first, or Files would count it as an unknown one.
  if (!args.Option("--palette", palette)) args.Refuse("--palette PICTURE.PDT is needed");
  return args.Files(files, 2);
}

int Decode(Args& args) {
  std::vector<std::string> files;
  std::string palette;
  if (!SpriteArgs(args, files, palette)) return Usage(args);
  const std::string &in = files[0], &out = files[1];
  // Asked before any input is read, so an output that exists ends the command with its status 64
  // and no work done.
  if (int status = MayWrite(out)) return status;
  Colours colours;
  std::string error;
  if (!ReadPalette(palette, colours, error)) return Fail(error);
  std::vector<uint8_t> frame;
  uint64_t total = 0;
  // The read is limited to one frame, while total receives the length of the whole file for the
  // note at the end.
  if (!recipe::ReadHostFile(in, frame, error, kFrameBytes, &total)) return Fail(error);
  if (frame.size() < kFrameBytes) {
    return Fail(in + ": " + std::to_string(frame.size()) + " bytes, a sprite frame has " +
                std::to_string(kFrameBytes));
  }
  std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int c = 0;
      for (int p = 0; p < 4; ++p) {
        // For x = 10, y = 1, plane 2 this is byte 88 + 44 + 1 = 133, and the shift below takes its
        // bit 7 - 2 = 5.
        uint8_t byte = frame[size_t(y) * kRowBytes + size_t(p) * kRowPlaneBytes + size_t(x / 8)];
        // Plane p supplies bit p of the colour number: a pixel set in planes 0 and 2 alone has
        // colour 1 + 4 = 5.
        c |= ((byte >> (7 - x % 8)) & 1) << p;
      }
      for (int i = 0; i < 3; ++i) rgb[(size_t(y) * kWidth + size_t(x)) * 3 + size_t(i)] = colours[size_t(c)][size_t(i)];
    }
  }
  if (!media::WritePng(out, kWidth, kHeight, rgb.data(), error)) return Fail(error);
  // Bytes beyond the frame don't fail the command: the PNG is written by now, and the status stays
  // 0.
  if (total > kFrameBytes) {
    std::fprintf(stderr, "tanzhaus-tool: note: %s has %llu bytes after the frame; the show ignores them\n",
                 in.c_str(), static_cast<unsigned long long>(total - kFrameBytes));
  }
  return Wrote(out, "176x70 in the colours of " + palette);
}

// Reverses Decode by matching colours, not numbers. Where two of the 16 colours are equal, a pixel
// that had the higher number comes back with the lower one, though it looks the same.
int Encode(Args& args) {
  std::vector<std::string> files;
  std::string palette;
  if (!SpriteArgs(args, files, palette)) return Usage(args);
  const std::string &in = files[0], &out = files[1];
  if (int status = MayWrite(out)) return status;
  Colours colours;
  std::string error;
  if (!ReadPalette(palette, colours, error)) return Fail(error);
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  if (!LooksLikePng(in, error) || !media::ReadPng(in, width, height, rgb, error)) return Fail(error);
  if (width != kWidth || height != kHeight) {
    return Fail(in + " is " + std::to_string(width) + "x" + std::to_string(height) +
                ", a sprite frame is 176x70");
  }
  // Must start as zeros, since the loop below only ever sets bits.
  std::vector<uint8_t> frame(kFrameBytes, 0);
  long approximated = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* px = &rgb[(size_t(y) * kWidth + size_t(x)) * 3];
      // The nearest of the 16 colours; of equals the lowest number.
      int best = 0;
      // Negative means nothing measured yet, so colour 0 is taken first; after that only a
      // strictly smaller distance replaces it, which keeps the lowest number among equals.
      long bestDistance = -1;
      for (int c = 0; c < 16; ++c) {
        long d = 0;
        for (int i = 0; i < 3; ++i) {
          // The difference is signed, and squaring makes its sign irrelevant. The largest sum is 3
          // * 255 * 255 = 195,075, well within a long.
          long diff = long{px[i]} - long{colours[size_t(c)][size_t(i)]};
          d += diff * diff;
        }
        if (bestDistance < 0 || d < bestDistance) best = c, bestDistance = d;
      }
      // Adds 1 for a pixel with no exact match; an exact one has distance 0.
      approximated += bestDistance != 0;
      for (int p = 0; p < 4; ++p) {
        if (!((best >> p) & 1)) continue;
        // The mask mirrors Decode's shift: x = 10 sets 0x80 >> 2 = 0x20 in the second byte of the
        // plane's row.
        frame[size_t(y) * kRowBytes + size_t(p) * kRowPlaneBytes + size_t(x / 8)] |=
            static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  if (!recipe::WriteHostFile(out, frame, error)) return Fail(error);
  if (approximated > 0) {
    std::fprintf(stderr, "tanzhaus-tool: note: %ld pixels of %s are not among the picture's colours and took the nearest\n",
                 approximated, in.c_str());
  }
  return Wrote(out, "a sprite frame of 176x70 in the colours of " + palette);
}

}  // namespace

// Registered while static objects are set up, before main runs, so main needs no list of the
// groups.
TOOL_GROUP("sprite", "the drummer's sprite frames (data\\org1.txm .. org3.txm)",
           {
               {"decode", "IN.txm OUT.png --palette PICTURE.PDT",
                "A sprite frame (176x70, plane by plane in each row) as PNG, in the 16\n"
                "colours of the picture it is shown on (the show's is data\\drumpic.PDT).",
                Decode},
               {"encode", "IN.png OUT.txm --palette PICTURE.PDT",
                "A 176x70 PNG as a sprite frame, each pixel the nearest of PICTURE's 16\n"
                "colours (of equals the lowest number).",
                Encode},
           });

}  // namespace tool
