// The record of one tool call: what belongs to that call alone, the call itself, the conversation
// and agent it serves, its run, permission mode and grants, the workspace, the run's skills and
// proxy (the call's context comes beside it, as Execute's ctx). The services a tool works with (the
// store's views, the message gateway, the run engine's session cache) are not here: a tool takes
// them when it is constructed.
//
// The run engine fills one Execution per call and hands it to Tool::Execute; the tool reads it and
// keeps nothing of it after Execute returns. Any field may be empty (an internal agent's record
// holds only the call, an agent ID, a workspace path and full access): a tool that needs an empty
// field answers with an error rather than guessing.
//
// Thread-safety: a plain value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/agent_config.h"
#include "internal/domain/conversation.h"
#include "internal/domain/id.h"
#include "internal/domain/message.h"
#include "internal/domain/permission_record.h"
#include "internal/domain/settings.h"
#include "internal/domain/turn.h"
#include "internal/resources/skill_entry.h"
#include "internal/toolapi/permission_mode.h"

namespace velmar::toolapi {

struct Execution {
  domain::ToolCall Call;                    // the model's call: ID, name, decoded arguments
  domain::Conversation Conversation;        // a copy of the run's conversation
  domain::AgentConfig AgentConfig;          // the calling agent's effective configuration
  std::string WorkspacePath;                // first sandbox root; base of relative paths
  std::vector<std::string> WorkspaceRoots;  // further project folders the conversation allows
  // The skills this run may use; absent when the engine gave none (the tool then discovers them).
  std::optional<std::vector<resources::SkillEntry>> SkillEntries;
  std::vector<std::string> ExplicitSkillNames;  // skills the user named in the run's message
  std::string ToolPermissionMode;               // "default" or "full_access" (permission_mode.h)
  // Resources the call may use without asking: the run's grants, plus, when a call is repeated
  // after an approval, the resources just approved.
  std::vector<domain::PermissionResource> PermissionGrants;
  domain::ID RunID;
  // Where the run's turn came from (its kind "human", "external", ... of domain/turn.h); empty
  // when the run has no stored turn.
  domain::ConversationTurnSource TurnSource;
  domain::ProxySettings Proxy;  // the run's proxy settings, for outbound requests

  // Whether ToolPermissionMode is full access (IsFullAccess).
  bool FullAccessEnabled() const;
};

}  // namespace velmar::toolapi
