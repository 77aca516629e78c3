#include "host/ShowRun.h"

// Header-only, so that every build (also one without the system's library)
// hashes with the same code.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstdio>

#include "pc/Machine.h"
#include "show/ShowSequence.h"

namespace host {

int PlayShow(pc::Machine& m, const std::function<void()>& atExit) {
  try {
    int status = m.RunProgram(TanzhausMain);
    if (atExit) atExit();
    return status;
  } catch (const pc::HostStop& stop) {
    if (!stop.reason.empty()) std::fprintf(stderr, "tanzhaus: %s\n", stop.reason.c_str());
    return stop.status;
  } catch (const pc::MachineFault& fault) {
    std::fprintf(stderr, "tanzhaus: the machine stopped: %s\n", fault.what());
    return 70;
  }
}

struct ShowHashes::State {
  XXH3_state_t frames;
  XXH3_state_t audio;
  uint64_t pixelVersion = 0;
  uint64_t pixelHash = 0;
  int width = 0, height = 0;
};

ShowHashes::ShowHashes() : s_(new State) {
  XXH3_64bits_reset(&s_->frames);
  XXH3_64bits_reset(&s_->audio);
}

ShowHashes::~ShowHashes() { delete s_; }

void ShowHashes::Frame(pc::Machine& m, const pc::VideoFrame& f) {
  const uint8_t* pixels = m.vga.FramePixels();
  uint64_t version = m.vga.PixelVersion();
  if (version != s_->pixelVersion || f.width != s_->width || f.height != s_->height) {
    s_->pixelHash = XXH3_64bits(pixels, size_t(f.width) * f.height);
    s_->pixelVersion = version;
    s_->width = f.width;
    s_->height = f.height;
  }
  struct {
    uint32_t w, h;
    uint64_t pixels;
  } head{static_cast<uint32_t>(f.width), static_cast<uint32_t>(f.height), s_->pixelHash};
  XXH3_64bits_update(&s_->frames, &head, sizeof head);
  XXH3_64bits_update(&s_->frames, m.vga.Dac(), 768);
}

void ShowHashes::Audio(const int16_t* samples, size_t frames) {
  XXH3_64bits_update(&s_->audio, samples, frames * 4);
}

uint64_t ShowHashes::FrameHash() const { return XXH3_64bits_digest(&s_->frames); }
uint64_t ShowHashes::AudioHash() const { return XXH3_64bits_digest(&s_->audio); }

std::string SpeedLine(const ShowResult& r) {
  double ratio = r.wallSeconds > 0 ? r.showSeconds / r.wallSeconds : 0;
  char line[256];
  std::snprintf(line, sizeof line,
                "played %.2f s of show in %.2f s (%.0fx real time), %llu frames, "
                "frame hash %016llx, audio hash %016llx",
                r.showSeconds, r.wallSeconds, ratio, static_cast<unsigned long long>(r.frames),
                static_cast<unsigned long long>(r.frameHash),
                static_cast<unsigned long long>(r.audioHash));
  return line;
}

}  // namespace host
