// The task board of a team: its tasks and each employee's working plan for a task. Both carry a
// revision: whoever changes one raises it by one and passes the revision it read, so that of two
// editors who read the same revision only the first one's change is stored.
//
// Thread-safety: plain values; copies are independent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"
#include "internal/domain/id.h"

namespace velmar::domain {

using TeamTaskStatus = std::string;
inline constexpr std::string_view kTaskUnclaimed = "unclaimed";  // the status of a new task
inline constexpr std::string_view kTaskInProgress = "in_progress";
inline constexpr std::string_view kTaskBlocked = "blocked";
inline constexpr std::string_view kTaskReview = "review";  // submitted, awaiting acceptance
inline constexpr std::string_view kTaskCompleted = "completed";
inline constexpr std::string_view kTaskCancelled = "cancelled";
inline constexpr std::string_view kTaskArchived = "archived";

using TeamTaskPriority = std::string;
inline constexpr std::string_view kTaskPriorityUrgent = "urgent";
inline constexpr std::string_view kTaskPriorityHigh = "high";
inline constexpr std::string_view kTaskPriorityNormal = "normal";  // what an empty priority becomes
inline constexpr std::string_view kTaskPriorityLow = "low";

// Who gave the task.
using TeamTaskOrigin = std::string;
inline constexpr std::string_view kTaskOriginTeam = "team";  // the default
inline constexpr std::string_view kTaskOriginChairman = "chairman";

// The state of the last hand-over of a task to its assignee.
using TeamTaskDispatchStatus = std::string;
inline constexpr std::string_view kDispatchPending = "pending";
inline constexpr std::string_view kDispatchStarted = "started";
inline constexpr std::string_view kDispatchFailed = "failed";  // DispatchMessage holds the error

struct TeamTask {
  domain::ID ID;                              // "task" prefix
  std::string TeamID;                         // "T" and four digits: the team ID of the team conversation
  domain::ID ConversationID;                  // the team conversation that owns the task
  domain::ID ParentTaskID;                    // empty for a root task
  std::vector<domain::ID> DependencyTaskIDs;  // tasks of the same flow this one waits for
  std::string Title;
  std::string Detail;
  std::string AcceptanceCriteria;
  TeamTaskStatus Status;
  TeamTaskPriority Priority;
  domain::ID AssigneeEmployeeID;
  std::vector<domain::ID> CollaboratorEmployeeIDs;
  std::optional<base::Time> DueAt;
  std::string ResultSummary;                      // given on submission for acceptance
  std::vector<std::string> VerificationEvidence;  // given with the submission
  std::string Blocker;                            // why the task is blocked and what help is needed
  bool NeedsChairmanDecision = false;
  TeamTaskOrigin Origin;
  domain::ID CreatedByEmployeeID;
  domain::ID UpdatedByEmployeeID;
  TeamTaskDispatchStatus DispatchStatus;
  std::string DispatchMessage;
  std::optional<base::Time> LastDispatchedAt;
  std::optional<base::Time> ReviewerNotifiedAt;
  std::optional<base::Time> FlowReadyNotifiedAt;
  std::optional<base::Time> SubmittedAt;
  std::optional<base::Time> BlockedAt;
  std::optional<base::Time> CompletedAt;
  std::optional<base::Time> CancelledAt;
  std::string CancelReason;
  std::optional<base::Time> ArchivedAt;
  int64_t Revision = 0;  // 1 for a new task
  base::Time CreatedAt;
  base::Time UpdatedAt;

