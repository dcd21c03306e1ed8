// The agent manager: finds a position (an AgentConfig of the settings' Agents.Items) by its ID.
//
// The agent builder uses it for agents that are not participants of their conversation; the
// organisation services and the messaging gateway use it to look up the positions they staff from.
// It holds the settings only and is built as a plain value wherever it is needed.
//
// Errors: "missing store" without the settings; the settings' read error; store::ErrNotFound (as it
// is) when no enabled position has the ID.
//
// Thread-safety: any number of threads may use one Manager; the store serialises its own calls.
#pragma once

#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/agent_config.h"

namespace velmar::store {
class SettingsReader;
}

namespace velmar::agentmanager {

class Manager {
 public:
  // settings may be null; it is not owned and must outlive the manager.
  explicit Manager(store::SettingsReader* settings) : settings_(settings) {}

  // The enabled position whose ID equals the trimmed agent ID, or, only when the agent ID is blank,
  // the trimmed fallback ID. IDs compare exactly; a disabled entry is passed over.
  base::Result<domain::AgentConfig> Resolve(const base::Context& ctx, std::string_view agent_id,
                                            std::string_view fallback_agent_id) const;

  // The enabled position whose ID equals the trimmed agent ID.
  base::Result<domain::AgentConfig> FindEnabled(const base::Context& ctx, std::string_view agent_id) const;

 private:
  store::SettingsReader* settings_;
};

}  // namespace velmar::agentmanager
