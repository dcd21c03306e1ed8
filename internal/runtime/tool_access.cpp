/*
 * Decides whether a toolbox grants a tool, going from the strongest rule to the weakest: a blank
 * name, a disabled one, "*", and last the catalog's expansion. Configured lists are trimmed while
 * they are read; the asked name is compared as given.
 */
#include "internal/runtime/tool_access.h"

#include "internal/base/text.h"
#include "internal/toolcatalog/expand_tools.h"

namespace velmar::runtime {
namespace {

bool anyTrimmedEquals(const std::vector<std::string>& list, std::string_view value) {
  for (const std::string& entry : list) {
    if (base::TrimSpace(entry) == value) return true;
  }
  return false;
}

}  // namespace

std::set<std::string, std::less<>> normalizeToolSet(const std::vector<std::string>& list) {
  std::set<std::string, std::less<>> set;
  for (const std::string& entry : list) {
    const std::string_view trimmed = base::TrimSpace(entry);
    if (!trimmed.empty()) set.emplace(trimmed);
  }
  return set;
}

bool agentAllowsCapability(std::string_view name, const domain::AgentToolboxConfig& toolbox) {
  if (base::TrimSpace(name).empty()) return false;
  // Must come before the "*" check: with Tools {"*"} and DisabledTools {"bash"}, bash is withheld.
  if (anyTrimmedEquals(toolbox.DisabledTools, name)) return false;
  if (anyTrimmedEquals(toolbox.Tools, toolcatalog::kAllTools)) return true;
  return normalizeToolSet(toolcatalog::ExpandTools(toolbox.ToolGroups, toolbox.Tools, toolbox.DisabledTools))
      .contains(name);
}

bool agentAllowsToolSpec(const domain::AgentToolboxConfig& toolbox, const toolapi::Spec& spec) {
  // The server alone decides here; Tools and DisabledTools are not consulted for a company-wide
  // tool.
  if (spec.CompanyWide) return !anyTrimmedEquals(toolbox.DisabledMCPServers, base::TrimSpace(spec.CompanyScope));
  return agentAllowsCapability(spec.Name, toolbox);
}

bool agentAllowsNamedCapability(const std::vector<std::string>& list, std::string_view name) {
  if (base::TrimSpace(name).empty()) return false;
  const auto set = normalizeToolSet(list);
  return set.contains(toolcatalog::kAllTools) || set.contains(name);
}

}  // namespace velmar::runtime
