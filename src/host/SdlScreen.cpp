#include "host/SdlScreen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/SdlSession.h"
#include "media/Png.h"

namespace host {

SdlScreen::SdlScreen(const Options& o)
    : scaling_(o.scaling), scaler_(o.scaling != Scaling::kSmooth), windowShotScaler_(o.scaling != Scaling::kSmooth) {}

SdlScreen::~SdlScreen() {
  if (panelTexture_) SDL_DestroyTexture(panelTexture_);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

bool SdlScreen::Open(const Options& o, std::string& error) {
  int w = o.windowWidth, h = o.windowHeight;
  if (w == 0) {
    int scale = o.scale;
    if (scale == 0) {
      SDL_DisplayMode dm;
      scale = 3;
      if (SDL_GetDesktopDisplayMode(0, &dm) == 0)
        while (scale > 1 && (320 * scale > dm.w * 9 / 10 || 240 * scale > dm.h * 9 / 10)) --scale;
    }
    w = 320 * scale, h = 240 * scale;
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow("Tanzhaus", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!window_) {
    error = std::string("cannot open a window (") + SDL_GetError() + ")";
    return false;
  }
  // A renderer asked for by name is tried whatever the machine has.
  if (std::getenv("SDL_RENDER_DRIVER") != nullptr || !OpenGlWouldBeSoftware(window_))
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
  SDL_DisplayMode mode;
  if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) displayRate_ = mode.refresh_rate;
  return true;
}

std::string SdlScreen::Name() const {
  SDL_RendererInfo info{};
  info.name = "window surface";
  if (renderer_) SDL_GetRendererInfo(renderer_, &info);
  return info.name ? info.name : "?";
}

void SdlScreen::SetFullscreen(bool on) { SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0); }

void SdlScreen::OutputSize(int& w, int& h) {
  w = h = 0;
  if (!directSurface_) SDL_GetRendererOutputSize(renderer_, &w, &h);
  else if (SDL_Surface* surface = SDL_GetWindowSurface(window_)) w = surface->w, h = surface->h;
}

void SdlScreen::WindowRgb(int w, int h) {
  argb_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0xFF000000u);
  SDL_Rect d = PictureRect(w, h);
  windowShotScaler_.ScaleArgb(frame_.data(), width_, height_, uploaded_.Dac(), d.w, d.h,
                              &argb_[static_cast<size_t>(d.y) * static_cast<size_t>(w) + static_cast<size_t>(d.x)], w);
  const Placement& p = placement_.panel;
  if (panel_.Width() == p.w && panel_.Height() == p.h && p.x + p.w <= w && p.y + p.h <= h)
    panel_.Compose(&argb_[static_cast<size_t>(p.y) * static_cast<size_t>(w) + static_cast<size_t>(p.x)], w, 0, p.h);
  ArgbToRgb(argb_, rgb_);
}

// The picture drawn last: as the adapter made it, as the screen showed it,
// or at the size and in the scaling the window shows it (without the
// overlay; with the inspector, the whole window as it shows both).
bool SdlScreen::SaveShot(const std::string& file, ShotAspect aspect, std::string& error) {
  if (frame_.empty()) {
    error = "no picture has been shown yet";
    return false;
  }
  int w = width_, h = height_;
  if (aspect == ShotAspect::kPixels) {
    media::IndexedToRgb(frame_.data(), width_, height_, uploaded_.Dac(), rgb_);
  } else if (aspect == ShotAspect::kFourThree) {
    ShotSize size = FourThreeShotSize(width_);
    w = size.w, h = size.h;
    ScaledRgb(shotScaler_, frame_.data(), width_, height_, uploaded_.Dac(), w, h, rgb_);
  } else if (inspectorShown_) {
    OutputSize(w, h);
    w = std::max(w, 1), h = std::max(h, 1);
    WindowRgb(w, h);
  } else {
    int ow = 0, oh = 0;
    OutputSize(ow, oh);
    SDL_Rect dst = PictureRect(ow, oh);
    w = std::max(dst.w, 1), h = std::max(dst.h, 1);
    ScaledRgb(windowShotScaler_, frame_.data(), width_, height_, uploaded_.Dac(), w, h, rgb_);
  }
  return media::WritePng(file, w, h, rgb_.data(), error);
}

