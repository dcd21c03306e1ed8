/*
 * Answers the page's calls and runs the two background loops that move the window and switch its
 * click-through. A call on the window fetches the pointer with boundWindow, does its work and
 * leaves a trace line. A drag starts in BeginWindowDrag, lives in runDrag and ends by stop
 * request, mouse release or timeout; while drag_stop_ is set, runPassthrough keeps the window
 * taking the mouse. BindWindow must come before anything that is to move the window. Overview and
 * Reply share none of that state: they are blocking HTTP calls to the main program with a 10 s
 * timeout.
 */
#include "cmd/velmar-pet/pet_app.h"

#include <chrono>
#include <cstdlib>

#include "cmd/velmar-pet/pet_page.h"
#include "internal/base/context.h"
#include "internal/base/json.h"
#include "internal/base/text.h"

namespace velmar::pet {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The drag loop looks at the cursor about 60 times a second, the passthrough loop 20 times. For
// the first 150 ms of a drag a button read as up does not end it; after 10 s the drag ends even if
// the button still reads as down.
constexpr auto kDragTick = 16ms;
constexpr auto kPassthroughTick = 50ms;
constexpr auto kDragButtonGrace = 150ms;
constexpr auto kDragTimeout = 10s;

const char kOverviewFailed[] = "读取桌宠状态失败";
const char kReplyFailed[] = "发送给董事长助理失败";

// Sleeps d unless stop is requested first; true when stopped.
bool stoppedDuring(std::stop_token stop, SteadyClock::duration d) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate never holds, so a spurious wakeup goes back to waiting and only the time or the
  // stop token ends the wait. wait_for then returns the predicate, false, which leaves the answer
  // to stop_requested.
  return cv.wait_for(lock, stop, d, [] { return false; }) || stop.stop_requested();
}

base::Json xy(int x, int y) {
  base::Json j = base::Json::object();
  j["x"] = x;
  j["y"] = y;
  return j;
}

}  // namespace

constexpr auto JsonFields(std::type_identity<PetBubble>) {
  using base::JsonField;
  using B = PetBubble;
  return std::tuple{JsonField("id", &B::ID),           JsonField("title", &B::Title),
                    JsonField("content", &B::Content), JsonField("detail", &B::Detail),
                    JsonField("status", &B::Status),   JsonField("closable", &B::Closable)};
}

// These keys are shared with the main program's answer, so renaming one here breaks reading it.
// Keys missing from an answer are accepted and leave the member at its default.
constexpr auto JsonFields(std::type_identity<PetOverview>) {
  using base::JsonField;
  using O = PetOverview;
  return std::tuple{JsonField("assistantGenerated", &O::AssistantGenerated),
                    JsonField("assistantName", &O::AssistantName),
                    JsonField("assistantTitle", &O::AssistantTitle),
                    JsonField("assistantAppearance", &O::AssistantAppearance),
                    JsonField("conversationId", &O::ConversationID),
                    JsonField("status", &O::Status),
                    JsonField("headline", &O::Headline),
                    JsonField("summary", &O::Summary),
                    JsonField("unreadCount", &O::UnreadCount),
                    JsonField("openURL", &O::OpenURL),
                    JsonField("bubbles", &O::Bubbles)};
}

base::Json ToJson(const PetOverview& overview) { return base::ToJson(overview); }

PetApp::PetApp(PetAppOptions options)
    : options_(std::move(options)),
      client_(httpclient::ClientOptions{.timeout = 10s}),
      trace_(options_.trace_path) {
  options_.server_url = std::string(withoutTrailingSlashes(options_.server_url));
}

// Assigning an empty jthread requests stop and joins the old thread. drag_mu_ is let go before
// that, because both tasks take it themselves and a join under it would never return.
PetApp::~PetApp() {
  std::lock_guard tasks(tasks_mu_);
  {
    std::lock_guard lock(drag_mu_);
    if (drag_stop_) drag_stop_->request_stop();
  }
  drag_task_ = {};
  passthrough_task_ = {};
}

void PetApp::trace(std::string_view event, const base::Json& data) const { trace_.Write(event, data); }

std::optional<ScreenPoint> PetApp::cursor() const {
  return options_.mouse_position ? options_.mouse_position() : std::nullopt;
}

