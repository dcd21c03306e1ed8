// The built-in position a draft proposes when no template is named: an ordinary team member with
// the team's messaging, the company's lists and reminders.
// Thread-safety: a pure function.
#pragma once

#include "internal/domain/agent_config.h"

namespace velmar::api::employees {

domain::AgentConfig customDraftPosition();

}  // namespace velmar::api::employees
