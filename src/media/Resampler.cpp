#include "media/Resampler.h"

#include <soxr.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace media {

namespace {
constexpr size_t kOutBlock = 4096;  // frames a call of the filter may write
}  // namespace

Resampler::~Resampler() {
  if (soxr_ != nullptr) soxr_delete(soxr_);
}

Resampler::Resampler(Resampler&& other) noexcept
    : outRate_(other.outRate_), inRate_(other.inRate_), soxr_(other.soxr_),
      inFrames_(other.inFrames_), outFrames_(other.outFrames_) {
  other.soxr_ = nullptr;
  other.inRate_ = 0;
}

Resampler& Resampler::operator=(Resampler&& other) noexcept {
  if (this != &other) {
    if (soxr_ != nullptr) soxr_delete(soxr_);
    outRate_ = other.outRate_, inRate_ = other.inRate_, soxr_ = other.soxr_;
    inFrames_ = other.inFrames_, outFrames_ = other.outFrames_;
    other.soxr_ = nullptr;
    other.inRate_ = 0;
  }
  return *this;
}

void Resampler::Push(int inRate, const int16_t* samples, size_t frames, std::vector<int16_t>& out) {
  if (frames == 0) return;
  if (inRate != inRate_) Finish(out);
  if (soxr_ == nullptr) {
    // No dither: the same stream gives the same output, bit for bit.
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags = SOXR_NO_DITHER;
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(inRate, outRate_, 2, &error, &io, &quality, &runtime);
    if (soxr_ == nullptr || error != nullptr) throw std::runtime_error(std::string("libsoxr: ") + soxr_strerror(error));
    inRate_ = inRate;
    inFrames_ = outFrames_ = 0;
  }
  inFrames_ += frames;
  Drain(samples, frames, out);
}

void Resampler::Finish(std::vector<int16_t>& out) {
  if (soxr_ == nullptr) return;
  Drain(nullptr, 0, out);
  // The filter's tail comes in whole blocks: the stretch ends where its
  // input does, to the nearest frame.
  uint64_t due = (inFrames_ * static_cast<uint64_t>(outRate_) + static_cast<uint64_t>(inRate_) / 2) /
                 static_cast<uint64_t>(inRate_);
  if (outFrames_ > due) {
    out.resize(out.size() - 2 * static_cast<size_t>(outFrames_ - due));
  } else {
    out.resize(out.size() + 2 * static_cast<size_t>(due - outFrames_), 0);
  }
  soxr_delete(soxr_);
  soxr_ = nullptr;
  inRate_ = 0;
}

// Feeds the frames (none, with nullptr: the end of the stretch) and takes
// all the output that they make ready.
void Resampler::Drain(const int16_t* samples, size_t frames, std::vector<int16_t>& out) {
  for (;;) {
    size_t at = out.size();
    out.resize(at + 2 * kOutBlock);
    size_t used = 0, made = 0;
    soxr_error_t error = soxr_process(soxr_, samples, frames, samples != nullptr ? &used : nullptr,
                                      out.data() + at, kOutBlock, &made);
    out.resize(at + 2 * made);
    if (error != nullptr) throw std::runtime_error(std::string("libsoxr: ") + error);
    outFrames_ += made;
    if (samples != nullptr) {
      samples += 2 * used;
      frames -= used;
    }
    // Input all taken and the output block not filled: nothing more is
    // ready. At the end, the tail may come in more than one piece.
    if (samples == nullptr ? made == 0 : frames == 0 && made < kOutBlock) return;
  }
}

}  // namespace media
