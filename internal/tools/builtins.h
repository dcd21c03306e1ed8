// The built-in tools: the fixed list of the 60 tools the program brings, by name and permission
// mode, in registry order. A built-in tool keeps its table position in every registry; tools of
// later layers (extensions, MCP servers, plugins) follow them.
//
// Builtins() creates the tools that exist, each with its collaborators empty: "send_message" has no
// message gateway and the business-circle tools no cloud client (bound copies replace them by name
// later); the recording and speech tools fall back to the process-wide services. A row whose tool
// has not been written yet is left out, never stood in for. The memory tools of the catalog are
// not built-ins: the long-term memory extension contributes them.
//
// Thread-safety: the table is immutable; Builtins() may be called from any thread.
#pragma once

#include <span>
#include <string_view>

#include "internal/toolapi/registry.h"

namespace velmar::tools {

struct BuiltinTool {
  std::string_view Name;
  std::string_view PermissionMode;
};

// The 60 rows, in registry order.
std::span<const BuiltinTool> BuiltinTable();

// A new instance of every built-in tool that exists, in table order.
toolapi::ToolList Builtins();

}  // namespace velmar::tools
