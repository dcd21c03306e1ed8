// The pointer as the X server sees it, on a connection of its own (apart from GTK's, so any thread
// may ask without the GTK thread). Kept apart from our other headers: Xlib defines macros
// ("Status", "None") that clash with them.
// Thread-safety: Query may be called from any thread; calls are serialised.
#pragma once

#include <memory>
#include <mutex>

namespace velmar::pet {

class XPointer {
 public:
  XPointer();  // connects to $DISPLAY; without one every Query fails
  ~XPointer();
  XPointer(const XPointer&) = delete;
  XPointer& operator=(const XPointer&) = delete;

  // The pointer's root-window position and whether the left button is down; false when unknown.
  bool Query(int& x, int& y, bool& left_down);

 private:
  std::mutex mu_;
  void* display_ = nullptr;  // Display*
};

}  // namespace velmar::pet
