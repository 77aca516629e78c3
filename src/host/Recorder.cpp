#include "host/Recorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}
#include <dlfcn.h>

#include "host/SharpScaler.h"

namespace host {

namespace {

// libavformat and libavcodec bring some 130 libraries of their own, which
// every process would map and bind before main (some 30 ms and 23 MB, also
// for --version): they are loaded when a video is recorded, not before,
// those of the major versions the build's headers are.
#define TANZHAUS_AV_CALLS(X) \
  X(av_channel_layout_copy) \
  X(av_channel_layout_default) \
  X(av_dict_free) \
  X(av_dict_set) \
  X(av_frame_alloc) \
  X(av_frame_free) \
  X(av_frame_get_buffer) \
  X(av_frame_make_writable) \
  X(av_interleaved_write_frame) \
  X(av_log_set_level) \
  X(av_packet_alloc) \
  X(av_packet_free) \
  X(av_packet_rescale_ts) \
  X(av_strerror) \
  X(av_write_trailer) \
  X(avcodec_alloc_context3) \
  X(avcodec_find_encoder) \
  X(avcodec_find_encoder_by_name) \
  X(avcodec_free_context) \
  X(avcodec_open2) \
  X(avcodec_parameters_from_context) \
  X(avcodec_receive_packet) \
  X(avcodec_send_frame) \
  X(avformat_alloc_output_context2) \
  X(avformat_free_context) \
  X(avformat_new_stream) \
  X(avformat_write_header) \
  X(avio_closep) \
  X(avio_open)

struct AvCalls {
#define TANZHAUS_AV_POINTER(name) decltype(&::name) name = nullptr;
  TANZHAUS_AV_CALLS(TANZHAUS_AV_POINTER)
#undef TANZHAUS_AV_POINTER
};

// Null with a reason when the libraries or one of their calls are missing.
const AvCalls* LoadAv(std::string& error) {
  static std::string reason;
  static const AvCalls* const calls = []() -> const AvCalls* {
    static AvCalls table;
    const char* const names[] = {"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
                                 "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
                                 "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)};
    std::vector<void*> libraries;
    for (const char* name : names) {
      void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (library == nullptr) {
        reason = dlerror();
        return nullptr;
      }
      libraries.push_back(library);
    }
    auto find = [&](const char* name) -> void* {
      for (void* library : libraries)
        if (void* call = dlsym(library, name)) return call;
      reason = std::string("no ") + name;
      return nullptr;
    };
#define TANZHAUS_AV_FIND(name) \
  if ((table.name = reinterpret_cast<decltype(table.name)>(find(#name))) == nullptr) return nullptr;
    TANZHAUS_AV_CALLS(TANZHAUS_AV_FIND)
#undef TANZHAUS_AV_FIND
    return &table;
  }();
  error = reason;
  return calls;
}

const AvCalls* av = nullptr;  // once a recording has started

// How far the show may run ahead of the scalers, and the scalers ahead of the
// encoder, in pictures: enough to even out scenes that cost more on one side.
constexpr int kQueuedPictures = 8;
constexpr size_t kScaledPictures = 16;

// Scaling threads: a large picture takes one of them longer than the
// encoder takes for it, so that one alone would set the pace.
int ScalerThreads() {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 4, 2u, 4u));
}

std::string AvError(int rc) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av->av_strerror(rc, text, sizeof text);
  return text;
}

}  // namespace

// The container, the two encoders and the frames they are fed from.
struct VideoRecorder::Codecs {
  ~Codecs() {
    for (AVFrame*& f : pictures) av->av_frame_free(&f);
    av->av_frame_free(&sound);
    av->av_packet_free(&videoPacket);
    av->av_packet_free(&soundPacket);
    av->avcodec_free_context(&video);
    av->avcodec_free_context(&audio);
    if (format != nullptr && format->pb != nullptr) av->avio_closep(&format->pb);
    av->avformat_free_context(format);
  }

  // Opens the file; false with a reason.
  bool Open(const std::string& path, RecordKind kind, int width, int height, int rate,
            std::string& error);
  // Writes what an encoder gives back into the file (each encoder is
  // driven by a thread of its own; the file is shared).
  int Drain(AVCodecContext* codec, AVStream* stream, AVPacket* packet);
  // A picture from `pts` on (in ms); with a `duration`, the last one.
  int Picture(AVFrame* picture, int64_t pts, int64_t duration);
  int Sound(const int16_t* samples, size_t frames);
  // Sends the rest of the sound, empties both encoders and completes the file.
  int Close();

  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  std::vector<AVFrame*> pictures;  // the pool the scaler draws into
  AVFrame* sound = nullptr;        // the sound frame being filled
  int64_t soundPts = 0;            // samples sent to the encoder
  AVPacket* videoPacket = nullptr;
  AVPacket* soundPacket = nullptr;
  std::mutex file;
  int64_t lastPts = -1;            // of the picture sent last, in ms
  int64_t endPts = -1, endDuration = 0;  // the last picture's, which has a length of its own
  bool planarFloat = false;        // the sound encoder's samples: planar float or 16-bit pairs
};

bool VideoRecorder::Codecs::Open(const std::string& path, RecordKind kind, int width, int height,
                                 int rate, std::string& error) {
  const bool mp4 = kind == RecordKind::kMp4;
  int rc = av->avformat_alloc_output_context2(&format, nullptr, mp4 ? "mp4" : "matroska", path.c_str());
  const AVCodec* h264 = av->avcodec_find_encoder_by_name("libx264");
  const AVCodec* soundCodec = av->avcodec_find_encoder(mp4 ? AV_CODEC_ID_AAC : AV_CODEC_ID_FLAC);
  if (rc < 0 || h264 == nullptr || soundCodec == nullptr) {
    error = "recording a video needs libavformat and libavcodec with x264";
    return false;
  }
  auto fail = [&](const char* what, int code) {
    error = "cannot record " + path + ": " + what + " (" + AvError(code) + ")";
    return false;
  };
  const bool globalHeader = (format->oformat->flags & AVFMT_GLOBALHEADER) != 0;

  // The fastest preset at a fixed quantiser: the pictures are large flat
  // areas that it codes well (about 50 dB), and the rate control's analysis
  // would cost more than the coding. Timestamps in milliseconds, each
  // picture at the adapter's time, marked BT.709 in studio range.
  video = av->avcodec_alloc_context3(h264);
  video->width = width;
  video->height = height;
  video->pix_fmt = AV_PIX_FMT_YUV420P;
  video->time_base = AVRational{1, 1000};
  video->framerate = AVRational{1000, 1};
  video->color_primaries = AVCOL_PRI_BT709;
  video->color_trc = AVCOL_TRC_BT709;
  video->colorspace = AVCOL_SPC_BT709;
  video->color_range = AVCOL_RANGE_MPEG;
  // One encoding thread a processor: the encoder's own choice, half as many
  // again, only adds waiting between its frame threads here.
  video->thread_count = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (globalHeader) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // CABAC on top of the preset: a quarter smaller for a few per cent more time.
  AVDictionary* options = nullptr;
  av->av_dict_set(&options, "preset", "ultrafast", 0);
  av->av_dict_set(&options, "qp", "18", 0);
  av->av_dict_set(&options, "x264-params", "cabac=1", 0);
  rc = av->avcodec_open2(video, h264, &options);
  av->av_dict_free(&options);
  if (rc < 0) return fail("the video encoder", rc);

  // The sound ends where the show does: AAC with an edit list in MP4 (its
  // fast coder: the default one costs more than all the pictures), FLAC in
  // Matroska, lossless and the cheapest to make.
  audio = av->avcodec_alloc_context3(soundCodec);
  audio->sample_rate = rate;
  audio->time_base = AVRational{1, rate};
  av->av_channel_layout_default(&audio->ch_layout, 2);
  planarFloat = mp4;
  audio->sample_fmt = mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
  if (mp4) {
    audio->bit_rate = 192000;
    av->av_dict_set(&options, "aac_coder", "fast", 0);
  }
  if (globalHeader) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  rc = av->avcodec_open2(audio, soundCodec, &options);
  av->av_dict_free(&options);
  if (rc < 0) return fail("the sound encoder", rc);

  videoStream = av->avformat_new_stream(format, nullptr);
  audioStream = av->avformat_new_stream(format, nullptr);
  if (videoStream == nullptr || audioStream == nullptr) return fail("the streams", AVERROR(ENOMEM));
  av->avcodec_parameters_from_context(videoStream->codecpar, video);
  videoStream->time_base = video->time_base;
  av->avcodec_parameters_from_context(audioStream->codecpar, audio);
  audioStream->time_base = audio->time_base;

  sound = av->av_frame_alloc();
  videoPacket = av->av_packet_alloc();
  soundPacket = av->av_packet_alloc();
  if (sound == nullptr || videoPacket == nullptr || soundPacket == nullptr)
    return fail("memory", AVERROR(ENOMEM));
  sound->nb_samples = audio->frame_size > 0 ? audio->frame_size : 4096;
  sound->format = audio->sample_fmt;
  sound->sample_rate = rate;
  av->av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
  if ((rc = av->av_frame_get_buffer(sound, 0)) < 0) return fail("memory", rc);
  sound->nb_samples = 0;
  // Very large pictures have fewer frames, so that the pool stays near 64 MB.
  const size_t bytes = size_t(width) * height * 3 / 2;
  const size_t count = std::clamp<size_t>((size_t{64} << 20) / bytes, 3, kScaledPictures);
  for (size_t i = 0; i < count; ++i) {
    AVFrame* f = av->av_frame_alloc();
    if (f == nullptr) return fail("memory", AVERROR(ENOMEM));
    pictures.push_back(f);
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    if ((rc = av->av_frame_get_buffer(f, 0)) < 0) return fail("memory", rc);
  }

  if ((rc = av->avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) return fail("the file", rc);
  // MP4 in fragments of at most a second, each complete in itself: a
  // recording killed or cut off by a full disk stays readable to its last one.
  if (mp4) {
    av->av_dict_set(&options, "movflags", "+frag_keyframe+empty_moov+delay_moov+default_base_moof", 0);
    av->av_dict_set(&options, "frag_duration", "1000000", 0);
  }
  rc = av->avformat_write_header(format, &options);
  av->av_dict_free(&options);
  if (rc < 0) return fail("the file's header", rc);
  return true;
}

int VideoRecorder::Codecs::Drain(AVCodecContext* codec, AVStream* stream, AVPacket* packet) {
  for (;;) {
    int rc = av->avcodec_receive_packet(codec, packet);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
    if (rc < 0) return rc;
    if (codec == video && packet->pts == endPts) packet->duration = endDuration;
    av->av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    std::lock_guard<std::mutex> lock(file);
    if ((rc = av->av_interleaved_write_frame(format, packet)) < 0) return rc;
  }
}

int VideoRecorder::Codecs::Picture(AVFrame* picture, int64_t pts, int64_t duration) {
  // Two pictures in one millisecond: the later one a millisecond on.
  picture->pts = lastPts = std::max(pts, lastPts + 1);
  if (duration > 0) endPts = lastPts, endDuration = duration;
  int rc = av->avcodec_send_frame(video, picture);
  return rc < 0 ? rc : Drain(video, videoStream, videoPacket);
}

int VideoRecorder::Codecs::Sound(const int16_t* samples, size_t frames) {
  const int capacity = audio->frame_size > 0 ? audio->frame_size : 4096;
  while (frames > 0) {
    int rc = av->av_frame_make_writable(sound);
    if (rc < 0) return rc;
    int n = std::min<int>(capacity - sound->nb_samples, static_cast<int>(std::min<size_t>(frames, capacity)));
    int at = sound->nb_samples;
    if (planarFloat) {
      auto* left = reinterpret_cast<float*>(sound->data[0]) + at;
      auto* right = reinterpret_cast<float*>(sound->data[1]) + at;
      for (int i = 0; i < n; ++i) {
        left[i] = samples[2 * i] / 32768.0f;
        right[i] = samples[2 * i + 1] / 32768.0f;
      }
    } else {
      std::memcpy(reinterpret_cast<int16_t*>(sound->data[0]) + 2 * at, samples, size_t(n) * 4);
    }
    sound->nb_samples += n;
    samples += 2 * n;
    frames -= static_cast<size_t>(n);
    if (sound->nb_samples < capacity) break;
    sound->pts = soundPts;
    soundPts += sound->nb_samples;
    if ((rc = av->avcodec_send_frame(audio, sound)) < 0) return rc;
    sound->nb_samples = 0;
    if ((rc = Drain(audio, audioStream, soundPacket)) < 0) return rc;
  }
  return 0;
}

int VideoRecorder::Codecs::Close() {
  int rc = 0;
  if (sound->nb_samples > 0) {
    sound->pts = soundPts;
    soundPts += sound->nb_samples;
    rc = av->avcodec_send_frame(audio, sound);
  }
  if (rc >= 0) rc = av->avcodec_send_frame(audio, nullptr);
  if (rc >= 0) rc = Drain(audio, audioStream, soundPacket);
  if (rc >= 0) rc = av->avcodec_send_frame(video, nullptr);
  if (rc >= 0) rc = Drain(video, videoStream, videoPacket);
  int trailer = av->av_write_trailer(format);
  int closed = av->avio_closep(&format->pb);
  return rc < 0 ? rc : trailer < 0 ? trailer : closed;
}

void PreloadVideoLibraries() {
  std::string ignored;  // Start gives the reason, if there is one
  LoadAv(ignored);
}

VideoRecorder::VideoRecorder() = default;
VideoRecorder::~VideoRecorder() { Finish(); }

bool VideoRecorder::Start(const std::string& path, RecordKind kind, int width, int height,
                          int audioRate, std::string& error) {
  std::string missing;
  if ((av = LoadAv(missing)) == nullptr) {
    error = "recording a video needs libavformat and libavcodec with x264 (" + missing + ")";
    return false;
  }
  av->av_log_set_level(AV_LOG_ERROR);
  codecs_ = std::make_unique<Codecs>();
  if (!codecs_->Open(path, kind, width, height, audioRate, error)) {
    codecs_.reset();
    return false;
  }
  width_ = width, height_ = height;
  closing_ = failed_ = false;
  picturesQueued_ = 0;
  freeFrames_.clear();
  for (int i = 0; i < static_cast<int>(codecs_->pictures.size()); ++i) freeFrames_.push_back(i);
  started_ = true;
  ordered_ = 0;
  scaled_.clear();
  for (int i = 0; i < ScalerThreads(); ++i) scalers_.emplace_back([this] { Scaler(); });
  encoder_ = std::thread([this] { Encoder(); });
  soundEncoder_ = std::thread([this] { SoundEncoder(); });
  return true;
}

bool VideoRecorder::Push(Item item) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (item.kind == Item::kVideo) {
    // A bound on the pictures waiting keeps the show from running ahead.
    changed_.wait(lock, [&] { return picturesQueued_ < kQueuedPictures; });
    ++picturesQueued_;
  }
  item.order = ordered_++;
  // A repeat is the encoder's alone: it sends the picture it holds again.
  if (item.kind == Item::kRepeat) scaled_.emplace(item.order, std::move(item));
  else queue_.push_back(std::move(item));
  changed_.notify_all();
  return !failed_;
}

bool VideoRecorder::Video(double seconds, const uint8_t* pixels, int width, int height,
                          const uint8_t* dac) {
  Item item;
  item.kind = Item::kVideo;
  item.seconds = seconds;
  item.width = width, item.height = height;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
      item.pixels = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  size_t n = size_t(width) * height;
  item.pixels.resize(n + 768);
  std::memcpy(item.pixels.data(), pixels, n);
  std::memcpy(item.pixels.data() + n, dac, 768);
  return Push(std::move(item));
}

bool VideoRecorder::RepeatVideo(double seconds, double duration) {
  Item item;
  item.kind = Item::kRepeat;
  item.seconds = seconds, item.duration = duration;
  return Push(std::move(item));
}

bool VideoRecorder::Audio(const int16_t* samples, size_t frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  sound_.emplace_back(samples, samples + 2 * frames);
  changed_.notify_all();
  return !failed_;
}

void VideoRecorder::Fail(int rc) {
  if (rc >= 0 || failed_) return;
  failed_ = true;
  error_ = AvError(rc);
}

void VideoRecorder::Scaler() {
  SharpScaler scaler;
  uint32_t lut[256];
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // A picture and a frame to scale it into are taken together, in the
    // pictures' order, so that the one the encoder waits for always has one.
    changed_.wait(lock, [&] { return (closing_ && queue_.empty()) || (!queue_.empty() && !freeFrames_.empty()); });
    if (queue_.empty()) return;  // closing, and everything scaled
    Item item = std::move(queue_.front());
    queue_.pop_front();
    item.frame = freeFrames_.back();
    freeFrames_.pop_back();
    AVFrame* picture = codecs_->pictures[static_cast<size_t>(item.frame)];
    bool failed = failed_;
    lock.unlock();
    if (!failed && av->av_frame_make_writable(picture) >= 0) {
      size_t n = size_t(item.width) * item.height;
      YuvLut(item.pixels.data() + n, lut);
      scaler.ScaleI420(item.pixels.data(), item.width, item.height, lut, width_, height_,
                       picture->data, picture->linesize);
    }
    lock.lock();
    spare_.push_back(std::move(item.pixels));
    --picturesQueued_;
    scaled_.emplace(item.order, std::move(item));
    changed_.notify_all();
  }
}

void VideoRecorder::Encoder() {
  // The frame sent last stays out of the pool for a repeat of it.
  int held = -1;
  uint64_t next = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return scaled_.count(next) != 0; });
    Item item = std::move(scaled_.at(next));
    scaled_.erase(next++);
    if (item.kind == Item::kEnd) return;
    if (item.kind == Item::kRepeat && held < 0) continue;
    bool failed = failed_;
    lock.unlock();
    // After a failure the rest is only drained, so that nobody waits.
    int frame = item.kind == Item::kRepeat ? held : item.frame;
    int rc = 0;
    if (!failed)
      rc = codecs_->Picture(codecs_->pictures[static_cast<size_t>(frame)], std::llround(item.seconds * 1000),
                            std::llround(item.duration * 1000));
    lock.lock();
    Fail(rc);
    if (item.kind == Item::kVideo) {
      if (held >= 0) freeFrames_.push_back(held);
      held = item.frame;
    }
    changed_.notify_all();
  }
}

void VideoRecorder::SoundEncoder() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return closing_ || !sound_.empty(); });
    if (sound_.empty()) return;  // closing, and everything encoded
    std::vector<int16_t> samples = std::move(sound_.front());
    sound_.pop_front();
    bool failed = failed_;
    lock.unlock();
    int rc = failed ? 0 : codecs_->Sound(samples.data(), samples.size() / 2);
    lock.lock();
    Fail(rc);
  }
}

bool VideoRecorder::Finish() {
  if (!started_) return error_.empty();
  started_ = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    Item end;
    end.kind = Item::kEnd;
    end.order = ordered_++;
    scaled_.emplace(end.order, std::move(end));
    changed_.notify_all();
  }
  for (std::thread& t : scalers_) t.join();
  scalers_.clear();
  encoder_.join();
  soundEncoder_.join();
  Fail(codecs_->Close());
  codecs_.reset();
  return error_.empty();
}

}  // namespace host
