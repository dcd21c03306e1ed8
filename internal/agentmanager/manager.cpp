/*
 * Looks positions up in the settings, which are read anew on each call. Resolve only chooses which
 * ID to look for; FindEnabled does the search.
 */
#include "internal/agentmanager/manager.h"

#include "internal/base/text.h"
#include "internal/store/errors.h"
#include "internal/store/settings_store.h"

namespace velmar::agentmanager {

base::Result<domain::AgentConfig> Manager::Resolve(const base::Context& ctx, std::string_view agent_id,
                                                   std::string_view fallback_agent_id) const {
  std::string_view id = base::TrimSpace(agent_id);
  // The fallback needs no trimming here, since FindEnabled trims whatever it gets.
  return FindEnabled(ctx, id.empty() ? fallback_agent_id : id);
}

base::Result<domain::AgentConfig> Manager::FindEnabled(const base::Context& ctx, std::string_view agent_id) const {
  if (settings_ == nullptr) return base::Fail("missing store");
  VELMAR_ASSIGN_OR_RETURN(domain::Settings settings, settings_->GetSettings(ctx));
  const std::string_view id = base::TrimSpace(agent_id);
  for (domain::AgentConfig& position : settings.Agents.Items) {
    // Settings is this call's own copy, so the match can be moved out. The first enabled match
    // wins.
    if (position.ID == id && position.Enabled) return std::move(position);
  }
  return base::Fail(store::ErrNotFound);
}

}  // namespace velmar::agentmanager
