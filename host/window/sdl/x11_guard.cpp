#include "host/window/sdl/x11_guard.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(FENWAX_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>
#include <initializer_list>
#define FENWAX_GUARD_X11 1
#endif

namespace host {

#ifdef FENWAX_GUARD_X11
namespace {

// Xlib has one error handler for the process: the state it reads is the
// process's too, for the one window watched at a time.
Display* g_display = nullptr;
XID g_window = 0;
bool g_gone = false;
bool g_installed = false;
XErrorHandler g_previous = nullptr;

int OnXError(Display* display, XErrorEvent* e) {
  // The first error about the window says it is gone; what the window's
  // drawing and its end ask of the server after that fails the same way.
  if (g_window != 0 && (g_gone || e->resourceid == g_window)) {
    g_gone = true;
    return 0;
  }
  return g_previous ? g_previous(display, e) : 0;
}

}  // namespace

void X11WindowGuard::watch(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  g_display = info.info.x11.display;
  g_window = info.info.x11.window;
  g_gone = false;
}

void X11WindowGuard::install() {
  if (!g_installed) g_previous = XSetErrorHandler(OnXError);
  g_installed = true;
}

void X11WindowGuard::settle() {
  if (g_installed && g_display) XSync(g_display, False);
}

void X11WindowGuard::release() {
  if (!g_installed) return;
  XSetErrorHandler(g_previous);
  g_installed = false;
  g_display = nullptr;
  g_window = 0;
  g_gone = false;
}

bool X11WindowGuard::gone() const {
  return g_installed && g_window != 0 && g_gone;
}

void X11WindowGuard::title(SDL_Window* window, const char* utf8) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !utf8 || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 ||
      gone())
    return;
  Display* d = info.info.x11.display;
  Atom utf8_string = XInternAtom(d, "UTF8_STRING", False);
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8);
  int n = int(std::strlen(utf8));
  for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
    XChangeProperty(d, info.info.x11.window, XInternAtom(d, name, False), utf8_string, 8,
                    PropModeReplace, bytes, n);
  // Taken by the server before we go on: another client that asks next sees
  // the new title, not the old one (a flush only sends it on its way).
  XSync(d, False);
}

#else

void X11WindowGuard::install() {}
void X11WindowGuard::watch(SDL_Window*) {}
void X11WindowGuard::settle() {}
void X11WindowGuard::release() {}
bool X11WindowGuard::gone() const {
  return false;
}
void X11WindowGuard::title(SDL_Window*, const char*) {}

#endif

}  // namespace host