PointerZones SdlScreen::Zones() {
  PointerZones z;
  if (frame_.empty()) return z;
  int ww = 0, wh = 0, ow = 0, oh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  OutputSize(ow, oh);
  if (ow <= 0 || oh <= 0 || ww <= 0 || wh <= 0) return z;
  SDL_Rect dst = PictureRect(ow, oh), t = Target();
  // The scaled picture's pixels, then the output's, in the window's points.
  auto x = [&](int px) { return static_cast<int>((dst.x + int64_t{px} * dst.w / t.w) * ww / ow); };
  auto y = [&](int py) { return static_cast<int>((dst.y + int64_t{py} * dst.h / t.h) * wh / oh); };
  zoneOverlay_.Layout(t.w, t.h, lastOverlay_);
  OverlayBand foot = zoneOverlay_.Foot();
  OverlayBar bar = zoneOverlay_.Bar();
  z.picture = {x(0), y(0), x(t.w) - x(0), y(t.h) - y(0)};
  z.edge = {x(0), y(foot.top), x(t.w) - x(0), y(t.h) - y(foot.top)};
  z.barX = x(bar.x);
  z.barW = std::max(1, x(bar.x + bar.w) - x(bar.x));
  return z;
}

// Keeps the frame to draw (also when the window is resized or exposed).
void SdlScreen::Show(const Picture& p) {
  // Which rows differ from the picture drawn last: only their part of the
  // window is drawn again (a new size or new colours redraw it all).
  PictureChange::Diff d = uploaded_.Compare(p);
  const int w = p.frame.width, h = p.frame.height;
  if (d.size || d.colours || dirtyRows_.size() != static_cast<size_t>(h)) {
    allDirty_ = true;
    dirtyRows_.assign(static_cast<size_t>(h), 0);
  }
  for (int r = 0; d.pixels && !allDirty_ && r < h; ++r)
    dirtyRows_[static_cast<size_t>(r)] |=
        std::memcmp(&frame_[size_t(r) * w], p.pixels + size_t(r) * w, size_t(w)) != 0;
  uploaded_.Seen(p);
  width_ = w, height_ = h;
  frame_.assign(p.pixels, p.pixels + size_t(w) * h);
  newPicture_ = true;
}

bool SdlScreen::Refresh(const OverlayState* overlay, const InspectorView* inspector) {
  if (overlay != nullptr) lastOverlay_ = *overlay;
  if (frame_.empty()) return false;
  const bool panel = PanelDue(inspector);
  if (!newPicture_ && !allDirty_ && !panel && !OverlayDue(overlay)) return false;
  Draw(overlay);
  newPicture_ = false;
  return true;
}

bool SdlScreen::PanelDue(const InspectorView* inspector) {
  const bool shown = inspector != nullptr && inspector->snapshot != nullptr;
  if (shown != inspectorShown_) {
    inspectorShown_ = shown;
    allDirty_ = true;
  }
  if (!shown) return false;
  int ow = 0, oh = 0;
  OutputSize(ow, oh);
  if (!inspector->update && !allDirty_ && panel_.Width() > 1) return false;
  InspectorPlacement p = PlaceInspector(scaling_ == Scaling::kInteger, width_, height_, ow, oh);
  if (!(p == placement_)) {
    placement_ = p;
    allDirty_ = true;
  }
  panel_.Resize(p.panel.w, p.panel.h, p.scale, p.over);
  panel_.Update(*inspector->snapshot, inspector->sound, inspector->frames);
  return !panel_.Changed().empty();
}

// Whether the overlay must be drawn again (or taken away) now.
bool SdlScreen::OverlayDue(const OverlayState* overlay) {
  if (overlay == nullptr) return overlayDrawn_;
  if (!overlayDrawn_) return true;
  SDL_Rect r = Target();
  overlay_.Layout(r.w, r.h, *overlay);
  return overlay_.Changed();
}

