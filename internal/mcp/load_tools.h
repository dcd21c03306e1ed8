// Turning the configured MCP servers into agent tools: every enabled server is connected (a
// non-blank Command selects stdio; else a URL with the type "http" (also "streaming_http",
// "streamable_http") or "sse" (also "eventsource"), compared trimmed and without regard to case),
// asked for its tools, and each tool wrapped as a Tool (tool.h).
//
// One failing enabled server fails the whole load: the caller then uses none of its tools. Servers
// connected before the failure keep running until their idle time-out. Each server has a bounded
// time to start and list its tools (LoadOptions::ServerTimeout): a silent one fails the load with
// an error naming it, its program stopped, so that nobody waits on it for ever. Disabled servers are never
// contacted. A stdio server stays running after the load, serving every later call of its tools.
// Each call of a loaded tool has a bounded time too (LoadOptions::CallTimeout).
//
// Thread-safety: loads may run on any number of threads at once.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/settings.h"
#include "internal/toolapi/registry.h"

namespace velmar::httpclient {
class Client;
}

namespace velmar::mcp {

class ServerGroup;

// How long a tool call may take unless the program is told otherwise: long enough for tools that
// build, search or drive a browser, short enough that a server that never answers does not hold a
// run for ever.
inline constexpr std::chrono::minutes kDefaultToolCallTimeout{10};

// What a load connects with; the defaults serve the program, tests pass their own.
struct LoadOptions {
  // What the idle time-out of stdio servers and ServerTimeout are measured on; null:
  // base::SystemClock(). Borrowed: it must outlive the loaded tools.
  const base::Clock* Clock = nullptr;
  std::chrono::nanoseconds IdleTimeout = std::chrono::minutes(15);
  // How long one server may take to start, answer "initialize" and list its tools; past it the
  // load fails with "mcp server NAME did not list its tools within DURATION" (which Is
  // base::kDeadlineExceeded). Not positive: no bound but the caller's context.
  std::chrono::nanoseconds ServerTimeout = std::chrono::seconds(30);
  // How long one call of a loaded tool may take; past it the call fails with "mcp tool NAME did not
  // answer within DURATION" (which Is base::kDeadlineExceeded), which the agent gets as an error
  // result, and a stdio server is stopped (the next call starts it again). Not positive: no bound
  // but the caller's context.
  std::chrono::nanoseconds CallTimeout = kDefaultToolCallTimeout;
  // Every server the load connects, or tries to, joins it (server_group.h); null: no group.
  std::shared_ptr<ServerGroup> Group;
  std::shared_ptr<const httpclient::Client> HTTP;  // null: the shared default client
  // Where header values named by variables come from; null: this process's environment.
  std::function<std::optional<std::string>(const std::string& name)> Environment;
};

// Each server's tools get the permission mode "none" when its PermissionMode is "none" after
// trimming, else "ask".
base::Result<toolapi::ToolList> LoadTools(const base::Context& ctx,
                                          const std::vector<domain::McpServerSettings>& servers,
                                          const LoadOptions& options = {});
// Every tool gets permission_mode.
base::Result<toolapi::ToolList> LoadToolsWithPermission(const base::Context& ctx,
                                                        const std::vector<domain::McpServerSettings>& servers,
                                                        std::string_view permission_mode,
                                                        const LoadOptions& options = {});

// The type trimmed and lower-cased, with the HTTP and SSE synonyms mapped to "http" and "sse".
std::string normalizedTransport(std::string_view type);

}  // namespace velmar::mcp
