// Recording the show into a video file: the adapter's frames, scaled sharply
// to 4:3, and the card's sound go as a timestamped Matroska stream into the
// ffmpeg program, which encodes them.
#pragma once

#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "pc/Types.h"

namespace host {

// Scales DAC-index pictures to a fixed size: an integer nearest-neighbour
// pre-scale to at least the target size, then a bilinear scale down to it,
// done in one pass with precomputed taps. Output is 8-bit RGB.
class SharpScaler {
 public:
  void Scale(const uint8_t* pixels, int srcW, int srcH, const uint8_t* dac, int dstW, int dstH,
             std::vector<uint8_t>& rgb);
  // The same picture as 32-bit pixels (0xFFRRGGBB) into `out`, `pitch`
  // pixels per row: what a window's streaming texture takes. Output rows that
  // repeat the one above are copied, so the cost is about one pass over the
  // distinct rows.
  // With `changedRows` (one flag per source row), only the output rows that
  // show a changed source row are written; `written` then receives the runs
  // of output rows written, as (first, count) pairs.
  void ScaleArgb(const uint8_t* pixels, int srcW, int srcH, const uint8_t* dac, int dstW, int dstH,
                 uint32_t* out, int pitch, const uint8_t* changedRows = nullptr,
                 std::vector<std::pair<int, int>>* written = nullptr);

 private:
  void Configure(int srcW, int srcH, int dstW, int dstH);
  void RowArgb(const uint8_t* src, const uint32_t* lut, uint32_t* out) const;
  struct Tap {
    int a, b;      // the two source texels
    uint16_t wb;   // weight of b, 0..256
  };
  static void Taps(int src, int dst, std::vector<Tap>& taps);
  int srcW_ = 0, srcH_ = 0, dstW_ = 0, dstH_ = 0;
  std::vector<Tap> xt_, yt_;
  // Runs of equal horizontal taps: one colour computed per run.
  struct Run {
    Tap tap;
    int count;
  };
  std::vector<Run> xruns_;
  int uniformCount_ = 0;  // output pixels per source pixel when all runs are plain and equal
  // Scaled source rows of the picture being scaled, and which are done.
  std::vector<uint32_t> rowCache_;
  std::vector<uint8_t> rowDone_;
};

// A minimal streaming Matroska writer: one uncompressed video track (RGB) and
// one 16-bit stereo PCM track, blocks with timestamps of 0.1 ms.
class MkvStream {
 public:
  bool Begin(FILE* out, int width, int height, int audioRate);
  // `pixels` is width × height 32-bit pixels (0xFFRRGGBB), top row first.
  // A positive `duration` (seconds) gives the picture its length; otherwise
  // it lasts until the next.
  bool Video(double seconds, const uint32_t* pixels, double duration = 0);
  bool Audio(double seconds, const int16_t* samples, size_t frames);
  bool Ok() const { return ok_; }

 private:
  void Block(int track, double seconds, const uint8_t* data, size_t size, double duration);
  void Put(const void* p, size_t n);
  FILE* out_ = nullptr;
  int width_ = 0, height_ = 0;
  int64_t clusterTime_ = -1;  // in 0.1 ms
  std::vector<uint8_t> frame_;
  bool ok_ = true;
};

// The ffmpeg program, fed through its standard input.
class FfmpegEncoder {
 public:
  ~FfmpegEncoder() { Finish(); }
  // Starts ffmpeg writing `path`; false with a reason (ffmpeg missing...).
  bool Start(const std::string& path, int width, int height, int audioRate, std::string& error);
  MkvStream& Stream() { return stream_; }
  // Closes the stream and waits for ffmpeg; false when it failed.
  bool Finish();

 private:
  FILE* pipe_ = nullptr;
  int pid_ = -1;
  MkvStream stream_;
};

}  // namespace host