  bool operator==(const TeamTask&) const = default;
};

constexpr auto JsonFields(std::type_identity<TeamTask>) {
  using base::JsonField;
  using enum base::Omit;
  using T = TeamTask;
  return std::tuple{JsonField("id", &T::ID),
                    JsonField("teamId", &T::TeamID),
                    JsonField("conversationId", &T::ConversationID),
                    JsonField("parentTaskId", &T::ParentTaskID, kEmpty),
                    JsonField("dependencyTaskIds", &T::DependencyTaskIDs, kEmpty),
                    JsonField("title", &T::Title),
                    JsonField("detail", &T::Detail, kEmpty),
                    JsonField("acceptanceCriteria", &T::AcceptanceCriteria),
                    JsonField("status", &T::Status),
                    JsonField("priority", &T::Priority),
                    JsonField("assigneeEmployeeId", &T::AssigneeEmployeeID, kEmpty),
                    JsonField("collaboratorEmployeeIds", &T::CollaboratorEmployeeIDs, kEmpty),
                    JsonField("dueAt", &T::DueAt, kEmpty),
                    JsonField("resultSummary", &T::ResultSummary, kEmpty),
                    JsonField("verificationEvidence", &T::VerificationEvidence, kEmpty),
                    JsonField("blocker", &T::Blocker, kEmpty),
                    JsonField("needsChairmanDecision", &T::NeedsChairmanDecision, kEmpty),
                    JsonField("origin", &T::Origin),
                    JsonField("createdByEmployeeId", &T::CreatedByEmployeeID, kEmpty),
                    JsonField("updatedByEmployeeId", &T::UpdatedByEmployeeID, kEmpty),
                    JsonField("dispatchStatus", &T::DispatchStatus),
                    JsonField("dispatchMessage", &T::DispatchMessage, kEmpty),
                    JsonField("lastDispatchedAt", &T::LastDispatchedAt, kEmpty),
                    JsonField("reviewerNotifiedAt", &T::ReviewerNotifiedAt, kEmpty),
                    JsonField("flowReadyNotifiedAt", &T::FlowReadyNotifiedAt, kEmpty),
                    JsonField("submittedAt", &T::SubmittedAt, kEmpty),
                    JsonField("blockedAt", &T::BlockedAt, kEmpty),
                    JsonField("completedAt", &T::CompletedAt, kEmpty),
                    JsonField("cancelledAt", &T::CancelledAt, kEmpty),
                    JsonField("cancelReason", &T::CancelReason, kEmpty),
                    JsonField("archivedAt", &T::ArchivedAt, kEmpty),
                    JsonField("revision", &T::Revision),
                    JsonField("createdAt", &T::CreatedAt),
                    JsonField("updatedAt", &T::UpdatedAt)};
}

using TeamTaskPlanTodoStatus = std::string;
inline constexpr std::string_view kPlanTodoPending = "pending";
inline constexpr std::string_view kPlanTodoInProgress = "in_progress";
inline constexpr std::string_view kPlanTodoCompleted = "completed";
inline constexpr std::string_view kPlanTodoCancelled = "cancelled";

// One item of an employee's plan.
struct TeamTaskPlanTodo {
  domain::ID ID;  // "todo" prefix
  std::string Content;
  TeamTaskPlanTodoStatus Status;
  std::string Note;   // the reason when cancelled
  int64_t Order = 0;  // position in the plan, from 0
  base::Time CreatedAt;
  base::Time UpdatedAt;

  bool operator==(const TeamTaskPlanTodo&) const = default;
};

constexpr auto JsonFields(std::type_identity<TeamTaskPlanTodo>) {
  using base::JsonField;
  using enum base::Omit;
  using T = TeamTaskPlanTodo;
  return std::tuple{JsonField("id", &T::ID),
                    JsonField("content", &T::Content),
                    JsonField("status", &T::Status),
                    JsonField("note", &T::Note, kEmpty),
                    JsonField("order", &T::Order),
                    JsonField("createdAt", &T::CreatedAt),
                    JsonField("updatedAt", &T::UpdatedAt)};
}

// One employee's plan for one task; at most one per (task, employee).
struct TeamTaskAgentPlan {
  domain::ID TaskID;
  domain::ID EmployeeID;
  int64_t Revision = 0;  // 1 for a new plan
  std::vector<TeamTaskPlanTodo> Todos;
  base::Time CreatedAt;
  base::Time UpdatedAt;

  bool operator==(const TeamTaskAgentPlan&) const = default;
};

constexpr auto JsonFields(std::type_identity<TeamTaskAgentPlan>) {
  using base::JsonField;
  using enum base::Omit;
  using P = TeamTaskAgentPlan;
  return std::tuple{JsonField("taskId", &P::TaskID),       JsonField("employeeId", &P::EmployeeID),
                    JsonField("revision", &P::Revision),   JsonField("todos", &P::Todos, kNullWhenEmpty),
                    JsonField("createdAt", &P::CreatedAt), JsonField("updatedAt", &P::UpdatedAt)};
}

// A task's progress over all its plans, computed by the board and never stored: Total counts the
// todos not cancelled, Percent is Completed*100/Total rounded down (0 when Total is 0).
struct TeamTaskProgress {
  int64_t Completed = 0;
  int64_t Total = 0;
  int64_t Percent = 0;

  bool operator==(const TeamTaskProgress&) const = default;
};

constexpr auto JsonFields(std::type_identity<TeamTaskProgress>) {
  using base::JsonField;
  using P = TeamTaskProgress;
  return std::tuple{JsonField("completed", &P::Completed), JsonField("total", &P::Total),
                    JsonField("percent", &P::Percent)};
}

// Which tasks a listing returns: each empty text ignored; archived and cancelled tasks only with
// IncludeArchived. Not serialised.
struct TeamTaskFilter {
  std::string TeamID;
  domain::ID ConversationID;
  TeamTaskStatus Status;
  domain::ID AssigneeEmployeeID;
  bool IncludeArchived = false;
};

// One revision-checked overwrite of a batch: the new content, stored only while the stored
// revision is still ExpectedRevision. Not serialised.
struct TeamTaskUpdate {
  TeamTask Task;
  int64_t ExpectedRevision = 0;
};

}  // namespace velmar::domain
