/*
 * Builds scripted chat-completion streams and plays them to HTTP clients. The builder methods turn
 * their arguments into JSON chunks and append them as byte steps, with pauses, stalls and drops as
 * control steps between them. Serve runs for each request: it records the request, picks a
 * registered route, the next queued script or the fallback, and answers outside the lock. Play
 * sends an error or a stream through the ResponseWriter, and hands a script containing a drop to
 * PlayRaw, which frames the chunks itself. The mutex guards the queue, fallback, routes and
 * recorded requests, while stalls_ has its own waiting and release.
 */
#include "tests/support/openai_server.h"

#include <thread>

#include "internal/httpserver/request.h"
#include "tests/support/loopback_server.h"

namespace velmar::testsupport {
namespace {

// The result includes the surrounding quotes and has its contents escaped, so callers splice it in
// as a complete JSON value.
std::string JsonString(std::string_view text) { return base::EncodeJson(base::Json(std::string(text))); }

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // std::tolower is undefined for negative values other than EOF, hence the casts for bytes above
  // 127.
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string EventBytes(std::string_view payload) { return "data: " + std::string(payload) + "\n\n"; }

}  // namespace

// No steps are needed, because Play sends error_body for any status but 200. With status 200 the
// body would be ignored and an empty stream played.
OpenAIScript OpenAIScript::Error(int status, std::string body) {
  OpenAIScript s;
  s.status = status;
  s.error_body = std::move(body);
  return s;
}

OpenAIScript OpenAIScript::TextAnswer(std::string_view text, int64_t prompt_tokens,
                                      int64_t completion_tokens) {
  OpenAIScript s;
  // With the default counts the usage reads 10, 5 and a total of 15.
  s.Text(text).Finish("stop").Usage("{\"prompt_tokens\":" + std::to_string(prompt_tokens) +
                                    ",\"completion_tokens\":" + std::to_string(completion_tokens) +
                                    ",\"total_tokens\":" + std::to_string(prompt_tokens + completion_tokens) +
                                    "}");
  s.Done();
  return s;
}

// Both arguments are spliced in unescaped, so they must already be valid JSON. An empty usage_json
// leaves the key out altogether instead of writing null.
std::string OpenAIScript::Chunk(std::string_view choices_json, std::string_view usage_json) const {
  std::string out =
      "{\"id\":\"chatcmpl-test\",\"object\":\"chat.completion.chunk\",\"created\":1700000000,\"model\":" +
      JsonString(model_) + ",\"choices\":" + std::string(choices_json);
  if (!usage_json.empty()) out += ",\"usage\":" + std::string(usage_json);
  return out + "}";
}

OpenAIScript& OpenAIScript::Delta(std::string_view delta_json, std::string_view finish_reason) {
  // An unfinished choice carries a bare null, a finished one a quoted string.
  const std::string finish = finish_reason.empty() ? "null" : JsonString(finish_reason);
  return Event(Chunk(
      "[{\"index\":0,\"delta\":" + std::string(delta_json) + ",\"finish_reason\":" + finish + "}]", ""));
}

OpenAIScript& OpenAIScript::Text(std::string_view text) {
  return Delta("{\"content\":" + JsonString(text) + "}");
}

OpenAIScript& OpenAIScript::Reasoning(std::string_view text) {
  return Delta("{\"reasoning_content\":" + JsonString(text) + "}");
}

// A call can be split over several fragments with the same index. For example, ToolCall(0, "", "",
// "{") yields {"index":0,"function":{"arguments":"{"}}. The arguments are encoded as a JSON
// string, so a fragment may hold incomplete JSON.
OpenAIScript& OpenAIScript::ToolCall(int index, std::string_view id, std::string_view name,
                                     std::string_view arguments) {
  std::string frag = "{\"index\":" + std::to_string(index);
  if (!id.empty()) frag += ",\"id\":" + JsonString(id) + ",\"type\":\"function\"";
  frag += ",\"function\":{";
  if (!name.empty()) frag += "\"name\":" + JsonString(name) + ",";
  frag += "\"arguments\":" + JsonString(arguments) + "}}";
  return Delta("{\"tool_calls\":[" + frag + "]}");
}

OpenAIScript& OpenAIScript::Finish(std::string_view reason, std::string_view usage_json) {
  return Event(
      Chunk("[{\"index\":0,\"delta\":{},\"finish_reason\":" + JsonString(reason) + "}]", usage_json));
}

OpenAIScript& OpenAIScript::Usage(std::string_view usage_json) { return Event(Chunk("[]", usage_json)); }

OpenAIScript& OpenAIScript::Event(std::string_view payload) { return Raw(EventBytes(payload)); }

OpenAIScript& OpenAIScript::Done() { return Raw("data: [DONE]\n\n"); }

// All the event builders end here, and each call makes one step, hence one chunk on the wire. An
// event can be split across chunks by passing its parts in separate calls.
OpenAIScript& OpenAIScript::Raw(std::string_view bytes) {
  steps.push_back({Step::Kind::kBytes, std::string(bytes), {}});
  return *this;
}

OpenAIScript& OpenAIScript::Pause(std::chrono::milliseconds d) {
  steps.push_back({Step::Kind::kPause, {}, d});
  return *this;
}

OpenAIScript& OpenAIScript::Stall() {
  steps.push_back({Step::Kind::kStall, {}, {}});
  return *this;
}

OpenAIScript& OpenAIScript::Drop() {
  steps.push_back({Step::Kind::kDrop, {}, {}});
  return *this;
}

// Chunks are rendered when they are appended, so those already in steps keep the earlier model.
OpenAIScript& OpenAIScript::Model(std::string_view model) {
  model_ = std::string(model);
  return *this;
}

// The first match wins when a field is repeated. A missing field and an empty one both give "",
// and HasHeader tells them apart.
std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) return v;
  }
  return "";
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualFold(k, name)) return true;
  }
  return false;
}

