// The plugins the user chose for a turn: the plugins and plugin skills mentioned in the run's
// trigger message become one section that tells the agent what of them it may use now (the plugin's
// tools among the run's tools, its skills the agent may invoke), and, for a mentioned skill, the
// skill's whole instructions as a skill-invocation block. Mentions of disabled or unknown plugins,
// and of skills the agent may not use or that belong to another plugin, are left out; the choice
// adds no permission.
//
// Thread-safety: pure functions apart from the skill discovery on disk.
#pragma once

#include <string>
#include <vector>

#include "internal/domain/agent_state.h"
#include "internal/domain/plugin_installation.h"
#include "internal/llm/model.h"
#include "internal/resources/skill_entry.h"
#include "internal/resources/skill_roots.h"

namespace velmar::runtime {

// What of the run the section reads besides its state.
struct PluginMentionContext {
  const std::vector<domain::PluginInstallation>& Installations;  // of the run's frozen settings
  const std::vector<llm::ToolSpec>& Tools;                       // the tools the run may call
  const resources::SkillEnvironment& Environment;                // where skills are discovered
};

// Empty when the trigger message is not in the history, mentions nothing, or no mention is kept.
std::string renderExplicitPluginMentions(const domain::AgentState& state, const PluginMentionContext& run);

// The skill-invocation block of the skill, without arguments.
std::string renderSkillInvocation(const resources::SkillEntry& skill);

}  // namespace velmar::runtime
