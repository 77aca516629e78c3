// Recording the show into a video file: the adapter's frames, scaled sharply
// to 4:3, and the card's sound go as a timestamped Matroska stream into the
// ffmpeg program, which encodes them.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/Options.h"
#include "pc/Types.h"

namespace host {

// Scales DAC-index pictures to a fixed size: an integer nearest-neighbour
// pre-scale to at least the target size, then a bilinear scale down to it,
// done in one pass with precomputed taps.
class SharpScaler {
 public:
  // The picture as 32-bit pixels (0xFFRRGGBB) into `out`, `pitch`
  // pixels per row: what a window's streaming texture takes. Output rows that
  // repeat the one above are copied, so the cost is about one pass over the
  // distinct rows.
  // With `changedRows` (one flag per source row), only the output rows that
  // show a changed source row are written; `written` then receives the runs
  // of output rows written, as (first, count) pairs.
  void ScaleArgb(const uint8_t* pixels, int srcW, int srcH, const uint8_t* dac, int dstW, int dstH,
                 uint32_t* out, int pitch, const uint8_t* changedRows = nullptr,
                 std::vector<std::pair<int, int>>* written = nullptr);
  // The same scale with the colours of `lut` (packed Y'CbCr, see YuvLut)
  // straight into planar 4:2:0 (the Y' plane, then Cb and Cr at half size,
  // each chroma sample the rounded mean of its 2x2 pixels): the encoder's
  // own layout. The blends are linear, so scaling after the conversion gives
  // the picture of scaling before it. `dstW` and `dstH` are even.
  void ScaleI420(const uint8_t* pixels, int srcW, int srcH, const uint32_t* lut, int dstW, int dstH,
                 uint8_t* out);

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
  // ScaleI420's few scaled source rows and its two blended output rows.
  std::vector<uint32_t> ring_, blended_;
};

// The DAC's colours as packed Y'CbCr (BT.709, studio range): Cb in the low
// byte, then Y', then Cr, so that one mask takes both chroma channels.
void YuvLut(const uint8_t* dac, uint32_t lut[256]);

// A minimal streaming Matroska writer: one uncompressed video track (planar
// 4:2:0) and one 16-bit stereo PCM track, blocks with timestamps of 0.1 ms,
// written to a file descriptor.
class MkvStream {
 public:
  bool Begin(int fd, int width, int height, int audioRate);
  // `planes` is a width × height picture in planar 4:2:0 (ScaleI420).
  // A positive `duration` (seconds) gives the picture its length; otherwise
  // it lasts until the next.
  // Into a pipe, the picture's pages are handed over rather than copied:
  // they must then stay unchanged until the reader has taken them, which is
  // certain once more than PipeBytes() have been written after them.
  bool Video(double seconds, const uint8_t* planes, double duration = 0);
  bool Audio(double seconds, const int16_t* samples, size_t frames);
  // Writes out what is buffered.
  bool Flush();
  bool Ok() const { return ok_; }
  size_t PipeBytes() const { return pipeBytes_; }

 private:
  void Block(int track, double seconds, const uint8_t* data, size_t size, double duration);
  void Payload(int track, const uint8_t* data, size_t size);
  void Put(const void* p, size_t n);
  void WriteAll(const uint8_t* p, size_t n, bool handOver);
  int fd_ = -1;
  int width_ = 0, height_ = 0;
  int64_t clusterTime_ = -1;  // in 0.1 ms
  std::vector<uint8_t> pending_;  // headers and sound, written before the next picture
  size_t pipeBytes_ = 0;          // the pipe's capacity; 0 when the output is no pipe
  bool ok_ = true;
};

// The ffmpeg program, fed through its standard input. Two threads of its own
// scale the pictures and write the stream while the show runs on.
class FfmpegEncoder {
 public:
  ~FfmpegEncoder() { Finish(); }
  // Starts ffmpeg writing `path`; false with a reason (ffmpeg missing...).
  bool Start(const std::string& path, RecordKind kind, int width, int height, int audioRate,
             std::string& error);
  // A picture of the adapter (DAC indices and the DAC's 6-bit levels), shown
  // from `seconds` on; it waits while the writer is a few pictures behind.
  // False once ffmpeg has stopped taking the stream.
  bool Video(double seconds, const uint8_t* pixels, int width, int height, const uint8_t* dac);
  // The last picture again, lasting `duration`.
  bool RepeatVideo(double seconds, double duration);
  bool Audio(double seconds, const int16_t* samples, size_t frames);
  // Writes what is queued, closes the stream and waits for ffmpeg; false
  // when it failed.
  bool Finish();

 private:
  struct Item {
    enum Kind { kVideo, kRepeat, kAudio, kEnd } kind = kAudio;
    double seconds = 0, duration = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // the picture, then the DAC's 768 levels
    std::vector<int16_t> samples;
    const uint8_t* planes = nullptr;  // the scaled picture, for the pipe
  };
  bool Push(Item item);
  void Scaler();
  void Pipe();
  int pipe_ = -1;
  int pid_ = -1;
  int width_ = 0, height_ = 0;
  MkvStream stream_;
  std::thread scaler_, pipeWriter_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;    // from the show to the scaler
  std::deque<Item> written_;  // from the scaler to the pipe
  // Scaled pictures live in a ring, handed into the pipe by reference: a
  // slot is drawn into again only once more than the pipe holds has been
  // written after it.
  std::vector<uint8_t> ring_;
  uint8_t* ringBase_ = nullptr;  // the first slot, on a page
  size_t ringSlots_ = 0, ringStride_ = 0;
  uint64_t scaledAhead_ = 1;  // pictures the scaler may be ahead of the pipe
  uint64_t picturesWritten_ = 0;
  std::vector<std::vector<uint8_t>> spare_;  // picture buffers given back by the writer
  int picturesQueued_ = 0;
  bool closing_ = false;
  bool failed_ = false;
};

}  // namespace host