// The lock covers reading the pointer, not using it, so callers depend on the window staying
// alive.
PetWindow* PetApp::boundWindow() const {
  std::shared_lock lock(mu_);
  return window_;
}

bool PetApp::dragActive() const {
  std::lock_guard lock(drag_mu_);
  return drag_stop_.has_value();
}

void PetApp::Close() {
  if (options_.quit) options_.quit();
}

void PetApp::OpenMain(const std::string& address) {
  std::string target(base::TrimSpace(address));
  // A blank address means the main program's own start page.
  if (target.empty()) target = options_.server_url;
  if (options_.open_url) options_.open_url(target);
}

void PetApp::TraceInteraction(const std::string& event, const std::string& data) {
  trace(event, traceDataFromText(data));
}

WindowState PetApp::WindowPosition() {
  PetWindow* window = boundWindow();
  if (window == nullptr) {
    trace("window-position-missing", nullptr);
    return {};
  }
  return window->Position();
}

// The anchor picks the screen the window is clamped to; without one the centre of the requested
// position does. For x 3000 and a window 450 wide that is 3225, on the second of two 1920-wide
// screens. The result is the clamped position asked of the window, not one read back from it.
WindowState PetApp::setWindowPosition(PetWindow* window, int x, int y, std::optional<ScreenPoint> anchor) {
  WindowState target{x, y};
  if (options_.screen_work_areas) {
    const ScreenPoint at = anchor.value_or(ScreenPoint{x + kWindowWidth / 2, y + kWindowHeight / 2});
    target = ClampWindowPositionToScreens(target, options_.screen_work_areas(), kWindowWidth, kWindowHeight, at);
  }
  window->SetPosition(target.X, target.Y);
  return target;
}

void PetApp::MoveWindowTo(int x, int y) {
  PetWindow* window = boundWindow();
  if (window == nullptr) {
    trace("move-window-missing", xy(x, y));
    return;
  }
  const WindowState from = window->Position();
  const WindowState applied = setWindowPosition(window, x, y, cursor());
  // Read back because the window may end up elsewhere than it was told; the trace shows requested,
  // applied and reported positions side by side.
  const WindowState after = window->Position();
  base::Json data = base::Json::object();
  data["fromX"] = from.X;
  data["fromY"] = from.Y;
  data["toX"] = x;
  data["toY"] = y;
  data["appliedX"] = applied.X;
  data["appliedY"] = applied.Y;
  data["afterX"] = after.X;
  data["afterY"] = after.Y;
  trace("move-window-applied", data);
}

void PetApp::placeWindowAtStartup(const ScreenBounds& area) {
  PetWindow* window = boundWindow();
  if (window == nullptr) return;
  const WindowState start = DefaultWindowState(area, kWindowWidth, kWindowHeight);
  // Anchored at the area's centre so that the clamp works on this area wherever the cursor is.
  const WindowState applied =
      setWindowPosition(window, start.X, start.Y, ScreenPoint{area.X + area.Width / 2, area.Y + area.Height / 2});
  trace("window-startup-position-applied", xy(applied.X, applied.Y));
}

// Replaces a running drag with a new one. The page's coordinates count only when the cursor cannot
// be read, since runDrag measures later movement with the same cursor source.
void PetApp::BeginWindowDrag(int screen_x, int screen_y) {
  PetWindow* window = boundWindow();
  if (window == nullptr) {
    base::Json data = base::Json::object();
    data["screenX"] = screen_x;
    data["screenY"] = screen_y;
    trace("backend-drag-missing-window", data);
    return;
  }
  const std::optional<ScreenPoint> at = cursor();
  const WindowState start_window = window->Position();
  const ScreenPoint start = at.value_or(ScreenPoint{screen_x, screen_y});

  std::lock_guard tasks(tasks_mu_);
  std::jthread previous;
  {
    std::lock_guard lock(drag_mu_);
    if (drag_stop_) drag_stop_->request_stop();
    // Moved out under the lock but joined after it: the old task takes drag_mu_ in its last step,
    // so joining while holding it would deadlock.
    previous = std::move(drag_task_);
  }
  // The replaced drag traces its end before this one its start.
  if (previous.joinable()) previous.join();
  base::Json data = base::Json::object();
  data["screenX"] = start.X;
  data["screenY"] = start.Y;
  data["windowX"] = start_window.X;
  data["windowY"] = start_window.Y;
  trace("backend-drag-start", data);
  // Held across starting the task and recording its signal. A task that ended at once could
  // otherwise pass its reset before drag_stop_ is set, and the drag would look active for good.
  std::lock_guard lock(drag_mu_);
  drag_task_ = std::jthread([this, start_window, start](std::stop_token stop) { runDrag(stop, start_window, start); });
  drag_stop_ = drag_task_.get_stop_source();
}

