/*
 * Feeds SDL's audio device from ring_: the device's callback takes samples out on its own thread,
 * while the calls from Push to Heard reach the same ring through Locked, which does nothing when
 * no device is open.
 */
#include "host/SdlSound.h"

#include "host/SdlSession.h"

namespace host {

bool SdlSound::Open(const std::string& name, std::string& error) {
  QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  // The device's thread.
  want.callback = [](void* self, Uint8* out, int bytes) {
    // A frame is two 16-bit samples, hence bytes / 4. SDL holds the device's lock around the
    // callback, so it must not go through Locked.
    static_cast<SdlSound*>(self)->ring_.Fill(reinterpret_cast<int16_t*>(out), bytes / 4, SystemClock().Now());
  };
  want.userdata = this;
  device_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) {
    error = SDL_GetError();
    return false;
  }
  // The device opens paused, so the ring learns the rate really obtained before the first Fill.
  ring_.Configure(have.freq, have.samples);
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlSound::Close() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
}

void SdlSound::Push(const int16_t* samples, size_t frames) {
  Locked([&] { ring_.Push(samples, frames); });
}

void SdlSound::NewStream() {
  Locked([&] { ring_.NewStream(); });
}

void SdlSound::SetPaused(bool paused) {
  Locked([&] { ring_.SetPaused(paused); });
}

void SdlSound::SetGain(double gain) {
  Locked([&] { ring_.SetGain(gain); });
}

bool SdlSound::Drained() {
  bool drained = true;
  Locked([&] { drained = ring_.Drained(); });
  return drained;
}

double SdlSound::Heard() {
  // Stays -1 without a device, just as Drained then answers true.
  double heard = -1;
  Locked([&] { heard = ring_.Heard(SystemClock().Now()); });
  return heard;
}

}  // namespace host