// The size the picture is scaled to: in the window surface, or in the
// texture, which beyond 1920x1440 holds half of it for the renderer to
// double (not in whole multiples, which stay exact).
SDL_Rect SdlScreen::Target() {
  int ww = 0, wh = 0;
  if (directSurface_) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface != nullptr) ww = surface->w, wh = surface->h;
    return PictureRect(ww, wh);
  }
  SDL_GetRendererOutputSize(renderer_, &ww, &wh);
  SDL_Rect r = PictureRect(ww, wh);
  if (int64_t{r.w} * r.h > 1920 * 1440 && scaling_ != Scaling::kInteger) r.w /= 2, r.h /= 2;
  r.w = std::max(r.w, 1), r.h = std::max(r.h, 1);
  return r;
}

SDL_Rect SdlScreen::PictureRect(int ww, int wh) const {
  // With the inspector beside it the picture has the window's left part.
  Placement p = inspectorShown_ ? PlaceInspector(scaling_ == Scaling::kInteger, width_, height_, ww, wh).picture
                                : PlacePicture(scaling_ == Scaling::kInteger, width_, height_, ww, wh);
  return SDL_Rect{p.x, p.y, p.w, p.h};
}

void SdlScreen::Draw(const OverlayState* overlay) {
  if (directSurface_) DrawIntoSurface(overlay);
  else DrawWithRenderer(overlay);
  std::fill(dirtyRows_.begin(), dirtyRows_.end(), 0);
  allDirty_ = false;
}

// The overlay over w x h pixels, when it is shown.
void SdlScreen::DrawOverlay(uint32_t* pixels, int pitch, int w, int h, const OverlayState* overlay) {
  overlayDrawn_ = overlay != nullptr;
  if (!overlayDrawn_) return;
  OverlayBand band = overlay_.Layout(w, h, *overlay);
  overlay_.Draw(pixels, pitch);
  band_ = band;
}

void SdlScreen::DrawWithRenderer(const OverlayState* overlay) {
  int ww, wh;
  SDL_GetRendererOutputSize(renderer_, &ww, &wh);
  SDL_Rect dst = PictureRect(ww, wh);
  // The scale is done here, into a texture the renderer only copies: cheap
  // without a GPU.
  SDL_Rect t = Target();
  int dw = dst.w, tw = t.w, th = t.h;
  if (!texture_ || tw != textureW_ || th != textureH_) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, tw, th);
    SDL_SetTextureScaleMode(texture_, tw == dw ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    textureW_ = tw, textureH_ = th;
  }
  void* locked;
  int pitch;
  if (SDL_LockTexture(texture_, nullptr, &locked, &pitch) == 0) {
    auto* pixels = static_cast<uint32_t*>(locked);
    scaler_.ScaleArgb(frame_.data(), width_, height_, uploaded_.Dac(), tw, th, pixels, pitch / 4);
    DrawOverlay(pixels, pitch / 4, tw, th, overlay);
    SDL_UnlockTexture(texture_);
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
  if (inspectorShown_) {
    // The panel has a texture of its own, blended over the picture when it
    // lies over it; only its rows that changed are sent again.
    const Placement& p = placement_.panel;
    bool fresh = false;
    if (!panelTexture_ || panelTextureW_ != p.w || panelTextureH_ != p.h) {
      if (panelTexture_) SDL_DestroyTexture(panelTexture_);
      panelTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, p.w, p.h);
      if (panelTexture_) SDL_SetTextureBlendMode(panelTexture_, SDL_BLENDMODE_BLEND);
      panelTextureW_ = p.w, panelTextureH_ = p.h;
      fresh = true;
    }
    if (panelTexture_ && panel_.Width() == p.w && panel_.Height() == p.h) {
      auto send = [&](int first, int count) {
        SDL_Rect rows{0, first, p.w, count};
        SDL_UpdateTexture(panelTexture_, &rows, panel_.Pixels() + size_t(first) * size_t(p.w), p.w * 4);
      };
      if (fresh) send(0, p.h);
      else
        for (const auto& [first, count] : panel_.Changed()) send(first, count);
      SDL_Rect at{p.x, p.y, p.w, p.h};
      SDL_RenderCopy(renderer_, panelTexture_, nullptr, &at);
    }
  }
  SDL_RenderPresent(renderer_);
}

