// The sound device: SDL's audio device fed from a SoundRing, under the
// device's lock.
#pragma once

#include <SDL.h>

#include <string>

#include "host/SoundRing.h"
#include "host/WindowPlayer.h"

namespace host {

class SdlSound : public Speaker {
 public:
  SdlSound() = default;
  SdlSound(const SdlSound&) = delete;
  SdlSound& operator=(const SdlSound&) = delete;
  ~SdlSound() override { Close(); }
  // The device called `name` (empty: the system's default); false with a reason.
  bool Open(const std::string& name, std::string& error);
  void Close();

  bool IsOpen() const override { return device_ != 0; }
  int Rate() const override { return ring_.Rate(); }
  void Push(const int16_t* samples, size_t frames) override;
  void NewStream() override;
  void SetPaused(bool paused) override;
  void SetGain(double gain) override;
  bool Drained() override;
  double Heard() override;

 private:
  template <class F>
  void Locked(F f) {
    if (device_ == 0) return;
    SDL_LockAudioDevice(device_);
    f();
    SDL_UnlockAudioDevice(device_);
  }
  SDL_AudioDeviceID device_ = 0;
  SoundRing ring_;
};

}  // namespace host
