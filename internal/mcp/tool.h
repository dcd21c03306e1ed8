// The agent tool made of one tool of one MCP server, and the contract of a connected server as
// that tool sees it.
//
// A Tool is named "<server>__<tool>" (both parts trimmed, every run of characters other than ASCII
// letters, digits, "_" and "-" replaced by one "_"), is offered to every agent ("CompanyWide")
// except one whose toolbox withholds the server's name, and forwards a call to the server under
// the tool's own name with the run's and the conversation's IDs, within its call bound. In a turn
// from outside the company the call first asks (toolapi/outside_turn.h): the server may read or
// send anything.
//
// Ownership: the tools of one server share its client; the client lives as long as its last tool.
// Thread-safety: Tool is immutable; a serverClient serves calls from any number of threads (the
// stdio client runs them one at a time, the HTTP ones in parallel).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/json_fwd.h"
#include "internal/base/json_value.h"
#include "internal/base/result.h"
#include "internal/domain/settings.h"
#include "internal/mcp/rpc.h"
#include "internal/toolapi/tool.h"

namespace velmar::mcp {

class serverClient {
 public:
  virtual ~serverClient() = default;
  virtual base::Result<toolCallResult> callTool(const base::Context& ctx, std::string_view name,
                                                const std::map<std::string, base::JsonValue>& arguments,
                                                const toolCallMetadata& meta) = 0;
  // Ends for good the program the server runs in, if it runs in one of ours (stdio): a call in
  // flight fails, and so does every later one. A server reached by address keeps nothing running.
  virtual void stop() {}
};

// The time one call of a tool may take (LoadOptions::CallTimeout) and the clock it is measured on
// (borrowed; it outlives the tool).
struct ToolCallBound {
  std::chrono::nanoseconds Timeout{0};
  const base::Clock* Clock = nullptr;  // null: base::SystemClock()
};

// What the transports share: listing the tools and calling one are each one operation of the
// transport (over HTTP and SSE with a handshake of its own), whose raw result is then read.
class rpcServerClient : public serverClient {
 public:
  base::Result<std::vector<toolDefinition>> listTools(const base::Context& ctx);
  base::Result<toolCallResult> callTool(const base::Context& ctx, std::string_view name,
                                        const std::map<std::string, base::JsonValue>& arguments,
                                        const toolCallMetadata& meta) final;

 protected:
  // Sends method with params and gives the raw result of its reply.
  virtual base::Result<std::optional<base::Json>> operation(const base::Context& ctx, std::string_view method,
                                                            const base::AnyJson& params) = 0;
};

// "my server" and "files.read" give "my_server__files_read".
std::string mcpToolName(std::string_view server, std::string_view tool);

class Tool final : public toolapi::Tool {
 public:
  Tool(domain::McpServerSettings server, toolDefinition definition, std::shared_ptr<serverClient> client,
       toolapi::PermissionMode permission_mode, ToolCallBound bound = {});

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  domain::McpServerSettings server_;
  toolDefinition definition_;
  std::shared_ptr<serverClient> client_;
  toolapi::PermissionMode permission_mode_;
  ToolCallBound bound_;
};

}  // namespace velmar::mcp
