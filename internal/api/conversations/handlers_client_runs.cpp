// The client API's runs under /v1: start the run of a message's turn, read a run, cancel it, and
// list or stream its events.
#include "internal/api/conversations/client_api_bodies.h"
#include "internal/api/conversations/client_routes.h"
#include "internal/api/conversations/turn_run_start.h"
#include "internal/api/event_streams.h"
#include "internal/api/json_response.h"
#include "internal/api/path_helpers.h"
#include "internal/api/read_json.h"
#include "internal/api/required.h"
#include "internal/store/errors.h"
#include "internal/store/run_store.h"

namespace velmar::api::conversations {

// Goes from message to turn to run: the body names a conversation and a message, turnIDForMessage
// finds the turn, and startOrGetTurnRun works on that turn. An error at either step ends the
// request before the next.
void ClientRoutes::handleCreateRun(httpserver::Request& r, httpserver::ResponseWriter& w) {
  CreateRunRequest body;
  if (base::Status read = readJSON(r, body); !read) {
    writeError(w, read.error());
    return;
  }
  if (!requireStore(conversations_.get(), w)) return;
  auto turn_id = turnIDForMessage(r.Context(), *conversations_, body.ConversationID, body.MessageID);
  if (!turn_id) {
    writeError(w, turn_id.error());
    return;
  }
  auto run = startOrGetTurnRun(r.Context(), *turns_, *runs_, *gateway_, *turn_id, body.ReasoningEffort,
                               body.ToolPermissionMode);
  if (!run) {
    writeError(w, run.error());
    return;
  }
  // Answers 202, since the run need not be finished; the status is taken from the returned run,
  // not assumed to be queued.
  writeJSON(w, 202, RunStatusAnswer{.RunID = run->ID, .TurnID = *turn_id, .Status = run->Status});
}

void ClientRoutes::handleRunAction(httpserver::Request& r, httpserver::ResponseWriter& w) {
  // The path /v1/runs/r1/cancel gives the ID r1 and the action cancel; one that does not split
  // this way gets 404.
  const std::optional<NestedPath> path = splitNestedPath(r.Path(), "/v1/runs/");
  if (!path) {
    httpserver::WriteNotFound(w);
    return;
  }
  // The stream=false test has to come before the plain events branch, which would otherwise take
  // those requests too. Only the exact text false selects the list: stream=0, stream=False or no
  // parameter opens the stream.
  if (r.Method() == "GET" && path->Action == "state") {
    handleGetRun(r, w, path->ID);
  } else if (r.Method() == "POST" && path->Action == "cancel") {
    handleCancelRun(w, path->ID);
  } else if (r.Method() == "GET" && path->Action == "events" && r.Query("stream") == "false") {
    handleListRunEvents(r, w, path->ID);
  } else if (r.Method() == "GET" && path->Action == "events") {
    // Both pointers are dereferenced in the call, so both checks come first; whichever fails has
    // already answered.
    if (requireStore(runs_.get(), w) && requireBus(events_.get(), w)) streamRunEvents(w, r, *runs_, *events_, path->ID, 0);
  } else {
    httpserver::WriteNotFound(w);
  }
}

void ClientRoutes::handleGetRun(httpserver::Request& r, httpserver::ResponseWriter& w,
                                const std::string& id) {
  if (!requireStore(runs_.get(), w)) return;
  auto run = runs_->GetRun(r.Context(), id);
  if (!run) {
    writeError(w, run.error());
    return;
  }
  writeJSON(w, 200, RunAnswer{std::move(*run)});
}

// Cancellation goes through the run tracker alone: the tracker and the run engine record it. A run
// that is not tracked (finished, never started, or unknown) cannot be cancelled.
void ClientRoutes::handleCancelRun(httpserver::ResponseWriter& w, const std::string& id) {
  const base::CancelFunc cancel = tracker_->GetRunCancel(id);
  if (!cancel) {
    writeError(w, store::ErrNotFound);
    return;
  }
  // Called before answering. The word cancelling is fixed text for a request taken, not the run's
  // stored status, which the state action reads.
  cancel();
  writeJSON(w, 202, CancelRunAnswer{.RunID = id, .Status = "cancelling"});
}

void ClientRoutes::handleListRunEvents(httpserver::Request& r, httpserver::ResponseWriter& w,
                                       const std::string& id) {
  if (!requireStore(runs_.get(), w)) return;
  // Puts the list in one answer; unlike the stream, this needs the store but no bus.
  auto events = runs_->ListRunEvents(r.Context(), id);
  if (!events) {
    writeError(w, events.error());
    return;
  }
  writeJSON(w, 200, RunEventsAnswer{std::move(*events)});
}

}  // namespace velmar::api::conversations
