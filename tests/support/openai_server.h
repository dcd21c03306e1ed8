// OpenAIServer: a scriptable OpenAI-compatible chat-completions server on a loopback port, the one
// model provider that every runtime test talks to.
//
// Each POST to a path ending in "/chat/completions" takes the next queued script (or the fallback
// when the queue is empty) and plays it: an HTTP error, or a server-sent event stream built step by
// step (text, reasoning, tool-call fragments with any index order, finish reasons, usage in the
// final chunk or alone, "[DONE]", raw bytes, pauses, a stall that holds the connection open, a
// dropped connection). Every request is recorded before it is answered: method, path, header fields
// as received, body. Other endpoints (a model list, a catalog document) are served by handlers
// the test registers with Route.
//
// A stream is sent with chunked transfer encoding, one chunk per step. A script holding Drop is
// played on the raw connection, which is then closed abruptly inside the chunked body.
//
// Thread-safety: every method may be called from any thread; scripts play on the server's threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/result.h"
#include "internal/httpserver/response_writer.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scripted_steps.h"
#include "tests/support/state_wait.h"

namespace velmar::testsupport {

class OpenAIScript {
 public:
  using Step = ScriptedStep;

  // An answer of status with body instead of a stream.
  static OpenAIScript Error(int status, std::string body);
  // The usual whole answer: the text as one delta, a "stop" finish without usage, a usage-only
  // chunk with these counts, "[DONE]".
  static OpenAIScript TextAnswer(std::string_view text, int64_t prompt_tokens = 10,
                                 int64_t completion_tokens = 5);

  // Each appends one event ("data: {chunk}" and a blank line) whose delta carries what is named.
  OpenAIScript& Text(std::string_view text);
  OpenAIScript& Reasoning(std::string_view text);
  // A tool-call fragment; an empty id or name is left out of the fragment.
  OpenAIScript& ToolCall(int index, std::string_view id, std::string_view name, std::string_view arguments);
  // A delta given as a JSON object, with an optional finish reason in the same choice.
  OpenAIScript& Delta(std::string_view delta_json, std::string_view finish_reason = "");
  // A choice with an empty delta and this finish reason; with usage (a JSON object) in the same chunk.
  OpenAIScript& Finish(std::string_view reason, std::string_view usage_json = "");
  // A chunk with no choices and this usage (what "include_usage" makes a provider send last).
  OpenAIScript& Usage(std::string_view usage_json);
  // "data: " + payload and a blank line, the payload verbatim.
  OpenAIScript& Event(std::string_view payload);
  OpenAIScript& Done();
  // Bytes exactly as given (comments, "event:" lines, odd line endings, over-long lines).
  OpenAIScript& Raw(std::string_view bytes);
  OpenAIScript& Pause(std::chrono::milliseconds d);
  // Sends nothing more until the client goes away, the server closes or ReleaseStalls (in a script
  // holding Drop, only the last two end it).
  OpenAIScript& Stall();
  // Closes the connection at this point, inside the chunked body.
  OpenAIScript& Drop();
  // The "model" of the chunks appended after this call ("test-model" at first).
  OpenAIScript& Model(std::string_view model);

  int status = 200;
  std::string error_body;
  // Nothing at all is sent, not even the header, until the client goes away (or ReleaseStalls).
  bool stall_before_headers = false;
  std::vector<Step> steps;

 private:
  std::string Chunk(std::string_view choices_json, std::string_view usage_json) const;
  std::string model_ = "test-model";
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as received
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // The body parsed with its key order kept; null when it is not JSON.
  base::Json JsonBody() const;
};

class OpenAIServer {
 public:
  static base::Result<std::unique_ptr<OpenAIServer>> Start(std::string_view host = "127.0.0.1");
  ~OpenAIServer();

  // "http://HOST:PORT/v1"
  std::string BaseURL() const { return server_->URL("/v1"); }
  std::string URL(std::string_view path) const { return server_->URL(path); }
  const std::string& Addr() const { return server_->Addr(); }

  void Enqueue(OpenAIScript script);
  // Played when no script is queued; without one such a request gets 500 "no scripted answer".
  void SetFallback(OpenAIScript script);
  // Serves "METHOD /path" (exact path, query ignored) with handler; recorded like every request,
  // but without its body, which is left for the handler to read.
  void Route(std::string method_and_path, httpserver::Handler handler);

  std::vector<RecordedRequest> Requests() const;
  size_t RequestCount() const;
  // Waits until n requests have arrived; false after timeout.
  bool WaitForRequests(size_t n, std::chrono::milliseconds timeout = kStateWait) const;
  // Waits until n stalls have ended because their client went away (a cancelled run's model call);
  // false after timeout.
  bool WaitForClientsGone(size_t n, std::chrono::milliseconds timeout = kStateWait) const;
  // Ends every stall now playing or played later.
  void ReleaseStalls();
  void Close();

 private:
  OpenAIServer() = default;
  void Serve(httpserver::Request& r, httpserver::ResponseWriter& w);
  void Play(const OpenAIScript& script, httpserver::Request& r, httpserver::ResponseWriter& w);
  void PlayRaw(const OpenAIScript& script, httpserver::Request& r, httpserver::ResponseWriter& w);

  Stalls stalls_;  // outlives the server's threads, which hold stalls
  std::unique_ptr<LoopbackServer> server_;
  mutable std::mutex mu_;  // guards everything below
  mutable std::condition_variable cv_;
  std::deque<OpenAIScript> queue_;
  std::optional<OpenAIScript> fallback_;
  std::map<std::string, httpserver::Handler> routes_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace velmar::testsupport
