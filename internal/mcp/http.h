// The HTTP transports: the plain one (httpClient, here) posts each request and reads its reply
// from the response; the SSE one (sse.h) opens an event stream, learns from its "endpoint" event
// where to post, and reads each reply from the post's response or from the stream.
//
// Neither keeps anything between operations: every listing and every tool call begins with its
// own "initialize" (protocol "2024-11-05"), and an SSE stream lives for one operation. Requests go
// through one HTTP client without an overall time-out, with proxies from the environment and
// redirects followed (server_exchange.h); they end when they complete or their context ends.
//
// Headers: "Content-Type" and "Accept" first, then the configured ones on top (names compared
// without regard to case): each Headers item as configured, each EnvHeaders item whose variable
// is set and not empty, and "Authorization: Bearer ..." when BearerTokenEnv names a set, non-empty
// variable. Variables are read at each request. The configured ones go only to the configured
// scheme, host and port: not along a redirect elsewhere, nor to an SSE endpoint elsewhere.
//
// Thread-safety: no lock is taken; calls to one server run in parallel, each on its own exchange.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/json_fwd.h"
#include "internal/base/result.h"
#include "internal/domain/settings.h"
#include "internal/httpclient/client.h"
#include "internal/mcp/rpc.h"
#include "internal/mcp/tool.h"

namespace velmar::mcp {

// A variable of this program's environment; nullopt when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;
// The process's own environment.
EnvironmentLookup processEnvironment();

// The configured headers in the order they apply; a later one of the same (exact) name replaces
// an earlier one.
std::vector<std::pair<std::string, std::string>> headerPairs(const domain::McpServerSettings& server,
                                                             const EnvironmentLookup& env);

// What the clients of a server reached by address hold: the server entry, the HTTP client and
// where header variables come from.
class urlServerClient : public rpcServerClient {
 public:
  urlServerClient(domain::McpServerSettings server, std::shared_ptr<const httpclient::Client> http,
                  EnvironmentLookup env)
      : server_(std::move(server)), http_(std::move(http)), env_(std::move(env)) {}

 protected:
  const domain::McpServerSettings server_;
  const std::shared_ptr<const httpclient::Client> http_;
  const EnvironmentLookup env_;
};

class httpClient final : public urlServerClient {
 public:
  using urlServerClient::urlServerClient;

  // Every request carries the id 1.
  base::Result<std::optional<base::Json>> request(const base::Context& ctx, std::string_view method,
                                                  const base::AnyJson& params);

 private:
  // initialize, then method.
  base::Result<std::optional<base::Json>> operation(const base::Context& ctx, std::string_view method,
                                                    const base::AnyJson& params) override;
};

// One POST of a JSON-RPC message with the fixed headers and, while it stays at the configured
// origin, the configured ones on top (server_exchange.h).
base::Result<httpclient::Response> postMessage(const base::Context& ctx, const httpclient::Client& http,
                                               const domain::McpServerSettings& server, const EnvironmentLookup& env,
                                               const std::string& url, std::string body, std::string_view accept);
// The reply in a 2xx body: "mcp METHOD failed: MESSAGE" for an error reply, else its raw result.
base::Result<std::optional<base::Json>> replyFromBody(std::string_view method, httpclient::Response& response);
// "STATUS BODY" of a refused exchange, the body trimmed.
std::string refusal(httpclient::Response& response);

}  // namespace velmar::mcp
