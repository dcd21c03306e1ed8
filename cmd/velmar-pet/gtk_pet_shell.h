// GtkPetShell: the pet's window on GTK 3 + WebKitGTK 4.1 (desktop build only): an undecorated,
// always-on-top 450 × 310 window with an RGBA visual and a clear web view, showing the page under
// "velmar://localhost". The page reaches PetApp through a script message handler with reply:
// a document-start script gives it window.velmarPet.callByID(id, args) and callByName(name, args),
// each a promise of the method's result (rejected with the method's error text, marked
// answeredByMethod; a call that reaches no method is rejected unmarked).
//
// Click-through is an empty input shape; taking input restores the full one. The cursor and the
// left button come from XQueryPointer on a connection of the shell's own; work areas from
// GdkMonitor. Only the page's own origin may use the microphone.
//
// Life cycle: Run shows the window and runs the GTK loop on the calling (main) thread until Quit;
// the page's calls run on threads of their own, all joined before Run returns.
//
// Thread-safety: the PetWindow operations, the screen and mouse queries and Quit may be called from
// any thread; from another thread they wait for the GTK thread to run them (and answer a default
// once the loop has ended). Run is called once, on the main thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "cmd/velmar-pet/pet_app.h"
#include "cmd/velmar-pet/pet_page.h"
#include "internal/base/result.h"

namespace velmar::pet {

class GtkPetShell final : public PetWindow {
 public:
  GtkPetShell();
  ~GtkPetShell() override;

  // Fails when GTK cannot start (no display).
  base::Status Run(PetApp& app, PetAssetHandler pages);
  void Quit();

  WindowState Position() override;
  void SetPosition(int x, int y) override;
  void SetIgnoreMouseEvents(bool ignore) override;

  std::vector<ScreenBounds> ScreenWorkAreas();
  std::optional<ScreenPoint> MousePosition();
  bool LeftMouseDown();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmar::pet
