/*
 * Names, describes and runs one server tool on behalf of the agent. Execute puts a call through
 * the outside-turn check, then through withinBound to the shared client, and repacks the reply
 * under the call's own ID and name. When that client is an rpcServerClient, callTool builds the
 * parameters, hands them to the transport's operation and lets parseToolCallResult read the raw
 * reply. Spec and Execute only read members set at construction.
 */
#include "internal/mcp/tool.h"

#include <utility>

#include "internal/base/text.h"
#include "internal/mcp/time_bound.h"
#include "internal/mcp/tool_result.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/outside_turn.h"

namespace velmar::mcp {
namespace {

// Explicit ASCII ranges keep the answer independent of the locale and well defined for bytes that
// are negative as char.
bool isNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// in_run folds neighbouring replaced bytes: in "a..//b" the first dot writes "_" and the next
// three bytes write nothing, giving "a_b". A real "_" is copied and ends the run, so "a_.b" gives
// "a__b".
std::string sanitizedPart(std::string_view text) {
  std::string out;
  bool in_run = false;
  for (char c : base::TrimSpace(text)) {
    if (isNameChar(c)) {
      out.push_back(c);
      in_run = false;
    } else if (!in_run) {
      out.push_back('_');
      in_run = true;
    }
  }
  return out;
}

}  // namespace

base::Result<std::vector<toolDefinition>> rpcServerClient::listTools(const base::Context& ctx) {
  VELMAR_ASSIGN_OR_RETURN(auto result, operation(ctx, "tools/list", base::AnyJson::object()));
  return parseToolList(result);
}

base::Result<toolCallResult> rpcServerClient::callTool(const base::Context& ctx, std::string_view name,
                                                       const std::map<std::string, base::JsonValue>& arguments,
                                                       const toolCallMetadata& meta) {
  VELMAR_ASSIGN_OR_RETURN(auto result, operation(ctx, "tools/call", toolCallParams(name, arguments, meta)));
  return parseToolCallResult(result);
}

// The original names can't be recovered from the result, since "a.b" and "a b" both give "a_b";
// calls to the server therefore use definition_.name.
std::string mcpToolName(std::string_view server, std::string_view tool) {
  return sanitizedPart(server) + "__" + sanitizedPart(tool);
}

Tool::Tool(domain::McpServerSettings server, toolDefinition definition, std::shared_ptr<serverClient> client,
           toolapi::PermissionMode permission_mode, ToolCallBound bound)
    : server_(std::move(server)),
      definition_(std::move(definition)),
      client_(std::move(client)),
      permission_mode_(std::move(permission_mode)),
      bound_(bound) {}

// CompanyScope carries the server's name as configured, not the sanitised form used in Name.
toolapi::Spec Tool::Spec() const {
  return {.Name = mcpToolName(server_.Name, definition_.name),
          .Description = definition_.description,
          .Parameters = definition_.inputSchema,
          .PermissionMode = permission_mode_,
          .Source = std::string(toolapi::kToolSourceMCP),
          .CompanyWide = true,
          .CompanyScope = server_.Name};
}

base::Result<domain::ToolResult> Tool::Execute(const base::Context& ctx,
                                               const toolapi::Execution& execution) const {
  // A server is a program of its own, outside the sandbox: what it reads or sends is unknown here.
  if (auto ask = toolapi::OutsideTurnRequest(execution, "调用 MCP 工具")) return base::Fail(*ask);
  const toolCallMetadata meta{.RunID = execution.RunID, .ConversationID = execution.Conversation.ID};
  VELMAR_ASSIGN_OR_RETURN(
      toolCallResult result,
      withinBound(ctx, bound_.Timeout, bound_.Clock ? *bound_.Clock : base::SystemClock(),
                  "mcp tool " + execution.Call.Name + " did not answer", [&](const base::Context& bounded) {
                    // The call must take bounded, not ctx, or the timeout would never reach the
                    // client.
                    return client_->callTool(bounded, definition_.name, execution.Call.Arguments, meta);
                  }));
  // An error reported by the server arrives here as a successful Result with IsError set; a failed
  // call has already returned above.
  return domain::ToolResult{.ToolCallID = execution.Call.ID,
                            .Name = execution.Call.Name,
                            .Content = std::move(result.Text),
                            .IsError = result.IsError,
                            .TransientBlocks = std::move(result.Images)};
}

}  // namespace velmar::mcp
