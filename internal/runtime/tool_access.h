// Which tools and skills an agent's toolbox grants.
//
// A tool of the agent's own choosing is granted by name: withheld when DisabledTools names it,
// granted by a "*" among the Tools, otherwise when the tool catalog's expansion of the toolbox's
// groups and tools lists it. A company-wide tool (one of an MCP server configured for the whole
// company) is granted unless its server is among DisabledMCPServers. Entries are compared trimmed,
// the asked name as it is.
//
// Thread-safety: pure functions.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/agent_config.h"
#include "internal/toolapi/tool_description.h"

namespace velmar::runtime {

// The trimmed, non-empty entries.
std::set<std::string, std::less<>> normalizeToolSet(const std::vector<std::string>& list);

bool agentAllowsCapability(std::string_view name, const domain::AgentToolboxConfig& toolbox);

bool agentAllowsToolSpec(const domain::AgentToolboxConfig& toolbox, const toolapi::Spec& spec);

// A non-blank name that the list grants by "*" or by name.
bool agentAllowsNamedCapability(const std::vector<std::string>& list, std::string_view name);

}  // namespace velmar::runtime
