/*
 * Turns the skills found for a workspace into the text that tells a model which of them it may
 * load. Discovery supplies the entries, a filter drops those the agent may not see, and each
 * remaining entry becomes one line until a byte budget runs out. The header is added last, so an
 * agent without a listed skill gets no header either.
 */
#include "internal/runtime/skill_listing.h"

#include "internal/base/text.h"
#include "internal/base/utf8.h"
#include "internal/resources/skill_discovery.h"
#include "internal/runtime/tool_access.h"

namespace velmar::runtime {
namespace {

std::string skillLine(const resources::SkillEntry& entry) {
  std::string line = "- " + entry.Name + ": ";
  if (entry.Description.empty()) {
    line += entry.Name;
  } else if (entry.Description.size() > kSkillDescriptionMaxBytes) {
    line += base::utf8::PrefixWithin(entry.Description, kSkillDescriptionMaxBytes);
    line += "...";
  } else {
    line += entry.Description;
  }
  if (!entry.WhenToUse.empty()) {
    line += " — ";
    line += base::utf8::PrefixWithin(entry.WhenToUse, kSkillWhenToUseMaxBytes);
  }
  return line;
}

}  // namespace

std::string skillListingFromEntries(const std::vector<resources::SkillEntry>& entries,
                                    const domain::AgentConfig& agent) {
  std::string lines;
  size_t total = 0;
  for (const resources::SkillEntry& entry : entries) {
    // Both bars come before the grant check, so neither "*" nor ForEveryAgent brings a barred
    // skill back.
    if (!entry.UserInvocable || entry.DisableModelInvocation) continue;
    if (!entry.ForEveryAgent() && !agentAllowsNamedCapability(agent.Toolbox.Skills, entry.Name)) continue;
    const std::string line = skillLine(entry);
    total += line.size();
    // Only the lines' own bytes count, not line feeds or header. With 100-byte lines the 38th
    // brings 3800 and fits; the 39th brings 3900 and ends the loop, even if a shorter entry
    // follows.
    if (total > kSkillListingBudgetBytes) break;
    if (!lines.empty()) lines += '\n';
    lines += line;
  }
  if (lines.empty()) return "";
  return std::string(kSkillListingHeader) + lines;
}

std::string skillListing(std::string_view workspace_path, const domain::AgentConfig& agent,
                         const resources::SkillEnvironment& env) {
  auto entries = resources::DiscoverSkillEntries(workspace_path, env);
  if (!entries) return "";
  return skillListingFromEntries(*entries, agent);
}

}  // namespace velmar::runtime