// Each target is the window's start plus the cursor's whole way from its start, so a clamped
// stretch leaves no lasting offset. From window 1000,500 and cursor 1100,600, a cursor at 1150,580
// gives 1050,480.
void PetApp::runDrag(std::stop_token stop, WindowState window_start, ScreenPoint start) {
  const auto began = options_.clock->Monotonic();
  WindowState last_target = window_start;
  WindowState last_applied = window_start;
  bool first_move_traced = false;
  PetWindow* window = boundWindow();
  const char* ending = "backend-drag-stopped";
  while (!stoppedDuring(stop, kDragTick)) {
    const std::optional<ScreenPoint> at = cursor();
    if (!at) continue;
    const auto elapsed = options_.clock->Monotonic() - began;
    // Without a left_mouse_down hook the button counts as released, so such a drag ends after the
    // grace time. This check comes before the timeout, so a release is traced as mouse-up even
    // when both hold.
    if (elapsed > kDragButtonGrace && !(options_.left_mouse_down && options_.left_mouse_down())) {
      ending = "backend-drag-mouse-up";
      break;
    }
    if (elapsed > kDragTimeout) {
      ending = "backend-drag-timeout";
      break;
    }
    const WindowState target{window_start.X + at->X - start.X, window_start.Y + at->Y - start.Y};
    // A resting cursor causes no window call.
    if (target == last_target) continue;
    const WindowState applied = setWindowPosition(window, target.X, target.Y, *at);
    if (applied != last_applied) {
      // Traced once per drag, and only past 2 pixels of summed movement: 1 across and 1 down is
      // still jitter, 2 and 1 counts.
      if (!first_move_traced && std::abs(applied.X - window_start.X) + std::abs(applied.Y - window_start.Y) > 2) {
        first_move_traced = true;
        const WindowState after = window->Position();
        base::Json data = base::Json::object();
        data["toX"] = target.X;
        data["toY"] = target.Y;
        data["appliedX"] = applied.X;
        data["appliedY"] = applied.Y;
        data["afterX"] = after.X;
        data["afterY"] = after.Y;
        trace("backend-drag-first-move", data);
      }
      last_applied = applied;
    }
    last_target = target;
  }
  // Traced before the signal is cleared, so once a released or timed-out drag reads as inactive
  // its last line is already written.
  trace(ending, xy(last_applied.X, last_applied.Y));
  std::lock_guard lock(drag_mu_);
  // Clears only this task's own signal; EndWindowDrag may have removed it already.
  if (drag_stop_ && drag_stop_->get_token() == stop) drag_stop_.reset();
}

// Does not wait for the task. dragActive is false on return, while the task's
// "backend-drag-stopped" line may come before or after the one written here.
void PetApp::EndWindowDrag() {
  {
    std::lock_guard lock(drag_mu_);
    if (drag_stop_) {
      drag_stop_->request_stop();
      drag_stop_.reset();
    }
  }
  trace("backend-drag-end-request", nullptr);
}

// The old task is joined before window_ changes, and the new one starts only after the window was
// made click-through and ignoring_ agrees with that. The window must not be null.
void PetApp::BindWindow(PetWindow* window) {
  std::lock_guard tasks(tasks_mu_);
  passthrough_task_ = {};  // a window bound again gets a task of its own
  {
    std::unique_lock lock(mu_);
    window_ = window;
  }
  setIgnoreMouse(window, true);
  passthrough_task_ = std::jthread([this](std::stop_token stop) { runPassthrough(stop); });
}

void PetApp::setIgnoreMouse(PetWindow* window, bool ignore) {
  std::lock_guard lock(ignore_mu_);
  window->SetIgnoreMouseEvents(ignore);
  ignoring_ = ignore;
}

