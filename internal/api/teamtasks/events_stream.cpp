// GET /api/team-tasks/events: every change of the board, as it is published, until the request
// ends. Events carry no ID and are never replayed; a quiet stream writes a keep-alive comment, so
// that proxies and the browser keep the connection.
#include <optional>
#include <string>

#include "internal/api/error_response.h"
#include "internal/api/teamtasks/routes.h"
#include "internal/base/json.h"
#include "internal/teamtask/dispatch/team_task_events.h"

namespace velmar::api::teamtasks {

void TeamTaskRoutes::serveTeamTaskEvents(httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (!deps_.Events) {
    return writeError(w, base::Error::New("当前环境不支持任务实时刷新", base::ErrorKind::kInternal));
  }
  httpserver::Header& h = w.Headers();
  h.Set("Content-Type", "text/event-stream");
  h.Set("Cache-Control", "no-cache");
  h.Set("Connection", "keep-alive");
  teamtask::dispatch::TeamTaskEventBroker::Subscription subscription = deps_.Events->Subscribe();
  // Write errors are not checked: a client that is gone ends the request's context.
  (void)w.Write(": connected\n\n");
  w.Flush();

  const base::Context& ctx = r.Context();
  while (!ctx.Done()) {
    // The wait restarts on every pass, so an event also restarts the keep-alive interval.
    auto [wait, stop_waiting] = base::WithCancel(ctx);
    const base::Clock::Timer keep_alive = deps_.Clock->AfterFunc(deps_.KeepAlive, stop_waiting);
    std::optional<teamtask::dispatch::TeamTaskEvent> event = subscription.Events().Receive(wait);
    keep_alive.Stop();
    stop_waiting();
    if (event) {
      (void)w.Write("event: " + event->Type + "\ndata: " + base::ToJsonText(*event) + "\n\n");
    } else if (!ctx.Done()) {
      (void)w.Write(": keepalive\n\n");
    } else {
      break;
    }
    w.Flush();
  }
}

}  // namespace velmar::api::teamtasks
