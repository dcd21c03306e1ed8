// The skill listing of a run's system prompt: the skills the agent may invoke, one line each, under
// a header that tells the model how to load them.
//
// Thread-safety: pure functions (skillListing reads the disk).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/agent_config.h"
#include "internal/resources/skill_entry.h"
#include "internal/resources/skill_roots.h"

namespace velmar::runtime {

inline constexpr size_t kSkillDescriptionMaxBytes = 250;
inline constexpr size_t kSkillWhenToUseMaxBytes = 100;
inline constexpr size_t kSkillListingBudgetBytes = 3840;
inline constexpr std::string_view kSkillListingHeader =
    "The following skills are enabled for this Agent. When a user uses /<skill-name> or when you judge a skill "
    "is relevant, use the invoke_skill tool to load and apply it.\n\n";

// The entries that are user-invocable, not barred from the model, and granted by the agent's
// toolbox Skills ("*" or the name) or offered to every agent (ForEveryAgent), in the given order,
// each as "- NAME: DESCRIPTION" (the name when the description is empty; past 250 bytes cut and
// "..." added) and " — WHEN" when it has a when-to-use text (past 100 bytes cut). Cuts never split
// a UTF-8 character. Lines are kept while their byte lengths add up to at most 3840; the first line
// past that ends the listing. The header, then the lines joined by line feeds; empty when no line
// is kept.
std::string skillListingFromEntries(const std::vector<resources::SkillEntry>& entries,
                                    const domain::AgentConfig& agent);

// The listing of the skills discovered for the workspace; empty when discovery fails.
std::string skillListing(std::string_view workspace_path, const domain::AgentConfig& agent,
                         const resources::SkillEnvironment& env);

}  // namespace velmar::runtime
