// The window and what draws into it: the adapter's picture scaled to 4:3
// (sharp, whole multiples or smooth), the overlay over it and the inspector
// beside or over it. With a
// graphics card a renderer shows a texture that holds the scaled picture;
// without one the picture is scaled straight into the window's own surface,
// and only the rows that changed are drawn again.
#pragma once

#include <SDL.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "host/Commands.h"
#include "host/Inspector.h"
#include "host/Options.h"
#include "host/Overlay.h"
#include "host/SharpScaler.h"
#include "host/WindowPlayer.h"

namespace host {

// Whether OpenGL in `window` would be drawn by the processor (no graphics
// card, or a display that does not let one draw), told without loading it.
bool OpenGlWouldBeSoftware(SDL_Window* window);

class SdlScreen : public Screen {
 public:
  explicit SdlScreen(const Options& o);
  ~SdlScreen() override;
  SdlScreen(const SdlScreen&) = delete;
  SdlScreen& operator=(const SdlScreen&) = delete;
  // Opens the window (SDL's video already initialised); false with a reason.
  bool Open(const Options& o, std::string& error);

  void Show(const Picture& p) override;
  bool Refresh(const OverlayState* overlay, const InspectorView* inspector) override;
  void SetFullscreen(bool on) override;
  bool SaveShot(const std::string& file, ShotAspect aspect, std::string& error) override;
  double DisplayRate() const override { return displayRate_; }
  std::string Name() const override;

  // The window system lost or resized what was drawn.
  void Invalidate() { allDirty_ = true; }
  // Where the picture, its foot and the bar are, in the window's coordinates.
  PointerZones Zones();
  SDL_Window* Window() const { return window_; }

 private:
  SDL_Rect Target();
  SDL_Rect PictureRect(int ww, int wh) const;
  bool OverlayDue(const OverlayState* overlay);
  // Brings the inspector's panel up to `inspector` (null: none); true when
  // it has something new to draw.
  bool PanelDue(const InspectorView* inspector);
  void OutputSize(int& w, int& h);
  // The window as drawn, picture and panel, without the overlay, as 8-bit RGB.
  void WindowRgb(int w, int h);
  void Draw(const OverlayState* overlay);
  void DrawOverlay(uint32_t* pixels, int pitch, int w, int h, const OverlayState* overlay);
  void DrawWithRenderer(const OverlayState* overlay);
  void DrawIntoSurface(const OverlayState* overlay);
  bool OnSoftwareGl() const;

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  bool directSurface_ = false;
  SDL_Texture* texture_ = nullptr;
  Scaling scaling_;
  double displayRate_ = 60;
  int width_ = 0, height_ = 0, textureW_ = 0, textureH_ = 0;
  std::vector<uint8_t> frame_;  // the picture drawn last (its colours in uploaded_)
  PictureChange uploaded_;
  bool newPicture_ = false;
  std::vector<uint8_t> dirtyRows_;  // source rows changed since the last drawing
  bool allDirty_ = true;
  SDL_Surface* lastSurface_ = nullptr;
  int surfaceW_ = 0, surfaceH_ = 0;
  SDL_Rect lastDst_{};
  std::vector<std::pair<int, int>> written_;
  std::vector<SDL_Rect> rects_;
  SharpScaler scaler_;
  Overlay overlay_;
  OverlayBand band_;  // where the overlay was drawn last
  bool overlayDrawn_ = false;
  OverlayState lastOverlay_;  // as the overlay was last asked for: its foot's size
  Overlay zoneOverlay_;
  SharpScaler shotScaler_{true}, windowShotScaler_;
  std::vector<uint8_t> rgb_;
  std::vector<uint32_t> argb_;
  std::array<uint8_t, 768> dimmedDac_{};
  // The inspector.
  bool inspectorShown_ = false;
  InspectorPlacement placement_;
  InspectorPanel panel_;
  SDL_Texture* panelTexture_ = nullptr;
  int panelTextureW_ = 0, panelTextureH_ = 0;
};

}  // namespace host