void PetApp::runPassthrough(std::stop_token stop) {
  while (!stoppedDuring(stop, kPassthroughTick)) {
    const std::optional<ScreenPoint> at = cursor();
    if (!at) continue;
    // Never null here: BindWindow stores the window before it starts this task.
    PetWindow* window = boundWindow();
    const WindowState position = window->Position();
    MouseHitState hit;
    {
      std::shared_lock lock(mouse_mu_);
      hit = mouse_hit_;
    }
    // The reported rectangles are relative to the window, so its position goes into the test along
    // with the cursor's screen position. A running drag overrides them.
    const bool ignore = !dragActive() && !acceptsMouseAt(hit, position.X, position.Y, at->X, at->Y);
    std::lock_guard lock(ignore_mu_);
    // Tells the window only about changes, not twenty times a second.
    if (ignore == ignoring_) continue;
    window->SetIgnoreMouseEvents(ignore);
    ignoring_ = ignore;
  }
}

void PetApp::SetInteractionState(const std::array<int, 20>& r) {
  // Four numbers make one rectangle, so the groups start at 0, 4, 8, 12 and 16; the last one takes
  // r[16] to r[19].
  const auto rect = [&r](size_t i) { return HitRect{r[i], r[i + 1], r[i + 2], r[i + 3]}; };
  const MouseHitState hit{rect(0), rect(4), rect(8), rect(12), rect(16)};
  {
    std::unique_lock lock(mouse_mu_);
    mouse_hit_ = hit;
  }
  // An open reply form needs the mouse at once, not up to 50 ms later. All other changes wait for
  // the passthrough task's next look.
  if (hit.Reply.Empty()) return;
  if (PetWindow* window = boundWindow()) setIgnoreMouse(window, false);
}

base::Result<PetOverview> PetApp::Overview() {
  httpclient::Request request;
  request.url = options_.server_url + "/api/desktop-pet/overview";
  auto response = client_.Do(base::Context::Background(), std::move(request));
  if (!response) {
    PetOverview unreachable;
    unreachable.Status = "error";
    unreachable.Headline = "无法连接 velmar";
    unreachable.Summary = "请确认主程序已经启动。";
    return unreachable;
  }
  // Up to 8 MiB. The body is closed before any check, so every failure below leaves it closed.
  auto body = response->body.ReadAll(8 << 20);
  response->body.Close();
  if (response->status_code < 200 || response->status_code > 299 || !body) return base::Fail(kOverviewFailed);
  auto parsed = base::ParseJson(*body);
  // The order matters: the key is looked up only once the answer is known to be an object.
  if (!parsed || !parsed->is_object() || !parsed->contains("overview") || !(*parsed)["overview"].is_object()) {
    return base::Fail(kOverviewFailed);
  }
  PetOverview overview;
  if (!base::FromJson((*parsed)["overview"], overview)) return base::Fail(kOverviewFailed);
  return overview;
}

// Blank text is sent like any other and left to the main program to refuse, whose reason then
// reaches the page.
base::Status PetApp::Reply(const std::string& text) {
  base::Json payload = base::Json::object();
  payload["text"] = std::string(base::TrimSpace(text));
  httpclient::Request request;
  request.method = "POST";
  request.url = options_.server_url + "/api/desktop-pet/reply";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = base::EncodeJson(payload);
  auto response = client_.Do(base::Context::Background(), std::move(request));
  if (!response) return base::Fail(kReplyFailed);
  auto body = response->body.ReadAll(1 << 20);
  response->body.Close();
  // The status alone decides success; a body that could not be read does not turn an accepted
  // reply into a failure, which might make the user send it twice.
  if (response->status_code >= 200 && response->status_code <= 299) return {};
  if (body) {
    if (auto parsed = base::ParseJson(*body); parsed && parsed->is_object()) {
      const auto error = parsed->find("error");
      if (error != parsed->end() && error->is_string()) {
        const std::string message = error->get<std::string>();
        // A blank reason would show the user an empty error, so it falls through to the general
        // text.
        if (!base::TrimSpace(message).empty()) return base::Fail(message);
      }
    }
  }
  return base::Fail(kReplyFailed);
}

}  // namespace velmar::pet
