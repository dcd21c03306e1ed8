// PetApp: the service the pet page calls through the window's script bridge. It reads the
// executive assistant's overview from the main program and passes the chairman's replies to it,
// moves and drags the window within the screens' work areas, decides every 50 ms whether the
// transparent window lets mouse input fall through to the desktop below, and keeps the
// interaction trace log.
//
// The window and every OS query come in through PetAppOptions, so the service runs and is tested
// without a display.
//
// Errors: Overview fails with "读取桌宠状态失败" for an answer that is not a 2xx {"overview":…};
// an unreachable main program is no error but the "error" overview. Reply fails with the main
// program's own error text, else "发送给董事长助理失败".
//
// Thread-safety: every method may be called from any thread, several at once (the page's calls
// arrive on the shell's threads). Two tasks run beside them: the passthrough task from BindWindow
// on, and a drag task while a drag runs; both end when the service goes away. tasks_mu_ (held to
// start or replace a task) is the only lock taken before another; no other two of the locks
// are held together; only ignore_mu_ is held while calling into the window (so the click-through
// setting and the record of it change together), which is why the window must not call back.
#pragma once

#include <condition_variable>
#include <functional>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "cmd/velmar-pet/interaction_trace.h"
#include "cmd/velmar-pet/window_geometry.h"
#include "internal/base/clock.h"
#include "internal/base/json_fwd.h"
#include "internal/base/result.h"
#include "internal/httpclient/client.h"

namespace velmar::pet {

// The window operations the service needs.
class PetWindow {
 public:
  virtual ~PetWindow() = default;
  virtual WindowState Position() = 0;
  virtual void SetPosition(int x, int y) = 0;
  // true: click-through.
  virtual void SetIgnoreMouseEvents(bool ignore) = 0;
};

struct PetBubble {
  std::string ID, Title, Content, Detail, Status;
  bool Closable = false;
};

struct PetOverview {
  bool AssistantGenerated = false;
  std::string AssistantName, AssistantTitle, AssistantAppearance, ConversationID, Status, Headline, Summary;
  int64_t UnreadCount = 0;
  std::string OpenURL;
  std::vector<PetBubble> Bubbles;
};
base::Json ToJson(const PetOverview& overview);

struct PetAppOptions {
  std::string server_url;  // trailing "/" removed by the service
  std::string trace_path;  // "" traces nothing
  std::function<std::vector<ScreenBounds>()> screen_work_areas;  // null: positions are not clamped
  std::function<std::optional<ScreenPoint>()> mouse_position;     // nullopt when it cannot be read
  std::function<bool()> left_mouse_down;
  std::function<void(const std::string&)> open_url;  // the system's default browser
  std::function<void()> quit;                        // ends the window shell's loop
  const base::Clock* clock = &base::SystemClock();   // times a drag's limits
};

class PetApp {
 public:
  explicit PetApp(PetAppOptions options);
  ~PetApp();
  PetApp(const PetApp&) = delete;
  PetApp& operator=(const PetApp&) = delete;

  const std::string& ServerURL() const { return options_.server_url; }

  void Close();
  void OpenMain(const std::string& address);
  void TraceInteraction(const std::string& event, const std::string& data);
  WindowState WindowPosition();
  void MoveWindowTo(int x, int y);
  void BeginWindowDrag(int screen_x, int screen_y);
  void EndWindowDrag();
  base::Status Reply(const std::string& text);
  // Reply, Bubbles, Detail, ContextMenu, Character: Left, Top, Right, Bottom each.
  void SetInteractionState(const std::array<int, 20>& rects);
  base::Result<PetOverview> Overview();

  // The window outlives the service.
  void BindWindow(PetWindow* window);
  void placeWindowAtStartup(const ScreenBounds& area);

  bool dragActive() const;

 private:
  WindowState setWindowPosition(PetWindow* window, int x, int y, std::optional<ScreenPoint> anchor);
  PetWindow* boundWindow() const;
  void trace(std::string_view event, const base::Json& data) const;
  void runPassthrough(std::stop_token stop);
  void runDrag(std::stop_token stop, WindowState window_start, ScreenPoint start);
  std::optional<ScreenPoint> cursor() const;
  void setIgnoreMouse(PetWindow* window, bool ignore);

  PetAppOptions options_;
  httpclient::Client client_;
  InteractionTrace trace_;

  mutable std::shared_mutex mu_;  // guards window_
  PetWindow* window_ = nullptr;

  mutable std::mutex drag_mu_;  // guards drag_stop_: the running drag task's stop signal
  std::optional<std::stop_source> drag_stop_;

  mutable std::shared_mutex mouse_mu_;  // guards mouse_hit_
  MouseHitState mouse_hit_;

  // What the window was last told, by the passthrough task or by SetInteractionState, so that the
  // task never skips a change because someone else moved the window's setting meanwhile.
  std::mutex ignore_mu_;
  bool ignoring_ = true;

  std::mutex tasks_mu_;  // guards the task threads; held only to start or replace them
  std::jthread drag_task_;
  std::jthread passthrough_task_;
};

}  // namespace velmar::pet