base::Json RecordedRequest::JsonBody() const {
  auto j = base::ParseJson(body);
  return j ? *j : base::Json();
}

base::Result<std::unique_ptr<OpenAIServer>> OpenAIServer::Start(std::string_view host) {
  std::unique_ptr<OpenAIServer> s(new OpenAIServer());
  // The handler keeps this raw pointer, so the server lives on the heap and its address stays the
  // same when the unique_ptr is moved to the caller. A request may arrive before server_ is
  // assigned, so Serve and what it calls must not use server_.
  OpenAIServer* self = s.get();
  VELMAR_ASSIGN_OR_RETURN(
      s->server_,
      LoopbackServer::Start(
          [self](httpserver::Request& r, httpserver::ResponseWriter& w) { self->Serve(r, w); }, host));
  return s;
}

OpenAIServer::~OpenAIServer() { Close(); }

void OpenAIServer::Close() {
  // Stalls end first, so that handlers held in one can return before the server is closed. server_
  // is null when Start failed and the half-built object is destroyed.
  ReleaseStalls();
  if (server_) server_->Close();
}

void OpenAIServer::Enqueue(OpenAIScript script) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(script));
}

void OpenAIServer::SetFallback(OpenAIScript script) {
  std::lock_guard lock(mu_);
  fallback_ = std::move(script);
}

void OpenAIServer::Route(std::string method_and_path, httpserver::Handler handler) {
  std::lock_guard lock(mu_);
  // Registering the same method and path again replaces the earlier handler.
  routes_[std::move(method_and_path)] = std::move(handler);
}

std::vector<RecordedRequest> OpenAIServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

size_t OpenAIServer::RequestCount() const {
  std::lock_guard lock(mu_);
  return requests_.size();
}

bool OpenAIServer::WaitForRequests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  // n counts from the server's start, not from this call, so requests that have already arrived
  // satisfy it at once.
  return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void OpenAIServer::ReleaseStalls() { stalls_.Release(); }

bool OpenAIServer::WaitForClientsGone(size_t n, std::chrono::milliseconds timeout) const {
  return stalls_.WaitForAbandoned(n, timeout);
}

