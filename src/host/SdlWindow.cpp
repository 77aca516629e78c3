// The window: the adapter's frames at 4:3, sharp (an integer nearest-neighbour
// pre-scale, then a smooth scale to the window), the card's sound through the
// audio device, and the pacing that keeps both on the virtual clock.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "media/Png.h"
#include "host/Presenter.h"
#include "host/SharpScaler.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// The video and sound libraries report missing displays and devices on
// standard error; the program says it in one line of its own instead.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(STDERR_FILENO)), null_(open("/dev/null", O_WRONLY)) {
    std::fflush(stderr);
    if (saved_ >= 0 && null_ >= 0) dup2(null_, STDERR_FILENO);
  }
  ~QuietStderr() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
    if (null_ >= 0) close(null_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_, null_;
};

class SdlPresenter : public Presenter {
 public:
  ~SdlPresenter() override {
    // For measuring the window: how the frames went out.
    if (std::getenv("TANZHAUS_WINDOW_STATS") != nullptr) {
      SDL_RendererInfo info{};
      info.name = "window surface";
      if (renderer_) SDL_GetRendererInfo(renderer_, &info);
      std::fprintf(stderr,
                   "tanzhaus: window (%s): %llu frames drawn, %llu unchanged, %llu above the "
                   "display's rate, %llu dropped, largest delay %.1f ms\n",
                   info.name ? info.name : "?",
                   static_cast<unsigned long long>(presented_),
                   static_cast<unsigned long long>(unchanged_),
                   static_cast<unsigned long long>(skipped_),
                   static_cast<unsigned long long>(dropped_), maxLateness_ * 1000);
    }
    if (audio_ != 0) SDL_CloseAudioDevice(audio_);
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  bool Open(const Options& o, std::string& error) {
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
    if ((driver == "dummy" || driver == "offscreen" || driver == "evdev") &&
        std::getenv("SDL_VIDEODRIVER") == nullptr) {
      error = "no display available";
      return false;
    }
    int scale = o.scale;
    if (scale == 0) {
      SDL_DisplayMode dm;
      scale = 3;
      if (SDL_GetDesktopDisplayMode(0, &dm) == 0)
        while (scale > 1 && (320 * scale > dm.w * 9 / 10 || 240 * scale > dm.h * 9 / 10)) --scale;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow("Tanzhaus", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               320 * scale, 240 * scale, flags);
    if (!window_) {
      error = std::string("cannot open a window (") + SDL_GetError() + ")";
      return false;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_ || OnSoftwareGl()) {
      // Without a graphics card the finished picture goes straight into the
      // window's own surface: OpenGL rasterised by the processor, or a
      // renderer's extra copy, costs more than the scaling itself.
      if (renderer_) SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      SDL_Surface* surface = SDL_GetWindowSurface(window_);
      directSurface_ = surface != nullptr && surface->format->BytesPerPixel == 4 &&
                       surface->format->Rmask == 0x00FF0000u && surface->format->Gmask == 0x0000FF00u &&
                       surface->format->Bmask == 0x000000FFu;
      if (!directSurface_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    }
    if (!renderer_ && !directSurface_) {
      error = std::string("cannot draw into the window (") + SDL_GetError() + ")";
      return false;
    }
    fullscreen_ = o.fullscreen;
    SDL_DisplayMode mode;
    int hz = 60;
    if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) hz = mode.refresh_rate;
    // A little under the display's period, so that a frame due at it is drawn.
    drawInterval_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(0.97 / hz));
    OpenAudio();
    return true;
  }

  int AudioRate() const override { return audioRate_; }

  // True when the renderer is OpenGL rasterised in software.
  bool OnSoftwareGl() const {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) != 0 || info.name == nullptr) return false;
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (getString == nullptr) return false;
    const auto* name = reinterpret_cast<const char*>(getString(0x1F01));  // GL_RENDERER
    return name != nullptr && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") ||
                               std::strstr(name, "Software"));
  }

  void Audio(const int16_t* samples, size_t frames) override {
    if (audio_ == 0 || frames == 0) return;
    SDL_QueueAudio(audio_, samples, static_cast<Uint32>(frames * 4));
    if (!audioStarted_) {
      SDL_PauseAudioDevice(audio_, 0);
      audioStarted_ = true;
    }
  }

  void Frame(const Picture& p, bool changed) override {
    PollEvents();
    Pace(p.frame.time);
    pendingChange_ |= changed;
    if (late_) {  // behind the clock: this frame is dropped
      ++dropped_;
      return;
    }
    if (!pendingChange_ && !frame_.empty()) {
      ++unchanged_;
      return;
    }
    // No more pictures than the display shows: on a 60 Hz display a 70 Hz
    // mode loses one frame in seven, evenly, and nothing drifts.
    auto now = Clock::now();
    if (drawn_ && now - lastDraw_ < drawInterval_) {
      ++skipped_;
      return;
    }
    lastDraw_ = drawn_ ? std::max(lastDraw_ + drawInterval_, now - drawInterval_) : now;
    drawn_ = true;
    Upload(p);
    Draw();
    pendingChange_ = false;
    ++presented_;
    maxLateness_ = std::max(maxLateness_, lateness_);
  }

  void Finished(const Picture& p) override {
    // The closing line stays up for a few seconds, or until a key.
    Upload(p);
    Draw();
    auto until = Clock::now() + std::chrono::seconds(4);
    while (Clock::now() < until) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT || e.type == SDL_KEYDOWN) return;
        if (e.type == SDL_WINDOWEVENT) {
          allDirty_ = true;
          Draw();
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  void OpenAudio() {
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (audio_ != 0) audioRate_ = have.freq;
  }

  void Pace(pc::Time t) {
    double show = pc::TimeToSeconds(t);
    if (!started_) {
      started_ = true;
      wallStart_ = Clock::now();
      showStart_ = show;
    }
    if (audioStarted_) {
      // The sound device's clock is the master: a slow servo keeps about
      // 80 ms of sound queued, moving the frames' wall-clock schedule so that
      // the picture never drifts from what is heard.
      double queued = SDL_GetQueuedAudioSize(audio_) / 4.0 / audioRate_;
      double error = queued - 0.08;
      wallStart_ += std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(std::clamp(error, -0.05, 0.05) * 0.1));
    }
    double due = show - showStart_;
    for (;;) {
      double wall = std::chrono::duration<double>(Clock::now() - wallStart_).count();
      if (wall + 0.0005 >= due) {
        lateness_ = wall - due;
        late_ = lateness_ > 0.05;
        if (wall - due > 1.0) {  // far behind (a stall): start the schedule afresh
          wallStart_ = Clock::now() -
                       std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(due));
        }
        return;
      }
      std::this_thread::sleep_for(std::chrono::duration<double>(std::min(0.005, due - wall)));
    }
  }

  void PollEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) throw pc::HostStop{0, ""};
      if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                        e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
        allDirty_ = true;  // the window system lost or resized what was drawn
        pendingChange_ = true;
      }
      if (e.type == SDL_KEYDOWN) {
        SDL_Keycode k = e.key.keysym.sym;
        if (k == SDLK_ESCAPE || k == SDLK_q) throw pc::HostStop{0, ""};
        bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
        if (k == SDLK_F11 || (alt && (k == SDLK_RETURN || k == SDLK_KP_ENTER))) {
          fullscreen_ = !fullscreen_;
          SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        }
        if (k == SDLK_F12) Screenshot();
      }
    }
  }

  // The picture drawn last, as a PNG named for its time.
  void Screenshot() {
    if (frame_.empty()) return;
    media::IndexedToRgb(frame_.data(), width_, height_, uploaded_.Dac(), rgb_);
    char name[64];
    std::snprintf(name, sizeof name, "tanzhaus-%08.3fs.png", pc::TimeToSeconds(uploadedTime_));
    std::string error;
    if (media::WritePng(name, width_, height_, rgb_.data(), error)) std::fprintf(stderr, "tanzhaus: saved %s\n", name);
    else std::fprintf(stderr, "tanzhaus: %s\n", error.c_str());
  }

  // Keeps the frame to draw (also when the window is resized or exposed).
  void Upload(const Picture& p) {
    // Which rows differ from the picture drawn last: only their part of the
    // window is drawn again (a new size or new colours redraw it all).
    PictureChange::Diff d = uploaded_.Compare(p);
    const int w = p.frame.width, h = p.frame.height;
    if (d.size || d.colours) {
      allDirty_ = true;
    } else {
      dirtyRows_.assign(static_cast<size_t>(h), 0);
      for (int r = 0; d.pixels && r < h; ++r)
        dirtyRows_[static_cast<size_t>(r)] =
            std::memcmp(&frame_[size_t(r) * w], p.pixels + size_t(r) * w, size_t(w)) != 0;
    }
    uploaded_.Seen(p);
    uploadedTime_ = p.frame.time;
    width_ = w, height_ = h;
    frame_.assign(p.pixels, p.pixels + size_t(w) * h);
  }

  void Draw() {
    if (frame_.empty()) return;
    if (directSurface_) return DrawIntoSurface();
    int ww, wh;
    SDL_GetRendererOutputSize(renderer_, &ww, &wh);
    SDL_Rect dst = PictureRect(ww, wh);
    int dw = dst.w, dh = dst.h;
    // The sharp scale (integer pre-scale, then bilinear) is done here, into a
    // texture the renderer only copies: cheap without a GPU. Beyond
    // 1920x1440 half that is scaled here and the renderer doubles it.
    int tw = dw, th = dh;
    if (int64_t{tw} * th > 1920 * 1440) tw /= 2, th /= 2;
    tw = std::max(tw, 1), th = std::max(th, 1);
    if (!texture_ || tw != textureW_ || th != textureH_) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   tw, th);
      SDL_SetTextureScaleMode(texture_, tw == dw ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
      textureW_ = tw, textureH_ = th;
    }
    void* locked;
    int pitch;
    if (SDL_LockTexture(texture_, nullptr, &locked, &pitch) == 0) {
      scaler_.ScaleArgb(frame_.data(), width_, height_, uploaded_.Dac(), tw, th, static_cast<uint32_t*>(locked),
                        pitch / 4);
      SDL_UnlockTexture(texture_);
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    SDL_RenderPresent(renderer_);
  }

  // The largest 4:3 rectangle in a window of ww x wh pixels, centred.
  static SDL_Rect PictureRect(int ww, int wh) {
    int dw = ww, dh = ww * 3 / 4;
    if (dh > wh) dh = wh, dw = wh * 4 / 3;
    return SDL_Rect{(ww - dw) / 2, (wh - dh) / 2, std::max(dw, 1), std::max(dh, 1)};
  }

  void DrawIntoSurface() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);  // anew: a resize replaces it
    if (surface == nullptr || surface->format->BytesPerPixel != 4) return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    SDL_Rect dst = PictureRect(surface->w, surface->h);
    if (dst.w != surface->w || dst.h != surface->h) {
      // The bands beside the picture.
      SDL_Rect bands[4] = {{0, 0, surface->w, dst.y},
                           {0, dst.y + dst.h, surface->w, surface->h - dst.y - dst.h},
                           {0, dst.y, dst.x, dst.h},
                           {dst.x + dst.w, dst.y, surface->w - dst.x - dst.w, dst.h}};
      for (const SDL_Rect& b : bands)
        if (b.w > 0 && b.h > 0) SDL_FillRect(surface, &b, 0);
    }
    if (surface != lastSurface_ || surface->w != surfaceW_ || surface->h != surfaceH_) allDirty_ = true;
    lastSurface_ = surface, surfaceW_ = surface->w, surfaceH_ = surface->h;
    auto* base = static_cast<uint8_t*>(surface->pixels) + size_t(dst.y) * surface->pitch + size_t(dst.x) * 4;
    bool all = allDirty_ || dirtyRows_.size() != static_cast<size_t>(height_);
    scaler_.ScaleArgb(frame_.data(), width_, height_, uploaded_.Dac(), dst.w, dst.h,
                      reinterpret_cast<uint32_t*>(base), surface->pitch / 4,
                      all ? nullptr : dirtyRows_.data(), &written_);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (all) {
      SDL_UpdateWindowSurface(window_);
    } else if (!written_.empty()) {
      rects_.clear();
      for (const auto& [first, count] : written_) rects_.push_back(SDL_Rect{dst.x, dst.y + first, dst.w, count});
      SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
    }
    allDirty_ = false;
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  bool directSurface_ = false;
  SDL_Texture* texture_ = nullptr;
  int width_ = 0, height_ = 0, textureW_ = 0, textureH_ = 0;
  std::vector<uint8_t> frame_;  // the picture drawn last (its colours in uploaded_)
  PictureChange uploaded_;
  pc::Time uploadedTime_ = 0;
  std::vector<uint8_t> dirtyRows_;  // source rows changed since the last drawing
  bool allDirty_ = true;
  SDL_Surface* lastSurface_ = nullptr;
  int surfaceW_ = 0, surfaceH_ = 0;
  std::vector<std::pair<int, int>> written_;
  std::vector<SDL_Rect> rects_;
  SharpScaler scaler_;
  bool fullscreen_ = false;
  std::vector<uint8_t> rgb_;
  SDL_AudioDeviceID audio_ = 0;
  int audioRate_ = 48000;
  bool audioStarted_ = false;
  bool started_ = false;
  bool late_ = false;
  bool pendingChange_ = true;
  double lateness_ = 0, maxLateness_ = 0;
  uint64_t presented_ = 0, unchanged_ = 0, dropped_ = 0, skipped_ = 0;
  Clock::duration drawInterval_{};
  Clock::time_point lastDraw_;
  bool drawn_ = false;
  Clock::time_point wallStart_;
  double showStart_ = 0;
};

}  // namespace

std::unique_ptr<Presenter> CreateWindowPresenter(const Options& options, std::string& error) {
  auto p = std::make_unique<SdlPresenter>();
  if (!p->Open(options, error)) return nullptr;
  return p;
}

}  // namespace host
