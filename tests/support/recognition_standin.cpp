/*
 * Plays the service side of a recognition conversation from a script while recording what the
 * client sends. Each accepted connection gets its own entry in sessions_ and its own copy of the
 * script, and a single loop in serve reads a message, records it, then answers it. Every change to
 * a session is made under mu_ and followed by a notification, which is what the waiting methods on
 * the test's side depend on.
 */
#include "tests/support/recognition_standin.h"

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/httpserver/websocket.h"
#include "tests/support/state_wait.h"

namespace velmar::testsupport {
namespace {

using httpserver::WebSocket;
using httpserver::WebSocketMessageType;

std::string event(std::string_view task_id, std::string_view name,
                  base::Json payload = base::Json::object()) {
  return base::EncodeJson(
      base::Json{{"header", {{"task_id", task_id}, {"event", name}}}, {"payload", payload}});
}

std::string stepMessage(const RecognitionStep& step, std::string_view task_id) {
  using Kind = RecognitionStep::Kind;
  switch (step.What) {
    case Kind::kResult:
    case Kind::kHeartbeat:
      return event(task_id, "result-generated",
                   {{"output",
                     {{"sentence",
                       {{"text", step.Text},
                        {"sentence_end", step.SentenceEnd},
                        {"heartbeat", step.What == Kind::kHeartbeat}}}}}});
    case Kind::kTaskFailed:
      return base::EncodeJson(base::Json{{"header",
                                          {{"task_id", task_id},
                                           {"event", "task-failed"},
                                           {"error_code", "X"},
                                           {"error_message", "stand-in says no"}}},
                                         {"payload", base::Json::object()}});
    case Kind::kTaskFinished:
      return event(task_id, "task-finished");
    case Kind::kBinary:
      return "";
    case Kind::kOversized: {
      std::string message = event(task_id, "result-generated", {{"pad", ""}});
      // The 7 skips the characters "pad":" so the filling lands inside the empty string. Its
      // length is whatever the envelope leaves: one of 120 bytes gets 32649 letters, 32769 in all.
      message.insert(message.find("\"pad\":\"") + 7, std::string(32769 - message.size(), 'x'));
      return message;
    }
  }
  return "";
}

// Write results are dropped on purpose: when the client has gone, the next Read in serve fails and
// ends the session there.
void play(WebSocket& ws, const base::Context& ctx, const std::vector<RecognitionStep>& steps,
          std::string_view task_id) {
  for (const RecognitionStep& step : steps) {
    if (step.What == RecognitionStep::Kind::kBinary) {
      (void)ws.Write(ctx, WebSocketMessageType::kBinary, std::string("\x01\x02\x03", 3));
    } else {
      (void)ws.Write(ctx, WebSocketMessageType::kText, stepMessage(step, task_id));
    }
  }
}

}  // namespace

base::Result<std::unique_ptr<RecognitionStandIn>> RecognitionStandIn::Start(RecognitionScript script) {
  std::unique_ptr<RecognitionStandIn> standin(new RecognitionStandIn());
  standin->script_ = std::move(script);
  // The handler keeps a raw pointer, which stays valid because the object lives on the heap and
  // only the unique_ptr moves. The script is stored before the server starts, so no connection can
  // see an unset one.
  RecognitionStandIn* self = standin.get();
  VELMAR_ASSIGN_OR_RETURN(
      standin->server_, LoopbackServer::Start([self](httpserver::Request& r, httpserver::ResponseWriter& w) {
        self->serve(r, w);
      }));
  return standin;
}

// The server goes first, while the mutex, the sessions and the condition variable its handlers use
// through self still exist.
RecognitionStandIn::~RecognitionStandIn() { server_.reset(); }

std::string RecognitionStandIn::URL() const { return "ws://" + server_->Addr() + "/"; }

void RecognitionStandIn::SetScript(RecognitionScript script) {
  std::lock_guard lock(mu_);
  script_ = std::move(script);
}

std::vector<RecognitionSession> RecognitionStandIn::Sessions() const {
  std::lock_guard lock(mu_);
  return sessions_;
}

base::Result<RecognitionSession> RecognitionStandIn::EndedSession(size_t index) const {
  std::unique_lock lock(mu_);
  // Checks the size before the element, so waiting for a connection that has not opened yet is
  // fine. The lock is released while waiting, which lets serve make progress.
  if (!changed_.wait_for(lock, kStateWait,
                         [&] { return sessions_.size() > index && sessions_[index].Ended; })) {
    return base::Fail("the stand-in's session " + std::to_string(index) + " did not end");
  }
  return sessions_[index];
}

bool RecognitionStandIn::WaitForFrames(size_t index, size_t n) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, kStateWait,
                           [&] { return sessions_.size() > index && sessions_[index].Frames.size() >= n; });
}

