/*
 * Plays a scripted speech service over WebSocket and keeps a record of each connection for the
 * test to inspect. One handler call owns a connection from upgrade to close: it adds a session
 * entry, copies the current script, then reads messages until a read fails, answering each by its
 * "type". The handler and the test share the script and the sessions under one mutex, and a
 * condition variable wakes the waiting methods when a session is added, gets a message or ends.
 */
#include "tests/support/synthesis_standin.h"

#include <thread>

#include "internal/base/base64.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/httpserver/websocket.h"
#include "tests/support/state_wait.h"

namespace velmar::testsupport {
namespace {

using httpserver::WebSocket;
using httpserver::WebSocketMessageType;

std::string event(std::string_view type) { return base::EncodeJson(base::Json{{"type", type}}); }

// Builds the text message for a step. Binary steps yield an empty string here because the play
// loop sends them itself and never passes them in.
std::string stepMessage(const SynthesisStep& step) {
  using Kind = SynthesisStep::Kind;
  switch (step.What) {
    case Kind::kDelta:
      return base::EncodeJson(
          base::Json{{"type", "response.audio.delta"}, {"delta", base::Base64Encode(step.Audio)}});
    case Kind::kEmptyDelta:
      return base::EncodeJson(base::Json{{"type", "response.audio.delta"}, {"delta", ""}});
    case Kind::kDone:
      return event("response.done");
    case Kind::kError: {
      base::Json error = base::Json::object();
      // Empty fields are left out rather than sent as "", so a step with only a code gives an
      // error object holding just "code".
      if (!step.Code.empty()) error["code"] = step.Code;
      if (!step.Message.empty()) error["message"] = step.Message;
      return base::EncodeJson(base::Json{{"type", "error"}, {"error", error}});
    }
    case Kind::kOversized: {
      std::string message = base::EncodeJson(base::Json{{"type", "response.audio.delta"}, {"pad", ""}});
      // The 7 skips past "pad":" so that the filler lands inside the quotes, which relies on the
      // encoder writing no space after the colon. The 40 bytes of JSON thus get 4,194,265 x's, 4
      // MiB plus one byte in total.
      message.insert(message.find("\"pad\":\"") + 7, std::string(4'194'305 - message.size(), 'x'));
      return message;
    }
    case Kind::kBinary:
      return "";
  }
  return "";
}

}  // namespace

base::Result<std::unique_ptr<SynthesisStandIn>> SynthesisStandIn::Start(SynthesisScript script) {
  std::unique_ptr<SynthesisStandIn> standin(new SynthesisStandIn());
  // Set before the server starts, when no connection can read it yet, so no lock is taken.
  standin->script_ = std::move(script);
  // The handler keeps a plain pointer: moving the unique_ptr to the caller leaves the object where
  // it is.
  SynthesisStandIn* self = standin.get();
  VELMAR_ASSIGN_OR_RETURN(
      standin->server_, LoopbackServer::Start([self](httpserver::Request& r, httpserver::ResponseWriter& w) {
        self->serve(r, w);
      }));
  return standin;
}

// The server goes first, since its handler uses the mutex, the condition variable and the
// sessions.
SynthesisStandIn::~SynthesisStandIn() { server_.reset(); }

std::string SynthesisStandIn::URL() const { return "ws://" + server_->Addr() + "/rt"; }

void SynthesisStandIn::SetScript(SynthesisScript script) {
  std::lock_guard lock(mu_);
  script_ = std::move(script);
}

std::vector<SynthesisSession> SynthesisStandIn::Sessions() const {
  std::lock_guard lock(mu_);
  return sessions_;
}

base::Result<SynthesisSession> SynthesisStandIn::EndedSession(size_t index) const {
  std::unique_lock lock(mu_);
  if (!changed_.wait_for(lock, kStateWait, [&] { return sessions_.size() > index && sessions_[index].Ended; })) {
    return base::Fail("the stand-in's session " + std::to_string(index) + " did not end");
  }
  return sessions_[index];
}

// Counts every recorded message, including ones that are not JSON. False means that kStateWait
// passed first.
bool SynthesisStandIn::WaitForMessages(size_t index, size_t n) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, kStateWait,
                           [&] { return sessions_.size() > index && sessions_[index].Messages.size() >= n; });
}

void SynthesisStandIn::serve(httpserver::Request& r, httpserver::ResponseWriter& w) {
  // Refused upgrades return before a session is added, so they take up no index in Sessions.
  if (!base::TrimSpace(r.Headers().Get("Authorization")).starts_with("Bearer ")) {
    httpserver::WritePlainError(w, 401, "missing bearer token");
    return;
  }
  const std::string target = r.Target();
  auto accepted = httpserver::AcceptWebSocket(r, w, {.ReadLimit = 1 << 20});
  if (!accepted) return;
  WebSocket& ws = **accepted;
  const base::Context& ctx = r.Context();
  size_t index;
  SynthesisScript script;
  {
    std::lock_guard lock(mu_);
    // Sessions are only ever appended, so the index stays valid for the whole connection. A
    // reference would not: another connection's push_back can reallocate the vector.
    index = sessions_.size();
    sessions_.push_back({.Target = target, .RequestHeaders = r.Headers()});
    // Working on a copy lets SetScript change later connections without disturbing this one.
    script = script_;
  }
  changed_.notify_all();

  // Runs on the connection's own thread, so messages that arrive meanwhile are read only after the
  // last step.
  auto play = [&] {
    bool first_delta = true;
    for (const SynthesisStep& step : script.OnCommit) {
      if (step.What == SynthesisStep::Kind::kBinary) {
        (void)ws.Write(ctx, WebSocketMessageType::kBinary, std::string("\x01\x02\x03", 3));
        continue;
      }
      // Empty and oversized deltas do not count here: they are neither paced nor given a time in
      // DeltaSentAt.
      const bool delta = step.What == SynthesisStep::Kind::kDelta;
      if (delta && !first_delta && script.DeltaInterval.count() > 0) std::this_thread::sleep_for(script.DeltaInterval);
      (void)ws.Write(ctx, WebSocketMessageType::kText, stepMessage(step));
      if (!delta) continue;
      first_delta = false;
      // Taken after the write and released at the end of each round, so the lock is never held
      // while sending or sleeping.
      std::lock_guard lock(mu_);
      sessions_[index].DeltaSentAt.push_back(std::chrono::steady_clock::now());
    }
  };

  (void)ws.Write(ctx, WebSocketMessageType::kText, event("session.created"));
  int close_code = 0;
  for (;;) {
    auto message = ws.Read(ctx);
    if (!message) {
      if (const auto* status = message.error().As<httpserver::WebSocketCloseStatus>()) close_code = status->Code;
      break;
    }
    {
      std::lock_guard lock(mu_);
      // Recorded before parsing, so malformed messages show up in the session too.
      sessions_[index].Messages.push_back(message->Data);
    }
    changed_.notify_all();
    auto json = base::ParseAnyJson(message->Data);
    if (!json || !json->is_object()) continue;
    const std::string type = json->value("type", "");
    if (type == "session.update") {
      (void)ws.Write(ctx, WebSocketMessageType::kText, event("session.updated"));
    } else if (type == "input_text_buffer.commit") {
      play();
    } else if (type == "session.finish") {
      (void)ws.Write(ctx, WebSocketMessageType::kText, event("session.finished"));
    }
  }
  {
    std::lock_guard lock(mu_);
    // Set together with Ended under one lock, so whoever sees Ended also sees the final code.
    sessions_[index].CloseCode = close_code;
    sessions_[index].Ended = true;
  }
  changed_.notify_all();
}

}  // namespace velmar::testsupport
