// The inputs of the board's operations and the results that carry more than one task.
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/time.h"
#include "internal/domain/id.h"
#include "internal/domain/team_task.h"

namespace velmar::teamtask {

// A new task. TeamID counts only for an actor with the chairman's authority; the others create in
// their own team. Without ConversationID the team's conversation is looked up.
struct TeamTaskCreateInput {
  std::string TeamID;
  domain::ID ConversationID;
  domain::ID ParentTaskID;
  std::vector<domain::ID> DependencyTaskIDs;
  std::string Title;
  std::string Detail;
  std::string AcceptanceCriteria;
  domain::TeamTaskPriority Priority;  // empty: "normal"
  domain::ID AssigneeEmployeeID;
  std::vector<domain::ID> CollaboratorEmployeeIDs;
  std::optional<base::Time> DueAt;
};

// Field changes of a task: an absent field leaves the stored value alone. A present empty
// collaborator list clears them; DueAtSet says the due time was given, so an absent DueAt clears it.
struct TeamTaskUpdateInput {
  std::optional<std::string> Title;
  std::optional<std::string> Detail;
  std::optional<std::string> AcceptanceCriteria;
  std::optional<domain::TeamTaskPriority> Priority;
  std::optional<std::vector<domain::ID>> CollaboratorEmployeeIDs;
  std::optional<base::Time> DueAt;
  bool DueAtSet = false;
};

// One step of the status machine; each action reads the fields it needs.
struct TeamTaskActionInput {
  std::string Action;  // trimmed before matching: "claim", "block", "submit", ...
  int64_t ExpectedRevision = 0;
  domain::ID AssigneeEmployeeID;                  // assign
  std::string ResultSummary;                      // submit
  std::vector<std::string> VerificationEvidence;  // submit
  std::string Blocker;                            // block
  std::string Feedback;                           // reject: the reviewer's feedback; resume: an optional note
  std::string CancelReason;                       // cancel
};

// One todo of a plan snapshot: no ID for a new todo; an empty status means "pending".
struct PlanTodoInput {
  domain::ID ID;
  std::string Content;
  domain::TeamTaskPlanTodoStatus Status;
  std::string Note;  // the reason, required for a cancelled todo
};

// A definition edit: the labels of the changed fields, in field order, and the saved task.
struct TeamTaskDefinitionUpdate {
  std::vector<std::string> Changes;
  domain::TeamTask Task;
};

// A plan snapshot saved, with the task's progress over its participants' plans.
// A listed task with its progress.
struct TeamTaskListing {
  domain::TeamTask Task;
  domain::TeamTaskProgress Progress;
};

struct TeamTaskPlanUpdate {
  domain::TeamTaskAgentPlan Plan;
  domain::TeamTaskProgress Progress;
};

// A dependency change: the saved task, the dependencies still pending (in dependency order), and
// whether the change sent work already handed out back to waiting.
struct TeamTaskDependencyUpdate {
  domain::TeamTask Task;
  std::vector<domain::TeamTask> PendingTasks;
  bool Paused = false;
};

}  // namespace velmar::teamtask
