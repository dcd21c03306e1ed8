// The agent builder: the effective configuration (AgentConfig) of an agent of a conversation, which
// every run works with. The session manager builds one for each load of an agent.
//
// A participant of the conversation is an employee: its configuration is the employee's own runtime
// configuration under the participant's ID, name and description, its toolbox widened by the
// installed plugins (roletools' role rules applied last), and its system prompt opened by the
// identity and personality blocks (identity_prompt.h). Any other agent ID names a position, taken
// unchanged from the settings through the agent manager; a blank one means the conversation team's
// leader position.
//
// Errors: "员工 <participant ID> 缺少独立运行配置" for a participant without an employee ID (or a
// builder without the employees), "读取员工 <employee ID> 的独立运行配置: <cause>" when the employee cannot
// be read (store::ErrNotFound stays detectable), "员工 <employee ID> 缺少独立运行配置" for an
// employee without a runtime configuration; for positions, the agent manager's errors. A settings
// read that fails only leaves the plugins out.
//
// Thread-safety: any number of threads may use one Builder.
#pragma once

#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/agent_config.h"
#include "internal/domain/conversation.h"

namespace velmar::store {
class EmployeeStore;
class SettingsReader;
}

namespace velmar::agentbuilder {

class Builder {
 public:
  // Either may be null; neither is owned, and both must outlive the builder.
  Builder(store::SettingsReader* settings, store::EmployeeStore* employees)
      : settings_(settings), employees_(employees) {}

  base::Result<domain::AgentConfig> Resolve(const base::Context& ctx, std::string_view agent_id,
                                            const domain::Conversation& conversation) const;

 private:
  base::Result<domain::AgentConfig> ResolveParticipant(const base::Context& ctx,
                                                       const domain::Conversation& conversation,
                                                       const domain::ConversationAgent& participant) const;

  store::SettingsReader* settings_;
  store::EmployeeStore* employees_;
};

}  // namespace velmar::agentbuilder
