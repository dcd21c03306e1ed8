// Who the calling agent is in the company and whom it may see: the shared rules of the roster and
// messaging tools (and of other subsystems' tools that act for an employee).
//
// Thread-safety: pure functions apart from currentEmployee's store read.
#pragma once

#include <optional>
#include <string_view>

#include "internal/base/context.h"
#include "internal/domain/conversation.h"
#include "internal/domain/employee.h"

namespace velmar::store {
class EmployeeStore;
}  // namespace velmar::store

namespace velmar::tools::team {

// The employee record behind the agent: the first participant of the conversation (as given, not
// reloaded) whose ID is agent_id exactly and whose trimmed employee ID is not blank, loaded by that
// ID. nullopt without a store, when there is no such participant or the load fails for any reason.
std::optional<domain::Employee> currentEmployee(const base::Context& ctx, store::EmployeeStore* employees,
                                                std::string_view agent_id,
                                                const domain::Conversation& conversation);

// Whether viewer may see candidate: candidate is active, both have IDs, and candidate is the viewer
// itself, or the viewer is the chairman or the executive assistant, or both belong to the same
// (non-blank) team conversation, or candidate is an executive assistant.
bool employeeVisibleTo(const domain::Employee& viewer, const domain::Employee& candidate);

}  // namespace velmar::tools::team
