// The SSE transport: an event stream opened per operation; its "endpoint" event names the address
// (resolved against the configured one) to which the requests are posted. A reply comes in the
// post's response when that is JSON, else as the stream's event carrying the request's id (other
// events, notifications and replies to other ids are skipped). Headers and lifetimes as http.h
// says.
//
// Thread-safety: an sseClient serves any number of calls at once, each on a session of its own; a
// session belongs to one operation.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/httpclient/sse.h"
#include "internal/mcp/http.h"

namespace velmar::mcp {

class sseSession;

class sseClient final : public urlServerClient {
 public:
  using urlServerClient::urlServerClient;

  // Opens the event stream and waits for its "endpoint" event.
  base::Result<std::unique_ptr<sseSession>> start(const base::Context& ctx);

 private:
  // initialize, then method, on one session that is closed at the end.
  base::Result<std::optional<base::Json>> operation(const base::Context& ctx, std::string_view method,
                                                    const base::AnyJson& params) override;
};

// The event stream of one SSE operation and the address its requests are posted to.
class sseSession {
 public:
  // Over an open stream; readEndpoint then learns where to post.
  sseSession(const domain::McpServerSettings& server, const httpclient::Client& http, const EnvironmentLookup& env,
             httpclient::Response stream);
  ~sseSession();
  sseSession(const sseSession&) = delete;
  sseSession& operator=(const sseSession&) = delete;

  // Reads up to the first "endpoint" event with data and resolves it against the configured
  // address; fails with the stream's read error (its end included) or the address parser's.
  base::Status readEndpoint();

  const std::string& endpoint() const { return endpoint_; }
  // Numbers the requests from 1.
  base::Result<std::optional<base::Json>> request(const base::Context& ctx, std::string_view method,
                                                  const base::AnyJson& params);
  void close();

 private:
  const domain::McpServerSettings& server_;
  const httpclient::Client& http_;
  const EnvironmentLookup& env_;
  std::string endpoint_;
  httpclient::Response stream_;
  std::unique_ptr<httpclient::EventReader> events_;
  int64_t next_id_ = 1;
};

}  // namespace velmar::mcp