void SdlScreen::DrawIntoSurface(const OverlayState* overlay) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);  // anew: a resize replaces it
  if (surface == nullptr || surface->format->BytesPerPixel != 4) return;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  SDL_Rect dst = PictureRect(surface->w, surface->h);
  if (surface != lastSurface_ || surface->w != surfaceW_ || surface->h != surfaceH_ ||
      dst.w != lastDst_.w || dst.h != lastDst_.h)
    allDirty_ = true;
  lastSurface_ = surface, surfaceW_ = surface->w, surfaceH_ = surface->h, lastDst_ = dst;
  if (allDirty_ && (dst.w != surface->w || dst.h != surface->h)) {
    // The bands beside the picture.
    SDL_Rect bands[4] = {{0, 0, surface->w, dst.y},
                         {0, dst.y + dst.h, surface->w, surface->h - dst.y - dst.h},
                         {0, dst.y, dst.x, dst.h},
                         {dst.x + dst.w, dst.y, surface->w - dst.x - dst.w, dst.h}};
    for (const SDL_Rect& b : bands)
      if (b.w > 0 && b.h > 0) SDL_FillRect(surface, &b, 0);
  }
  auto* base = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                           size_t(dst.y) * surface->pitch + size_t(dst.x) * 4);
  const int pitch = surface->pitch / 4;
  bool all = allDirty_;
  // The panel over the picture lies on the picture's own rectangle.
  const bool over = inspectorShown_ && placement_.over && placement_.panel.w == dst.w && placement_.panel.h == dst.h &&
                    panel_.Width() == dst.w && panel_.Height() == dst.h;
  if (!all) {
    // The rows under the overlay, as it was and as it will be, and those of
    // a panel over the picture that changed, are drawn afresh from the picture.
    auto mark = [&](OverlayBand b) {
      if (b.height > 0) scaler_.MarkSourceRows(width_, height_, dst.w, dst.h, b.top, b.height, dirtyRows_.data());
    };
    if (overlayDrawn_) mark(band_);
    if (overlay != nullptr) mark(overlay_.Layout(dst.w, dst.h, *overlay));
    if (over)
      for (const auto& [first, count] : panel_.Changed()) mark(OverlayBand{first, count});
  }
  // Under a panel over it the picture is scaled a quarter as bright, in its
  // colours, so that the panel's drawing alone goes over it.
  const uint8_t* dac = uploaded_.Dac();
  if (over) {
    for (size_t i = 0; i < dimmedDac_.size(); ++i) dimmedDac_[i] = static_cast<uint8_t>(dac[i] >> 2);
    dac = dimmedDac_.data();
  }
  scaler_.ScaleArgb(frame_.data(), width_, height_, dac, dst.w, dst.h, base, pitch,
                    all ? nullptr : dirtyRows_.data(), &written_);
  if (over) {
    if (all) panel_.Compose(base, pitch, 0, dst.h, true);
    else
      for (const auto& [first, count] : written_) panel_.Compose(base, pitch, first, first + count, true);
  }
  // Beside the picture the panel's rows that changed are copied in.
  rects_.clear();
  const Placement& p = placement_.panel;
  if (inspectorShown_ && !over && panel_.Width() == p.w && panel_.Height() == p.h && p.x >= 0 && p.y >= 0 &&
      p.x + p.w <= surface->w && p.y + p.h <= surface->h) {
    auto* at = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + size_t(p.y) * surface->pitch +
                                           size_t(p.x) * 4);
    auto copy = [&](int first, int count) {
      panel_.Compose(at, pitch, first, first + count);
      rects_.push_back(SDL_Rect{p.x, p.y + first, p.w, count});
    };
    if (all) copy(0, p.h);
    else
      for (const auto& [first, count] : panel_.Changed()) copy(first, count);
  }
  DrawOverlay(base, pitch, dst.w, dst.h, overlay);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (all) {
    SDL_UpdateWindowSurface(window_);
  } else if (!written_.empty() || !rects_.empty()) {
    for (const auto& [first, count] : written_) rects_.push_back(SDL_Rect{dst.x, dst.y + first, dst.w, count});
    SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
  }
}

// True when the renderer is OpenGL rasterised in software.
bool SdlScreen::OnSoftwareGl() const {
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

}  // namespace host