void OpenAIServer::Serve(httpserver::Request& r, httpserver::ResponseWriter& w) {
  RecordedRequest rec;
  rec.method = r.Method();
  rec.target = r.Target();
  rec.headers = r.Headers().Fields();
  httpserver::Handler route;
  {
    std::lock_guard lock(mu_);
    // The key is built like "POST /control/scripts". The handler is copied out, so that it runs
    // without mu_: handlers may call Enqueue or Requests, which lock the same non-recursive mutex.
    if (auto it = routes_.find(r.Method() + " " + r.Path()); it != routes_.end()) route = it->second;
  }
  // A routed request's body is its handler's to read.
  if (!route) rec.body = ReadWholeBody(r);
  std::optional<OpenAIScript> script;
  const bool chat = r.Method() == "POST" && r.Path().ends_with("/chat/completions");
  {
    std::lock_guard lock(mu_);
    // Recording and taking a script happen under one lock, so scripts are handed out in the order
    // in which chat requests are recorded. Once WaitForRequests sees a request, its script has
    // left the queue.
    requests_.push_back(std::move(rec));
    cv_.notify_all();
    if (!route && chat && !queue_.empty()) {
      script = std::move(queue_.front());
      queue_.pop_front();
    } else if (!route && chat && fallback_) {
      // Copied rather than moved, so the fallback can answer any number of requests.
      script = *fallback_;
    }
  }
  // A route takes precedence even on a chat path, and such a request uses up no script.
  if (route) return route(r, w);
  if (!script) {
    if (chat) return httpserver::WritePlainError(w, 500, "no scripted answer");
    return httpserver::WriteNotFound(w);
  }
  Play(*script, r, w);
}

void OpenAIServer::Play(const OpenAIScript& script, httpserver::Request& r, httpserver::ResponseWriter& w) {
  // When Hold returns false the answer ends here with nothing written.
  if (script.stall_before_headers && !stalls_.Hold(r.Context())) return;
  if (script.status != 200) {
    w.Headers().Set("Content-Type", "application/json");
    w.WriteHeader(script.status);
    (void)w.Write(script.error_body);
    return;
  }
  // The way of sending has to be chosen before the header goes out, so the whole script is
  // searched first, wherever its drop stands.
  for (const auto& step : script.steps) {
    if (step.kind == OpenAIScript::Step::Kind::kDrop) return PlayRaw(script, r, w);
  }
  w.Headers().Set("Content-Type", "text/event-stream");
  w.Headers().Set("Cache-Control", "no-cache");
  w.WriteHeader(200);
  // Sends the header now, so a client sees the 200 even if the script begins with a pause or a
  // stall.
  w.Flush();
  (void)PlaySteps(script.steps, r.Context(), stalls_,
                  {.write =
                       [&w](std::string_view bytes) {
                         // A failed write is reported to PlaySteps as false. Flushing after each
                         // step keeps steps from being merged into one chunk.
                         if (!w.Write(bytes)) return false;
                         w.Flush();
                         return true;
                       },
                   .flush = [&w] { w.Flush(); }});
}

// A drop must cut the connection inside the chunked body, which a ResponseWriter never does: the
// answer is written on the raw connection, framed by hand.
void OpenAIServer::PlayRaw(const OpenAIScript& script, httpserver::Request& r,
                           httpserver::ResponseWriter& w) {
  auto conn = w.Hijack();
  if (!conn) return;
  auto chunk = [](std::string_view bytes) {
    char size[32];
    // Chunk sizes are hexadecimal and count only the payload: "data: [DONE]\n\n" has 14 bytes, so
    // its size line is "e".
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return std::string(size) + std::string(bytes) + "\r\n";
  };
  if (!conn->Write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                   "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n")) {
    return;
  }
  const StepsEnd end =
      PlaySteps(script.steps, r.Context(), stalls_,
                {.write = [&](std::string_view bytes) { return bool(conn->Write(chunk(bytes))); }});
  // Closing without the final zero-size chunk is what lets the client recognise a truncated body.
  // Only a script played to its end gets that chunk.
  if (end == StepsEnd::kDropped) {
    conn->Close();
  } else if (end == StepsEnd::kPlayed) {
    (void)conn->Write("0\r\n\r\n");
  }
}

}  // namespace velmar::testsupport
