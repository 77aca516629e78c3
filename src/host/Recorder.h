// Recording the show into a video file: the adapter's pictures, scaled
// sharply to 4:3, and the card's sound, encoded and written in this process
// by libavcodec and libavformat.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/Options.h"

namespace host {

// Threads of its own scale the pictures (several at once), feed the video
// encoder in the pictures' order and encode the sound while the show runs
// on; the video encoder's own threads do the rest.
// Loads the video libraries ahead of a recording (thread-safe; a later
// Start waits for a load under way rather than loading them again), so that
// the load can overlap the run up to a later start.
void PreloadVideoLibraries();

class VideoRecorder {
 public:
  VideoRecorder();
  ~VideoRecorder();
  // Opens `path` as Matroska (H.264 and FLAC) or MP4 (H.264 and AAC) of
  // width x height; false with a reason.
  bool Start(const std::string& path, RecordKind kind, int width, int height, int audioRate,
             std::string& error);
  // A picture of the adapter (DAC indices and the DAC's 6-bit levels), shown
  // from `seconds` on; it waits while the encoder is a few pictures behind.
  // False once the recording has failed.
  bool Video(double seconds, const uint8_t* pixels, int width, int height, const uint8_t* dac);
  // The last picture again, from `seconds` on for `duration`.
  bool RepeatVideo(double seconds, double duration);
  // Sound at the rate given to Start, interleaved stereo, following on.
  bool Audio(const int16_t* samples, size_t frames);
  // Encodes what is queued and completes the file; false when the recording
  // failed (Error() says why).
  bool Finish();
  const std::string& Error() const { return error_; }

 private:
  struct Codecs;
  struct Item {
    enum Kind { kVideo, kRepeat, kEnd } kind = kVideo;
    double seconds = 0, duration = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // the picture, then the DAC's 768 levels
    int frame = -1;               // the scaled picture: a frame of the pool
    uint64_t order = 0;           // its place among the pictures, repeats and the end
  };
  bool Push(Item item);
  void Fail(int rc);
  void Scaler();
  void Encoder();
  void SoundEncoder();
  std::unique_ptr<Codecs> codecs_;
  int width_ = 0, height_ = 0;
  std::vector<std::thread> scalers_;
  std::thread encoder_, soundEncoder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;           // from the show to the scalers
  std::map<uint64_t, Item> scaled_;  // from the scalers to the encoder, by their order
  uint64_t ordered_ = 0;             // items given their place so far
  std::deque<std::vector<int16_t>> sound_;  // from the show to the sound encoder
  std::vector<int> freeFrames_;  // frames of the pool that the scaler may draw into
  std::vector<std::vector<uint8_t>> spare_;  // picture buffers given back by the scaler
  int picturesQueued_ = 0;
  bool started_ = false;
  bool closing_ = false;
  bool failed_ = false;
  std::string error_;
};

}  // namespace host
