// Where the picture and the sound go when someone watches: the window, a
// player that pauses, seeks and jumps from scene to scene.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/Commands.h"
#include "host/MachineState.h"
#include "host/Options.h"
#include "host/Outputs.h"
#include "host/Player.h"
#include "host/SceneSearch.h"
#include "host/Scenes.h"

namespace host {

// What the window did, for whoever watches it: its tests and its statistics.
class PlayerObserver {
 public:
  virtual ~PlayerObserver() = default;
  // A picture of show time `picture` was drawn while the sound at `heard` was
  // heard, with the overlay and the inspector or without.
  virtual void Shown(pc::Time /*picture*/, pc::Time /*heard*/, bool /*overlay*/, bool /*inspector*/) {}
  virtual void Seeked(pc::Time /*from*/, pc::Time /*to*/) {}
  virtual void PauseChanged(bool /*paused*/, pc::Time /*at*/) {}
  virtual void VolumeChanged(double /*db*/, bool /*muted*/) {}
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Before the show starts: whom to ask for a seek, the show's scenes and length.
  virtual void Attach(Transport& /*transport*/, const Timeline& /*timeline*/) {}
  // The same with the scenes still being found: by default waits for them.
  virtual void AttachLater(Transport& transport, TimelineSource& scenes) {
    Attach(transport, *scenes.Get(true));
  }
  virtual void Observe(PlayerObserver* /*observer*/) {}
  // Where the machine's state comes from, for whoever asks to look inside:
  // the player and a watch in the show's outputs.
  virtual void LookInside(const Player& /*player*/, const StateWatch& /*watch*/) {}
  // Takes commands from `inbox` as well (the control socket's).
  virtual void Listen(CommandInbox& /*inbox*/) {}
  // A frame of a quiet replay or run-on, which is not shown: its number and time.
  virtual void Passed(const pc::VideoFrame& /*frame*/) {}
  // A frame is due; shows it at its time (may throw pc::HostStop, or seek).
  // `changed` is false when it shows exactly what the frame before showed.
  virtual void Frame(const Picture& picture, bool changed) = 0;
  // Sound at AudioRate(), interleaved stereo.
  virtual void Audio(const int16_t* samples, size_t frames) = 0;
  virtual int AudioRate() const = 0;
  // The program has ended: keep the picture it left up for a moment.
  virtual void Finished(const Picture& picture) = 0;
};

// A window with sound, or null with a one-line reason when there is no display.
std::unique_ptr<Presenter> CreateWindowPresenter(const Options& options, std::string& error);

// The names of the sound devices, for --list-audio-devices; false with a reason.
bool ListAudioDevices(std::vector<std::string>& names, std::string& error);

}  // namespace host
