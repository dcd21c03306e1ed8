// "invoke_skill": loads one skill by name and hands the model its instructions, headed by a block
// naming the skill, the tools it allows and the caller's arguments. The candidates are the run's
// skills (discovered anew for the workspace when the run gave none); the agent's toolbox skills
// ("*" or the name; an execution without agent ID may use every skill) decide which it may load,
// except that the memory's skills (SkillEntry::ForEveryAgent) are every agent's,
// and a skill barred from model invocation loads only when the user named it in the run's message.
//
// Errors: the call's ended context; "skill_name is required"; a failed discovery; and
// `skill "<name>" not found; available skills: <names>` listing the user-invocable skills the agent
// may use (those reserved for the user included).
//
// Thread-safety: keeps no state; any number of calls at once.
#pragma once

#include "internal/toolapi/tool.h"

namespace velmar::tools::skills {

class InvokeSkillTool final : public toolapi::Tool {
 public:
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

}  // namespace velmar::tools::skills
