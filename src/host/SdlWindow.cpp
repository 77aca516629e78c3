// The window: the player (WindowPlayer) with SDL's window, sound device and
// input as its screen, speaker and controls.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "host/Interrupts.h"
#include "host/Presenter.h"
#include "host/SdlInput.h"
#include "host/SdlScreen.h"
#include "host/SdlSession.h"
#include "host/SdlSound.h"
#include "host/WindowPlayer.h"

namespace host {

namespace {

// SDL's video, and a window that shows something; false with a reason.
bool OpenVideo(std::string& error) {
  int initialised;
  {
    QuietStderr quiet;
    initialised = SDL_Init(SDL_INIT_VIDEO);
  }
  if (initialised != 0) {
    error = std::string("no display available (") + SDL_GetError() + ")";
    return false;
  }
  // SDL falls back to drivers that show nothing; unless asked for by
  // name, they count as no display.
  std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if ((driver == "dummy" || driver == "offscreen" || driver == "evdev") && std::getenv("SDL_VIDEODRIVER") == nullptr) {
    error = "no display available";
    return false;
  }
  return true;
}

// The player with the window's parts, which are opened before it and
// closed after it.
class SdlPresenter : public Presenter {
 public:
  explicit SdlPresenter(const Options& o) : screen_(o), input_(screen_, SystemClock()) {}

  bool Open(const Options& o, std::string& error) {
    if (!OpenVideo(error) || !screen_.Open(o, error)) return false;
    input_.Start();
    std::string why;
    if (!sound_.Open(o.audioDevice, why)) {
      std::string device = o.audioDevice.empty() ? "no sound device" : "no sound device '" + o.audioDevice + "'";
      std::fprintf(stderr, "tanzhaus: %s (%s); the show plays on without sound\n", device.c_str(),
                   why.empty() ? "none found" : why.c_str());
    }
    player_ = std::make_unique<WindowPlayer>(o, screen_, sound_, input_, SystemClock(), InterruptStatus);
    return true;
  }

  void Attach(Transport& transport, const Timeline& timeline) override { player_->Attach(transport, timeline); }
  void AttachLater(Transport& transport, TimelineSource& scenes) override { player_->AttachLater(transport, scenes); }
  void Observe(PlayerObserver* observer) override { player_->Observe(observer); }
  void LookInside(const Player& player, const StateWatch& watch) override { player_->LookInside(player, watch); }
  void Listen(CommandInbox& inbox) override { player_->Listen(inbox); }
  void Passed(const pc::VideoFrame& frame) override { player_->Passed(frame); }
  void Frame(const Picture& picture, bool changed) override { player_->Frame(picture, changed); }
  void Audio(const int16_t* samples, size_t frames) override { player_->Audio(samples, frames); }
  int AudioRate() const override { return sound_.Rate(); }
  void Finished(const Picture& picture) override { player_->Finished(picture); }

 private:
  SdlSession session_;
  SdlScreen screen_;
  SdlSound sound_;
  SdlInput input_;
  std::unique_ptr<WindowPlayer> player_;
};

}  // namespace

std::unique_ptr<Presenter> CreateWindowPresenter(const Options& options, std::string& error) {
  auto p = std::make_unique<SdlPresenter>(options);
  if (!p->Open(options, error)) return nullptr;
  return p;
}

bool ListAudioDevices(std::vector<std::string>& names, std::string& error) {
  {
    QuietStderr quiet;
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
      error = std::string("no sound available (") + SDL_GetError() + ")";
      return false;
    }
  }
  int n = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < n; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
  SDL_Quit();
  return true;
}

}  // namespace host
