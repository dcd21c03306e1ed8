#include "internal/tools/skills/invoke_skill_tool.h"

#include <algorithm>
#include <set>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/resources/skill_discovery.h"
#include "internal/resources/skill_invocation.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/tool_call.h"

namespace velmar::tools::skills {
namespace {

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// The agent's toolbox skills, trimmed; an execution of no agent may use every skill.
std::set<std::string, std::less<>> allowedSkills(const domain::AgentConfig& agent) {
  std::set<std::string, std::less<>> allowed;
  for (const std::string& name : agent.Toolbox.Skills) allowed.emplace(base::TrimSpace(name));
  if (base::TrimSpace(agent.ID).empty()) allowed.emplace("*");
  return allowed;
}

bool allows(const std::set<std::string, std::less<>>& allowed, std::string_view name) {
  return allowed.contains("*") || allowed.contains(name);
}

bool namedByUser(const std::vector<std::string>& explicit_names, std::string_view name) {
  return std::ranges::any_of(explicit_names, [&](const std::string& n) { return base::TrimSpace(n) == name; });
}

}  // namespace

toolapi::Spec InvokeSkillTool::Spec() const {
  const base::AnyJson properties = {
      {"skill_name", {{"type", "string"}, {"description", "要加载的技能名称。"}}},
      {"skill_args", {{"type", "string"}, {"description", "传给技能的可选参数或用户意图。"}}}};
  return {
      .Name = "invoke_skill",
      .Description = "按名称加载一个技能。当用户使用 /<skill-name> 或你判断某个技能与当前任务相关时使用。",
      .Parameters = toolapi::objectSchema(properties, {"skill_name"}),
      .PermissionMode = std::string(toolapi::kPermissionReadonly)};
}

base::Result<domain::ToolResult> InvokeSkillTool::Execute(const base::Context& ctx,
                                                          const toolapi::Execution& execution) const {
  if (const auto ended = ctx.Err()) return base::Fail(*ended);
  const std::string name(base::TrimSpace(toolapi::stringArg(execution.Call.Arguments, "skill_name")));
  if (name.empty()) return base::Fail("skill_name is required");

  std::vector<resources::SkillEntry> discovered;
  if (!execution.SkillEntries) {
    VELMAR_ASSIGN_OR_RETURN(discovered, resources::DiscoverSkillEntries(execution.WorkspacePath));
  }
  const std::vector<resources::SkillEntry>& candidates = execution.SkillEntries ? *execution.SkillEntries : discovered;
  const auto allowed = allowedSkills(execution.AgentConfig);

  std::vector<std::string> available;
  for (const resources::SkillEntry& skill : candidates) {
    if (!skill.UserInvocable || !(skill.ForEveryAgent() || allows(allowed, skill.Name))) continue;
    available.push_back(skill.Name);
    if (skill.Name != name) continue;
    if (skill.DisableModelInvocation && !namedByUser(execution.ExplicitSkillNames, skill.Name)) continue;
    return toolapi::callResult(
        execution.Call,
        resources::SkillInvocation(toolapi::stringArg(execution.Call.Arguments, "skill_args"), skill));
  }
  return base::Fail("skill " + base::Quote(name) + " not found; available skills: " + join(available, ", "));
}

}  // namespace velmar::tools::skills
