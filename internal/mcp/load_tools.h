// Turning the configured MCP servers into agent tools: every enabled server is connected (a
// non-blank Command selects stdio; else a URL with the type "http" (also "streaming_http",
// "streamable_http") or "sse" (also "eventsource"), compared trimmed and without regard to case),
// asked for its tools, and each tool wrapped as a Tool (tool.h).
//
// One failing enabled server fails the whole load: the caller then uses none of its tools. Servers
// connected before the failure keep running until their idle time-out. Disabled servers are never
// contacted. A stdio server stays running after the load, serving every later call of its tools.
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

// What a load connects with; the defaults serve the program, tests pass their own.
struct LoadOptions {
  // What the idle time-out of stdio servers is measured on; null: base::SystemClock(). Borrowed: it
  // must outlive the loaded tools.
  const base::Clock* Clock = nullptr;
  std::chrono::nanoseconds IdleTimeout = std::chrono::minutes(15);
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
