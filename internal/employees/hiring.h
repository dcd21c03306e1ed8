// Hiring one new employee into an existing team: a new participant of the team conversation and its
// employee record, used by the team leader's recruiting tool and the employee creation endpoint.
//
// Thread-safety: any thread may call HireEmployee. It holds the organisation lock
// (organisation_lock.h) from reading the employee numbers to storing the record, so hires and team
// creations anywhere in the company never give one number twice; the roster change runs in the
// store's update transaction, so two hires into one team see each other's participants.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/agent_config.h"
#include "internal/domain/conversation.h"
#include "internal/domain/employee.h"

namespace velmar::store {
class ConversationStore;
class EmployeeStore;
}  // namespace velmar::store

namespace velmar::employees {

struct HireInput {
  // The runtime configuration the employee works with; its ID (trimmed, not blank) becomes the
  // participant's type.
  domain::AgentConfig Config;
  // The position hired from; blank for a custom employee (its record then has a blank AgentType).
  std::string SourceTemplateID;
  // Overrides of the drawn participant; a blank value gives none.
  std::string Name;
  std::string Title;
  std::string Description;
  std::string Personality;
  std::string Gender;  // used only when exactly "male" or "female" after trimming
  std::string Appearance;
  // A check of the conversation as read inside the roster update (team maximums, the recruiter's
  // rights); its error refuses the hire unchanged. It runs inside the store's update transaction, so it
  // must not call the store. May be empty.
  std::function<base::Status(const domain::Conversation&)> Validate;
};

struct Hire {
  domain::ConversationAgent Participant;  // with its name, employee number and role
  domain::Employee Employee;              // as stored
  domain::Conversation Conversation;      // read back after the change
};

// Hires into the conversation at the clock's time:
// - refusals, each leaving everything unchanged: "缺少员工存储" without either view,
//   "员工运行配置 ID 不能为空", "董事长办公室不能添加普通员工" for the company conversation, Validate's
//   error, "团队中已存在员工：<name>" when a member's trimmed name equals the trimmed Name ignoring letter
//   case, "员工工号已用尽" (or the chairman's numbering error), store::ErrNotFound for a missing
//   conversation;
// - the participant comes from NewParticipant with the overrides; the first hire into an empty
//   roster leads it (and sets the team's leader type); a SourceTemplateID that the team's staff
//   entries lack is appended as an entry without counts;
// - the record gets the smallest number that no stored record and no roster member bears.
// The roster change is committed before the record is stored; when storing the record fails, the
// participant (and the leader type and staff entry it brought) is taken out again, and the store's
// error is returned, joined with the undoing's error if that failed too.
base::Result<Hire> HireEmployee(const base::Context& ctx, store::ConversationStore* conversations,
                                store::EmployeeStore* employees, std::string_view conversation_id,
                                HireInput input, const base::Clock& clock);
// The same over one store value that serves both views (the whole store).
template <class Store>
base::Result<Hire> HireEmployee(const base::Context& ctx, Store* store, std::string_view conversation_id,
                                HireInput input, const base::Clock& clock) {
  return HireEmployee(ctx, store, store, conversation_id, std::move(input), clock);
}

// Whether a staff entry's trimmed type equals the trimmed type exactly.
bool teamHasAgentType(const std::vector<domain::TeamAgentConfig>& agent_types, std::string_view type);

}  // namespace velmar::employees
