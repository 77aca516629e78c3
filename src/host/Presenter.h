// Where the picture and the sound go when someone watches: the window.
#pragma once

#include <memory>
#include <string>

#include "host/Options.h"
#include "host/Outputs.h"

namespace host {

class Presenter {
 public:
  virtual ~Presenter() = default;
  // A frame is due; shows it at its time (may throw pc::HostStop).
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

}  // namespace host
