/*
 * Feeds two running XXH3 hashes, one for pictures and one for sound, which can be read at any
 * point. Frame asks PictureChange whether the pixels or the size differ and otherwise reuses the
 * stored pixelHash; size, pixel hash and colours then go into the frame hash.
 */
#include "host/Hashes.h"

// Header-only, so that every build (also one without the system's library)
// hashes with the same code.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace host {

struct HashSink::State {
  bool hashFrames;
  XXH3_state_t frames;
  XXH3_state_t audio;
  PictureChange change;
  uint64_t pixelHash = 0;
};

HashSink::HashSink(bool hashFrames) : s_(std::make_unique<State>()) {
  s_->hashFrames = hashFrames;
  XXH3_64bits_reset(&s_->frames);
  XXH3_64bits_reset(&s_->audio);
}

HashSink::~HashSink() = default;

void HashSink::Frame(const Picture& p) {
  if (!s_->hashFrames || p.pixels == nullptr) return;
  PictureChange::Diff d = s_->change.Compare(p);
  if (d.pixels || d.size) s_->pixelHash = XXH3_64bits(p.pixels, size_t(p.frame.width) * p.frame.height);
  s_->change.Seen(p);
  struct {
    // Two 32-bit fields and one 64-bit field leave no padding, so no undefined bytes get into the
    // hash.
    uint32_t w, h;
    uint64_t pixels;
  } head{static_cast<uint32_t>(p.frame.width), static_cast<uint32_t>(p.frame.height), s_->pixelHash};
  XXH3_64bits_update(&s_->frames, &head, sizeof head);
  XXH3_64bits_update(&s_->frames, p.dac, 768);
}

void HashSink::CardSound(pc::Time, int, const int16_t* samples, size_t frames) {
  // A frame is two 16-bit samples, 4 bytes. How the stream is cut into blocks does not change the
  // hash.
  XXH3_64bits_update(&s_->audio, samples, frames * 4);
}

// A new machine counts its pixel versions afresh.
void HashSink::Restart(pc::Time) { s_->change = PictureChange(); }

uint64_t HashSink::FrameHash() const { return s_->hashFrames ? XXH3_64bits_digest(&s_->frames) : 0; }
uint64_t HashSink::AudioHash() const { return XXH3_64bits_digest(&s_->audio); }

}  // namespace host
