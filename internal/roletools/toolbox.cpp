/*
 * Applies the role policy to a stored tool choice in one of two forms. A "*" among the tools keeps
 * the wildcard and works by subtraction, through DisabledTools; any other choice is expanded by
 * the catalog into names and filtered. EffectiveToolbox forces the role's required tools in and
 * its barred ones out, while EditableToolbox drops both kinds. The wildcard form does not look at
 * the groups at all.
 */
#include "internal/roletools/toolbox.h"

#include <algorithm>

#include "internal/base/text.h"
#include "internal/roletools/policy.h"
#include "internal/toolcatalog/expand_tools.h"

namespace velmar::roletools {
namespace {

bool HasWildcard(const std::vector<std::string>& tools) {
  return std::any_of(tools.begin(), tools.end(),
                     [](const std::string& t) { return base::TrimSpace(t) == toolcatalog::kAllTools; });
}

// Searches the list itself, so names keep the order in which they first came and a repeat is
// ignored.
void AppendOnce(std::vector<std::string>& list, std::string_view name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.emplace_back(name);
}

// A wildcard toolbox withholding the disabled entries, trimmed, that are not blank and pass keep,
// each once; skills and withheld MCP servers copied.
template <class Keep>
domain::AgentToolboxConfig WildcardToolbox(const std::vector<std::string>& disabled, Keep keep,
                                           const std::vector<std::string>& skills,
                                           const std::vector<std::string>& disabled_mcp_servers) {
  domain::AgentToolboxConfig toolbox{.Tools = {std::string(toolcatalog::kAllTools)},
                                     .Skills = skills,
                                     .DisabledMCPServers = disabled_mcp_servers};
  for (const std::string& entry : disabled) {
    const std::string_view name = base::TrimSpace(entry);
    // Both tests and the stored value use the trimmed name, so " bash " and "bash" end up as one
    // entry.
    if (!name.empty() && keep(name)) AppendOnce(toolbox.DisabledTools, name);
  }
  return toolbox;
}

// A toolbox of the given tools; skills and withheld MCP servers copied.
domain::AgentToolboxConfig NamedToolbox(std::vector<std::string> tools, const std::vector<std::string>& skills,
                                        const std::vector<std::string>& disabled_mcp_servers) {
  return {.Tools = std::move(tools), .Skills = skills, .DisabledMCPServers = disabled_mcp_servers};
}

}  // namespace

domain::AgentToolboxConfig EffectiveToolbox(std::string_view role, const std::vector<std::string>& groups,
                                            const std::vector<std::string>& tools,
                                            const std::vector<std::string>& disabled,
                                            const std::vector<std::string>& skills,
                                            const std::vector<std::string>& disabled_mcp_servers) {
  if (HasWildcard(tools)) {
    // Drops a required tool from the withheld names; left there, it would be taken away from a
    // role that must have it.
    auto withheld = [&](std::string_view name) { return !Required(role, name); };
    domain::AgentToolboxConfig toolbox = WildcardToolbox(disabled, withheld, skills, disabled_mcp_servers);
    // A barred tool that was already withheld keeps its earlier place. For an employee, disabled
    // names "delete_team" and "bash" stay first, and the other 20 of the 21 barred rows follow.
    for (const Policy& row : Policies()) {
      if (!Allowed(role, row.Name)) AppendOnce(toolbox.DisabledTools, row.Name);
    }
    return toolbox;
  }
  std::vector<std::string> granted;
  for (const std::string& name : toolcatalog::ExpandTools(groups, tools, disabled)) {
    if (Allowed(role, name)) AppendOnce(granted, name);
  }
  // Runs after the expansion, so a required tool comes back even when the choice omitted or
  // disabled it. One already granted keeps its place.
  for (const Policy& row : Policies()) {
    if (Required(role, row.Name)) AppendOnce(granted, row.Name);
  }
  return NamedToolbox(std::move(granted), skills, disabled_mcp_servers);
}

domain::AgentToolboxConfig EditableToolbox(std::string_view role, const std::vector<std::string>& groups,
                                           const std::vector<std::string>& tools,
                                           const std::vector<std::string>& disabled,
                                           const std::vector<std::string>& skills,
                                           const std::vector<std::string>& disabled_mcp_servers) {
  auto configurable = [&](std::string_view name) { return Configurable(role, name); };
  if (HasWildcard(tools)) return WildcardToolbox(disabled, configurable, skills, disabled_mcp_servers);
  std::vector<std::string> chosen;
  for (const std::string& name : toolcatalog::ExpandTools(groups, tools, disabled)) {
    // Required and barred tools both fail this test, so only names outside the table remain;
    // EffectiveToolbox can add the required ones again from the role alone.
    if (configurable(name)) chosen.push_back(name);
  }
  return NamedToolbox(std::move(chosen), skills, disabled_mcp_servers);
}

}  // namespace velmar::roletools
