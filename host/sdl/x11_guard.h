// A window that another client destroys (not closed through its close
// button, but by a destroy request) stays a name that every later call of the
// window's own makes an X error of, and Xlib's default handler ends the
// process with status 1. The guard takes those errors as the window closed.
#pragma once

struct SDL_Window;

namespace host {

class X11WindowGuard {
 public:
  X11WindowGuard() = default;
  ~X11WindowGuard() { release(); }
  X11WindowGuard(const X11WindowGuard&) = delete;
  X11WindowGuard& operator=(const X11WindowGuard&) = delete;

  // Takes Xlib's errors, before SDL starts its video (which keeps the handler
  // it finds, calls it for the errors it does not handle itself and puts it
  // back when it ends).
  void install();
  // Watches `window` when it is an X11 window; nothing on other video drivers.
  void watch(SDL_Window* window);
  // Waits for the server's answers to what was asked of the window so far,
  // so that its errors come while the guard is there (SDL, closing its
  // display, puts the handler back first).
  void settle();
  // Gives Xlib its previous error handler back (after SDL's video has ended).
  void release();
  // The window's title in UTF-8 as _NET_WM_NAME and _NET_WM_ICON_NAME,
  // whatever the locale (Xlib would convert through it, or give up).
  void title(SDL_Window* window, const char* utf8);
  // True once the X server has said that the window no longer exists.
  bool gone() const;
};

}  // namespace host
