// The record of one tool call: everything a tool may read about the call, the run and the
// conversation it serves, and the run engine's hooks it may call.
//
// The run engine fills one Execution per call and hands it to Tool::Execute; the tool reads it and
// keeps nothing of it after Execute returns. Any field may be empty (an internal agent's record
// holds only the call, an agent ID, a workspace path and full access): a tool that needs an empty
// field answers with an error rather than guessing.
//
// Thread-safety: a plain value. The hooks may be called from any thread while the run lasts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/json.h"
#include "internal/base/result.h"
#include "internal/domain/agent_config.h"
#include "internal/domain/conversation.h"
#include "internal/domain/id.h"
#include "internal/domain/message.h"
#include "internal/domain/permission_record.h"
#include "internal/domain/settings.h"
#include "internal/domain/team_task.h"
#include "internal/resources/skill_entry.h"

namespace velmar::store {
class Store;
}  // namespace velmar::store

namespace velmar::teamtask {
// Why a board task is handed to its assignee; defined by the task board, which builds on the tools.
struct DispatchRequest;
}  // namespace velmar::teamtask

namespace velmar::toolapi {

// A run's permission mode: "default" runs sandboxed and asks the user; every other value, the
// empty one included, is full access.
inline constexpr std::string_view kToolPermissionDefault = "default";
inline constexpr std::string_view kToolPermissionFullAccess = "full_access";

struct Execution {
  domain::ToolCall Call;                    // the model's call: ID, name, decoded arguments
  domain::Conversation Conversation;        // a copy of the run's conversation
  domain::AgentConfig AgentConfig;          // the calling agent's effective configuration
  std::string WorkspacePath;                // first sandbox root; base of relative paths
  std::vector<std::string> WorkspaceRoots;  // further project folders the conversation allows
  // The skills this run may use; absent when the engine gave none (the tool then discovers them).
  std::optional<std::vector<resources::SkillEntry>> SkillEntries;
  std::vector<std::string> ExplicitSkillNames;  // skills the user named in the run's message
  std::string ToolPermissionMode;               // "default" or "full_access"
  // Resources the call may use without asking: the run's grants, plus, when a call is repeated
  // after an approval, the resources just approved.
  std::vector<domain::PermissionResource> PermissionGrants;
  domain::ID RunID;
  domain::ProxySettings Proxy;    // for outbound requests
  store::Store* Store = nullptr;  // not owned; outlives every run

  // Publishes an event of the run as the run engine does (event log first, then the bus).
  std::function<base::Status(const base::Context& ctx, std::string_view type, std::string_view run_id,
                             const base::AnyJson& payload)>
      PublishEvent;
  // Drops the run engine's cached session of a conversation, so its next run reloads it.
  std::function<void(std::string_view conversation_id)> DeleteSession;
  // Cancels the tracked runs of a conversation that has just been deleted; run_ids are its runs that
  // had not ended when they were read, before the delete removed them. Bound by the API server,
  // which keeps the table of running work; absent, nothing is cancelled.
  std::function<void(std::string_view conversation_id, const std::vector<domain::ID>& run_ids)>
      CancelConversationRuns;

  // The task board's hooks; each may be absent.
  std::function<void(const base::Context& ctx, const domain::TeamTask& task)> TeamTaskChanged;
  std::function<base::Result<domain::TeamTask>(const base::Context& ctx, const domain::TeamTask& task,
                                               const teamtask::DispatchRequest& request)>
      DispatchTeamTask;
  std::function<base::Status(const base::Context& ctx, const domain::TeamTask& task,
                             std::string_view employee_id, std::string_view text)>
      NotifyTeamTaskAssignee;

  // False only when ToolPermissionMode, trimmed, is exactly "default".
  bool FullAccessEnabled() const;
};

}  // namespace velmar::toolapi
