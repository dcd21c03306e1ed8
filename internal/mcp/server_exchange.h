// One HTTP exchange with an MCP server reached by address, redirects included.
//
// The configured headers (headerPairs, http.h: the user's header table, the bearer token) are the
// server's credentials, meant for the address the user configured and nowhere else. Redirects are
// therefore followed here rather than by the HTTP client: every hop whose origin (scheme, host and
// port) is the configured URL's carries the header table on top of the fixed headers; a hop to any
// other origin carries the fixed headers alone. Which address a hop goes to, and with which method,
// follows the usual rules: 301, 302 and 303 turn a request other than GET or HEAD into a GET without
// body, 307 and 308 repeat it as it was; at most 10 redirects, then `Post "URL": stopped after 10
// redirects`. A redirect without a Location is an answer like any other.
//
// Thread-safety: pure over its arguments; the HTTP client may be shared.
#pragma once

#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/settings.h"
#include "internal/httpclient/client.h"
#include "internal/mcp/http.h"

namespace velmar::mcp {

inline constexpr int kMaxServerRedirects = 10;

// Sends request (its headers: the fixed ones) and follows its redirects; the answer that is no
// redirect is returned, its body for the caller to read and close.
base::Result<httpclient::Response> exchangeWithServer(const base::Context& ctx,
                                                      const httpclient::Client& http,
                                                      const domain::McpServerSettings& server,
                                                      const EnvironmentLookup& env,
                                                      httpclient::Request request);

// Whether two absolute addresses share scheme, host (without regard to case) and port (an absent
// port is the scheme's own: 80 for http, 443 for https). An address that does not parse shares
// nothing.
bool sameOrigin(std::string_view a, std::string_view b);

}  // namespace velmar::mcp
