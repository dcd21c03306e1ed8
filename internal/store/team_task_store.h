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

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/team_task.h"

namespace velmar::store {

// Which of a listing's tasks a reader is shown.
struct TeamTaskSelection {
  enum class Kind {
    kAll,
    // Blocked tasks, tasks in review that the chairman created, failed hand-overs.
    kCompanyAttention,
    // Tasks without an assignee, and those assigned to or shared with EmployeeID.
    kEmployeeWork,
  };
  Kind Of = Kind::kAll;
  std::string EmployeeID;
};

// A task with every plan stored on it (by employee ID), current participants or not.
struct TeamTaskWithPlans {
  domain::TeamTask Task;
  std::vector<domain::TeamTaskAgentPlan> Plans;
};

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
  // ListTeamTasks with each task's plans, in one read.
  virtual base::Result<std::vector<TeamTaskWithPlans>> ListTeamTasksWithPlans(
      const base::Context& ctx, const domain::TeamTaskFilter& filter) = 0;
  // The first `limit` tasks of ListTeamTasks(filter) that the selection shows, in its order; only
  // those are decoded.
  virtual base::Result<std::vector<domain::TeamTask>> ListSelectedTeamTasks(
      const base::Context& ctx, const domain::TeamTaskFilter& filter, const TeamTaskSelection& selection,
      size_t limit) = 0;
  // How many of the filter's tasks are in each status (statuses without a task are absent).
  virtual base::Result<std::map<std::string, int64_t, std::less<>>> CountTeamTasksByStatus(
      const base::Context& ctx, const domain::TeamTaskFilter& filter) = 0;
  // Whether the conversation has a task other than except_task_id, assigned to the employee,
  // "unclaimed" or "in_progress", whose hand-over has started: an indexed lookup, whatever the
  // size of the board.
  virtual base::Result<bool> HasHandedOutTeamTask(const base::Context& ctx, std::string_view conversation_id,
                                                  std::string_view assignee_employee_id,
                                                  std::string_view except_task_id) = 0;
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
