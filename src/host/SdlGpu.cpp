// Whether OpenGL in a window would be drawn by the processor, told before
// any of it is loaded: loading a software rasteriser (and the compiler it
// brings) takes longer and more memory than drawing without it.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "host/SdlScreen.h"

namespace host {

namespace {

// A graphics card shows itself as a render node.
bool HasRenderNode() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

// An X server that offers no direct rendering (a virtual one, a remote
// one) leaves OpenGL to the processor. Asked through the X library SDL has
// already loaded.
bool XServerRendersDirectly(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (x11 == nullptr) return true;
  using QueryExtension = int (*)(Display*, const char*, int*, int*, int*);
  auto query = reinterpret_cast<QueryExtension>(dlsym(x11, "XQueryExtension"));
  bool direct = true;
  if (query != nullptr) {
    int opcode, event, error;
    direct = query(info.info.x11.display, "DRI3", &opcode, &event, &error) != 0 ||
             query(info.info.x11.display, "DRI2", &opcode, &event, &error) != 0;
  }
  dlclose(x11);
  return direct;
}

}  // namespace

bool OpenGlWouldBeSoftware(SDL_Window* window) { return !HasRenderNode() || !XServerRendersDirectly(window); }

}  // namespace host
