// The store view of team tasks and agent plans (team_tasks.cpp).
//
// Revisions: the store never raises one. A caller writes the record with its revision already
// raised and passes the revision it read; the row is overwritten only while its stored revision
// equals that one, else ErrConflict (ErrNotFound when the row is gone) and nothing is stored.
//
// The conventions of every store view hold (store.h): the context first, ErrNotFound (errors.h) for a
// missing record, one transaction for a write of several statements.
// Thread-safety: every operation may be called from any thread at any time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/team_task.h"

namespace velmar::store {

class TeamTaskStore {
 public:
  virtual ~TeamTaskStore() = default;

  // Inserts the task as given (nothing defaulted); an existing ID fails with the database's
  // uniqueness error.
  virtual base::Status CreateTeamTask(const base::Context& ctx, const domain::TeamTask& task) = 0;
  // ErrNotFound when there is no such task.
  virtual base::Result<domain::TeamTask> GetTeamTask(const base::Context& ctx, std::string_view id) = 0;
  // The tasks the filter selects (archived and cancelled ones only with IncludeArchived): "blocked"
  // first, then by priority ("urgent", "high", "normal", then every other value together), then the
  // latest change first, then by ID.
  virtual base::Result<std::vector<domain::TeamTask>> ListTeamTasks(const base::Context& ctx,
                                                                    const domain::TeamTaskFilter& filter) = 0;
  // Revision-checked overwrite of one task.
  virtual base::Status UpdateTeamTask(const base::Context& ctx, const domain::TeamTask& task,
                                      int64_t expected_revision) = 0;
  // Revision-checked overwrite of several tasks in one transaction: the first stale or missing task
  // fails the batch and none of the list is stored. An empty list succeeds.
  virtual base::Status UpdateTeamTasks(const base::Context& ctx,
                                       std::span<const domain::TeamTaskUpdate> updates) = 0;
  // Deletes the conversation's tasks and their plans in one transaction; a conversation without
  // tasks succeeds.
  virtual base::Status DeleteTeamTasksByConversation(const base::Context& ctx,
                                                     std::string_view conversation_id) = 0;
  // ErrNotFound when the employee has no plan for the task.
  virtual base::Result<domain::TeamTaskAgentPlan> GetTeamTaskAgentPlan(const base::Context& ctx,
                                                                       std::string_view task_id,
                                                                       std::string_view employee_id) = 0;
  // The task's plans by employee ID (text order).
  virtual base::Result<std::vector<domain::TeamTaskAgentPlan>> ListTeamTaskAgentPlans(
      const base::Context& ctx, std::string_view task_id) = 0;
  // Expected revision 0 inserts a new plan (ErrConflict when the employee already has one for the
  // task); any other value is a revision-checked overwrite.
  virtual base::Status SaveTeamTaskAgentPlan(const base::Context& ctx, const domain::TeamTaskAgentPlan& plan,
                                             int64_t expected_revision) = 0;

 protected:
  TeamTaskStore() = default;
  TeamTaskStore(const TeamTaskStore&) = default;
  TeamTaskStore& operator=(const TeamTaskStore&) = default;
};

}  // namespace velmar::store