void RecognitionStandIn::serve(httpserver::Request& r, httpserver::ResponseWriter& w) {
  // A refused request leaves no session behind, so indexes count accepted connections only.
  if (!base::TrimSpace(r.Headers().Get("Authorization")).starts_with("Bearer ")) {
    httpserver::WritePlainError(w, 401, "missing bearer token");
    return;
  }
  auto accepted = httpserver::AcceptWebSocket(r, w);
  if (!accepted) return;
  WebSocket& ws = **accepted;
  const base::Context& ctx = r.Context();
  size_t index;
  RecognitionScript script;
  {
    std::lock_guard lock(mu_);
    // The position is kept rather than a reference, because a later connection's push_back may
    // move the elements.
    index = sessions_.size();
    sessions_.push_back({.RequestHeaders = r.Headers()});
    // With its own copy the connection can play steps without holding the lock, and SetScript
    // changes only connections that open later.
    script = script_;
  }
  changed_.notify_all();

  std::string task_id;
  bool heard_audio = false;
  int close_code = 0;
  for (;;) {
    auto message = ws.Read(ctx);
    if (!message) {
      // Only a close frame carries a status; after any other read error the code stays 0.
      if (const auto* status = message.error().As<httpserver::WebSocketCloseStatus>())
        close_code = status->Code;
      break;
    }
    {
      std::lock_guard lock(mu_);
      // Recorded before it is answered, so a client that has seen the reply finds its message
      // already in Sessions.
      sessions_[index].Frames.push_back({.Binary = message->Type == WebSocketMessageType::kBinary,
                                         .Data = message->Data,
                                         .At = std::chrono::steady_clock::now()});
    }
    changed_.notify_all();
    if (message->Type == WebSocketMessageType::kBinary) {
      // Played once per connection, even if a second run-task follows. Audio sent before run-task
      // gets steps with an empty task_id.
      if (!heard_audio) play(ws, ctx, script.OnFirstAudio, task_id);
      heard_audio = true;
      continue;
    }
    auto json = base::ParseAnyJson(message->Data);
    // Text that is not a JSON object with a header stays in Frames but gets no answer.
    if (!json || !json->is_object() || !json->contains("header")) continue;
    const base::AnyJson& header = (*json)["header"];
    std::string action = header.value("action", "");
    if (action == "run-task") {
      task_id = header.value("task_id", "");
      if (script.FailToStart) {
        play(ws, ctx, {RecognitionStep::TaskFailed()}, task_id);
      } else {
        (void)ws.Write(ctx, WebSocketMessageType::kText, event(task_id, "task-started"));
      }
    } else if (action == "finish-task") {
      // The connection is not closed here: the loop reads on until the client ends it.
      play(ws, ctx, script.OnFinish, task_id);
    }
  }
  {
    std::lock_guard lock(mu_);
    // Code and flag are set under one lock, so whoever sees Ended also sees the final CloseCode.
    sessions_[index].CloseCode = close_code;
    sessions_[index].Ended = true;
  }
  changed_.notify_all();
}

}  // namespace velmar::testsupport
