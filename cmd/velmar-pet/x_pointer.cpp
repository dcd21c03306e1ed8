/*
 * Opens one X connection for the object's lifetime and asks it for the pointer under a mutex.
 */
#include "cmd/velmar-pet/x_pointer.h"

#include <X11/Xlib.h>

namespace velmar::pet {

XPointer::XPointer() { display_ = XOpenDisplay(nullptr); }

// Takes no lock, so no Query may still be running when the object is destroyed.
XPointer::~XPointer() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

bool XPointer::Query(int& x, int& y, bool& left_down) {
  std::lock_guard lock(mu_);
  if (display_ == nullptr) return false;
  auto* display = static_cast<Display*>(display_);
  Window root = 0, child = 0;
  int window_x = 0, window_y = 0;
  unsigned int mask = 0;
  // Also false when the pointer is on another X screen than this root window; left_down is then
  // left unchanged.
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &window_x, &window_y, &mask)) {
    return false;
  }
  left_down = (mask & Button1Mask) != 0;
  return true;
}

}  // namespace velmar::pet
