/*
 * Routes a changed task to whoever has to act next. The entry points lead into dispatchToAssignee,
 * notifyReviewer or advanceFlow, and advanceFlow leads back to dispatchToAssignee for tasks that
 * were waiting. A hand-over or notice that leaves a mark is sent first and marked second, against
 * the revision that was read, and the marked task then goes to TeamTaskChanged. TeamTaskChanged
 * writes nothing to the board itself, so publishing a mark through it starts no loop. Concurrent
 * callers are kept apart by the revisions in the store and by the keys of the keyed notices.
 */
#include "internal/teamtask/dispatch/dispatcher.h"

#include <algorithm>
#include <array>
#include <vector>

#include "internal/base/text.h"
#include "internal/domain/employee_enums.h"
#include "internal/store/employee_store.h"
#include "internal/store/team_task_store.h"
#include "internal/teamtask/dispatch/board_notices.h"
#include "internal/teamtask/errors.h"

namespace velmar::teamtask::dispatch {

// Written to the task as a failed dispatch, whereas ErrNoTeamLeader is only returned and leaves
// the task as it was.
const base::Error ErrNoDispatchTarget =
    base::Error::Sentinel("主责团队没有可用的负责人或指定 Agent", base::ErrorKind::kFailedPrecondition);
const base::Error ErrNoTeamLeader =
    base::Error::Sentinel("主责团队没有可用的负责人", base::ErrorKind::kFailedPrecondition);

namespace {

const base::Error kErrNoMessenger =
    base::Error::New("missing conversation gateway", base::ErrorKind::kFailedPrecondition);

// The actions of the board's endpoints after which the task is dispatched.
constexpr std::array<std::string_view, 7> kDispatchingActions = {
    kReasonCreate, kReasonAssign, kReasonResume, kReasonRetryDispatch,
    kReasonReject, kReasonSubmit, kReasonAccept};

// The system as the dispatch acts: the chairman's authority, no team and no employee.
TeamTaskActor systemActor() { return {.IsChairman = true, .IsLeader = true}; }

// An agent is addressed by conversation and participant together, so one without the other is not
// enough; a participant ID of blanks counts as missing.
bool reachable(const domain::Employee& e) {
  return !e.ConversationID.empty() && !base::TrimSpace(e.ParticipantID).empty();
}

bool isActiveIn(const domain::Employee& e, std::string_view team_id) {
  return e.Status == domain::kEmployeeStatusActive && e.TeamID == team_id;
}

// Whether the actor made the change meant for this employee.
bool actorIs(std::string_view actor_employee_id, std::string_view employee_id) {
  // An empty actor matches nobody, not even an empty employee ID, so the start-up pass and
  // unlocked tasks, which name no actor, still send their messages.
  return !actor_employee_id.empty() && actor_employee_id == employee_id;
}

// These two errors mean "not yet" rather than "failed": the task is not marked, keeps its dispatch
// status and can be picked up by a later pass.
bool waits(const base::Status& status) {
  return !status &&
         (base::Is(status.error(), ErrDependenciesPending) || base::Is(status.error(), ErrAssigneeBusy));
}

}  // namespace

Dispatcher::Dispatcher(DispatcherDeps deps) : deps_(std::move(deps)) {
  if (deps_.Clock == nullptr) deps_.Clock = &base::SystemClock();
}

// Built anew for each operation from the shared views, which keeps the dispatcher free of state.
// The clock can be dereferenced because the constructor has replaced a null one.
Service Dispatcher::board() const {
  return Service(deps_.Tasks, deps_.Conversations, deps_.Employees, *deps_.Clock);
}

// ---- Publication ----

void Dispatcher::TeamTaskChanged(const base::Context& ctx, const domain::TeamTask& task) {
  if (deps_.Events) deps_.Events->Publish(task);
  // The write has already happened, so a caller that gives up now must not take the notices with
  // it.
  const base::Context detached = base::WithoutCancel(ctx);
  if (task.Status == domain::kTaskBlocked) {
    notifyLeaderOfBlock(detached, task);
    wakeAssistantForBlock(detached, task);
  }
  // Tested apart from the block above: a task that is both blocked and marked failed produces both
  // kinds of notice.
  if (task.DispatchStatus == domain::kDispatchFailed) notifyLeaderOfDispatchFailure(detached, task);
}

domain::TeamTask Dispatcher::AfterTeamTaskMutation(const base::Context& ctx, std::string_view action,
                                                   std::string_view actor_employee_id,
                                                   const domain::TeamTask& task) {
  // Publishes the endpoint's own write before the dispatch adds writes of its own, so listeners
  // get the changes in the order they were made.
  TeamTaskChanged(ctx, task);
  if (std::find(kDispatchingActions.begin(), kDispatchingActions.end(), action) ==
      kDispatchingActions.end()) {
    return task;
  }
  DispatchOutcome outcome = DispatchTeamTask(
      ctx, task, {.Reason = std::string(action), .ActorEmployeeID = std::string(actor_employee_id)});
  // notifyReviewer returns an outcome without a task when its mark fails; the task the caller
  // passed in then stands in for it.
  return outcome.Task.ID.empty() ? task : std::move(outcome.Task);
}

// ---- Dispatch ----

DispatchOutcome Dispatcher::DispatchTeamTask(const base::Context& ctx, const domain::TeamTask& task,
                                             const DispatchRequest& request) {
  // A task already in progress takes the same road as an unclaimed one, so dispatching it again
  // sends its assignee a new message.
  if (task.Status == domain::kTaskUnclaimed || task.Status == domain::kTaskInProgress) {
    return dispatchToAssignee(ctx, task, request);
  }
  if (task.Status == domain::kTaskReview) return notifyReviewer(ctx, task, request.ActorEmployeeID);
  if (task.Status == domain::kTaskCompleted) return {.Task = task, .Status = advanceFlow(ctx, task)};
  return {.Task = task};
}

// The task is taken by value because assigning the leader replaces it midway. Waiting on
// dependencies, a busy assignee and a failed read of either leave the task unmarked; a failed
// employee listing, a failed assignment, a missing target or a failed delivery is recorded on it
// through markDispatchFailed.
DispatchOutcome Dispatcher::dispatchToAssignee(const base::Context& ctx, domain::TeamTask task,
                                               const DispatchRequest& request) {
  Service service = board();
  auto pending = service.PendingDependencies(ctx, task);
  if (!pending) return {.Task = task, .Status = base::Fail(pending.error())};
  if (!pending->empty()) return {.Task = task, .Status = base::Fail(ErrDependenciesPending)};

  auto employees = deps_.Employees->ListEmployees(ctx);
  if (!employees) return markDispatchFailed(ctx, employees.error(), task);
  std::optional<domain::Employee> assignee;
  std::optional<domain::Employee> fallback_leader;  // the one created last
  for (const domain::Employee& e : *employees) {
    if (!isActiveIn(e, task.TeamID)) continue;
    // An assignee who is inactive or has moved to another team is not found here, which opens the
    // way to the leader just as an empty assignee does.
    if (!task.AssigneeEmployeeID.empty() && e.ID == task.AssigneeEmployeeID && !assignee) assignee = e;
    if (e.Role == domain::kEmployeeRoleTeamLeader) fallback_leader = e;
  }

  if (!assignee && fallback_leader) {
    auto assigned = service.Action(ctx, systemActor(), task.ID,
                                   {.Action = std::string(kReasonAssign),
                                    .ExpectedRevision = task.Revision,
                                    .AssigneeEmployeeID = fallback_leader->ID});
    if (!assigned) return markDispatchFailed(ctx, assigned.error(), task);
    // The later mark must use the revision this write returned: if the assignment took the task
    // from 5 to 6, marking against 5 would be refused as a conflict.
    task = std::move(*assigned);
    TeamTaskChanged(ctx, task);
    assignee = fallback_leader;
  }
  // The leader steps in only where no assignee was found. An assignee who is active but
  // unreachable is not replaced; the dispatch fails instead.
  if (!assignee || !reachable(*assignee)) return markDispatchFailed(ctx, ErrNoDispatchTarget, task);

  // Asked after the assignment, so that a leader who has just been given the task is checked too.
  // If he is busy, he keeps the task and it waits.
  auto busy = assigneeHasActiveTask(ctx, task);
  if (!busy) return {.Task = task, .Status = base::Fail(busy.error())};
  if (*busy) return {.Task = task, .Status = base::Fail(ErrAssigneeBusy)};

  // Someone who caused the dispatch of his own task gets no message, yet the task is still marked
  // as dispatched below.
  if (!actorIs(request.ActorEmployeeID, assignee->ID)) {
    // Sent before the mark, so that a task marked as dispatched to somebody else is one whose
    // message the gateway accepted. This message has no key: dispatching again after a failed mark
    // sends another.
    if (base::Status sent = deliver(ctx, *assignee, dispatchMessageText(task)); !sent) {
      return markDispatchFailed(ctx, sent.error(), task);
    }
  }
  auto marked = service.MarkDispatchResult(ctx, task.ID, task.Revision, true, "");
  if (!marked) return {.Task = task, .Status = base::Fail(marked.error())};
  TeamTaskChanged(ctx, *marked);
  return {.Task = std::move(*marked)};
}

base::Result<bool> Dispatcher::assigneeHasActiveTask(const base::Context& ctx, const domain::TeamTask& task) {
  if (task.AssigneeEmployeeID.empty()) return false;
  // An index lookup: the start-up pass asks this for every waiting task, and reading all of the
  // assignee's tasks each time would make the pass quadratic in the board.
  return deps_.Tasks->HasHandedOutTeamTask(ctx, task.ConversationID, task.AssigneeEmployeeID, task.ID);
}

DispatchOutcome Dispatcher::markDispatchFailed(const base::Context& ctx, const base::Error& err,
                                               const domain::TeamTask& task) {
  // The trimmed error text becomes the failure reason stored with the task, and publishing the
  // marked task is what sends the leader his notice. The caller gets the original error either
  // way; an error of the mark itself is dropped.
  auto marked = board().MarkDispatchResult(ctx, task.ID, task.Revision, false, base::TrimSpace(err.Text()));
  if (!marked) return {.Task = task, .Status = base::Fail(err)};
  TeamTaskChanged(ctx, *marked);
  return {.Task = std::move(*marked), .Status = base::Fail(err)};
}

// ---- Review and flows ----

DispatchOutcome Dispatcher::notifyReviewer(const base::Context& ctx, const domain::TeamTask& task,
                                           std::string_view actor_employee_id) {
  // Tasks that came from the chairman are not announced to the leader, and a review already marked
  // as announced is not announced again.
  if (task.Origin == domain::kTaskOriginChairman || task.ReviewerNotifiedAt) return {.Task = task};
  std::optional<domain::Employee> leader =
      activeTeamEmployee(ctx, task.TeamID, "", domain::kEmployeeRoleTeamLeader);
  // No mark is set here, so a team's task stays open for the start-up pass to announce once a
  // leader can be reached.
  if (!leader || !reachable(*leader)) return {.Task = task, .Status = base::Fail(ErrNoTeamLeader)};
  if (!actorIs(actor_employee_id, leader->ID)) {
    // If the mark fails after this delivery, a repeat at the same revision uses the same key and
    // delivers nothing.
    if (base::Status sent = deliverKeyed(ctx, *leader, reviewNoticeKey(task), reviewNoticeText(task));
        !sent) {
      return {.Task = task, .Status = sent};
    }
  }
  Service service = board();
  auto marked = service.MarkReviewerNotified(ctx, task.ID, task.Revision);
  if (!marked) {
    // Two callers may both read revision 7; the first marks, the second meets the conflict and
    // finds the mark in the fresh copy, which counts as success. If some other write caused the
    // conflict, the mark is absent and the error is returned.
    if (base::Is(marked.error(), ErrTaskRevisionConflict)) {
      // Another caller may have marked it first.
      auto fresh = deps_.Tasks->GetTeamTask(ctx, task.ID);
      if (fresh && fresh->ReviewerNotifiedAt) return {.Task = std::move(*fresh)};
    }
    return {.Status = base::Fail(marked.error())};
  }
  TeamTaskChanged(ctx, *marked);
  return {.Task = std::move(*marked)};
}

// The list covers the whole conversation, not only the tasks that depend on the completed one,
// since finishing a task can also free an assignee that others were waiting for. Archived tasks
// are included because the check for a finished flow counts them as done.
base::Status Dispatcher::advanceFlow(const base::Context& ctx, const domain::TeamTask& completed) {
  VELMAR_ASSIGN_OR_RETURN(
      std::vector<domain::TeamTask> flow,
      deps_.Tasks->ListTeamTasks(ctx, {.ConversationID = completed.ConversationID, .IncludeArchived = true}));
  Service service = board();
  for (const domain::TeamTask& waiting : flow) {
    if (waiting.Status != domain::kTaskUnclaimed || waiting.DispatchStatus != domain::kDispatchPending)
      continue;
    auto pending = service.PendingDependencies(ctx, waiting);
    // A failed dependency lookup passes over this task alone and leaves it pending.
    if (!pending || !pending->empty()) continue;
    const DispatchOutcome outcome =
        dispatchToAssignee(ctx, waiting, {.Reason = std::string(kReasonDependencyUnlocked)});
    // A task that still has to wait does not hold up the ones after it. Any other error ends the
    // loop, and then the parent's assignee is not told either.
    if (!outcome.Status && !waits(outcome.Status)) return outcome.Status;
  }
  if (completed.ParentTaskID.empty()) return base::Ok();
  // Siblings that are completed, cancelled and archived make the flow finished; one still in
  // review does not. Tasks of other parents are ignored.
  const bool flow_finished = std::all_of(flow.begin(), flow.end(), [&](const domain::TeamTask& t) {
    return t.ParentTaskID != completed.ParentTaskID || t.Status == domain::kTaskCancelled ||
           t.Status == domain::kTaskCompleted || t.Status == domain::kTaskArchived;
  });
  if (!flow_finished) return base::Ok();
  return notifyFlowReady(ctx, completed.ParentTaskID);
}

base::Status Dispatcher::notifyFlowReady(const base::Context& ctx, std::string_view parent_id) {
  VELMAR_ASSIGN_OR_RETURN(domain::TeamTask parent, deps_.Tasks->GetTeamTask(ctx, parent_id));
  // Only a parent being worked on can be summed up, and its mark keeps later completions from
  // announcing the flow again.
  if (parent.Status != domain::kTaskInProgress || parent.FlowReadyNotifiedAt) return base::Ok();
  // A parent without an assignee has nobody to tell (the lookup would otherwise take any member).
  if (parent.AssigneeEmployeeID.empty()) return base::Ok();
  std::optional<domain::Employee> assignee =
      activeTeamEmployee(ctx, parent.TeamID, parent.AssigneeEmployeeID, "");
  // Counts as success but sets no mark, so a later completion or the next start-up pass tries
  // again.
  if (!assignee || !reachable(*assignee)) return base::Ok();
  VELMAR_TRY(deliverKeyed(ctx, *assignee, flowReadyNoticeKey(parent), flowReadyNoticeText(parent)));
  auto marked = board().MarkFlowReadyNotified(ctx, parent.ID, parent.Revision);
  if (!marked) {
    // As with the review mark, a conflict is harmless if the fresh copy shows that another caller
    // has set this mark.
    if (base::Is(marked.error(), ErrTaskRevisionConflict)) {
      auto fresh = deps_.Tasks->GetTeamTask(ctx, parent.ID);
      if (fresh && fresh->FlowReadyNotifiedAt) return base::Ok();
    }
    return base::Fail(marked.error());
  }
  TeamTaskChanged(ctx, *marked);
  return base::Ok();
}

// ---- Notices ----

std::optional<domain::Employee> Dispatcher::activeTeamEmployee(const base::Context& ctx,
                                                               std::string_view team_id,
                                                               std::string_view employee_id,
                                                               std::string_view role) {
  auto employees = deps_.Employees->ListEmployees(ctx);
  // A failed listing looks the same as nobody found, so callers report or skip it as a missing
  // employee.
  if (!employees) return std::nullopt;
  for (const domain::Employee& e : *employees) {
    if (!isActiveIn(e, team_id)) continue;
    // An empty ID or role places no condition, so callers pass at least one of them to avoid
    // getting an arbitrary member.
    if (!employee_id.empty() && e.ID != employee_id) continue;
    if (!role.empty() && e.Role != role) continue;
    return e;
  }
  return std::nullopt;
}

base::Status Dispatcher::notifyLeader(const base::Context& ctx, const std::string& key,
                                      const std::string& text, const domain::TeamTask& task) {
  std::optional<domain::Employee> leader =
      activeTeamEmployee(ctx, task.TeamID, "", domain::kEmployeeRoleTeamLeader);
  if (!leader || !reachable(*leader)) return base::Fail(ErrNoTeamLeader);
  if (base::Status sent = deliverKeyed(ctx, *leader, key, text); !sent) {
    return base::Fail(base::Error::Wrap("通知团队负责人失败", sent.error()));
  }
  return base::Ok();
}

void Dispatcher::notifyLeaderOfBlock(const base::Context& ctx, const domain::TeamTask& task) {
  // Checked here as well because the start-up pass calls this directly, and the key needs the time
  // the block began.
  if (task.Status != domain::kTaskBlocked || !task.BlockedAt) return;
  std::optional<domain::Employee> leader =
      activeTeamEmployee(ctx, task.TeamID, "", domain::kEmployeeRoleTeamLeader);
  if (!leader || leader->ID == task.UpdatedByEmployeeID) return;  // the leader blocked it himself
  (void)notifyLeader(ctx, blockedNoticeKey(task), blockedNoticeText(task), task);
}

void Dispatcher::notifyLeaderOfDispatchFailure(const base::Context& ctx, const domain::TeamTask& task) {
  // A further failed attempt at a new time gets a new key and reaches the leader; repeating the
  // notice for the same attempt does not.
  if (task.DispatchStatus != domain::kDispatchFailed || !task.LastDispatchedAt) return;
  (void)notifyLeader(ctx, dispatchFailedNoticeKey(task), dispatchFailedNoticeText(task), task);
}

void Dispatcher::wakeAssistantForBlock(const base::Context& ctx, const domain::TeamTask& task) {
  auto employees = deps_.Employees->ListEmployees(ctx);
  if (!employees) return;
  for (const domain::Employee& e : *employees) {
    // The team is not compared: the assistant serves the whole company. Those who cannot be
    // reached are passed over in favour of the next.
    if (e.Status != domain::kEmployeeStatusActive || e.Role != domain::kEmployeeRoleExecutiveAssistant ||
        !reachable(e)) {
      continue;
    }
    // The search ends at the first reachable assistant even if he made the write himself, so no
    // second one is woken in his place.
    if (e.ID != task.UpdatedByEmployeeID) (void)deliver(ctx, e, companyBlockedMessageText(task));
    return;
  }
}

base::Status Dispatcher::NotifyTeamTaskAssignee(const base::Context& ctx, const domain::TeamTask& task,
                                                std::string_view actor_employee_id, std::string_view text) {
  if (task.AssigneeEmployeeID.empty() || actorIs(actor_employee_id, task.AssigneeEmployeeID))
    return base::Ok();
  std::optional<domain::Employee> assignee =
      activeTeamEmployee(ctx, task.TeamID, task.AssigneeEmployeeID, "");
  // The change itself is already stored, so both errors here concern only the message, and their
  // texts say so.
  if (!assignee || !reachable(*assignee)) {
    return base::Fail(
        base::Error::New("任务已更新，但当前负责人无法接收看板消息", base::ErrorKind::kFailedPrecondition));
  }
  if (base::Status sent = deliver(ctx, *assignee, text); !sent) {
    return base::Fail(base::Error::Wrap("任务已更新，但通知负责人失败", sent.error()));
  }
  return base::Ok();
}

base::Status Dispatcher::deliver(const base::Context& ctx, const domain::Employee& to,
                                 std::string_view content) {
  // Callers check reachable() before coming here or to deliverKeyed, so the conversation ID is not
  // empty and the participant ID is not blank.
  if (!deps_.Messenger) return base::Fail(kErrNoMessenger);
  return deps_.Messenger->DeliverBoardMessage(ctx, to.ConversationID, to.ParticipantID, content);
}

base::Status Dispatcher::deliverKeyed(const base::Context& ctx, const domain::Employee& to,
                                      std::string_view key, std::string_view content) {
  if (!deps_.Messenger) return base::Fail(kErrNoMessenger);
  return deps_.Messenger->DeliverBoardNotification(ctx, to.ConversationID, to.ParticipantID, key, content);
}

// ---- Start-up ----

void Dispatcher::ResumeTeamTaskFlows(const base::Context& ctx) {
  auto tasks = deps_.Tasks->ListTeamTasks(ctx, {.IncludeArchived = true});
  if (!tasks) return;
  // The pass runs while the program serves: shutdown ends it between two tasks, never inside one,
  // so that a hand-over whose message went out is also marked.
  const base::Context whole = base::WithoutCancel(ctx);
  for (const domain::TeamTask& task : *tasks) {
    if (ctx.Done()) return;
    // The first matching branch wins, so a blocked task whose dispatch also failed gets only the
    // block notice in this pass.
    if (task.Status == domain::kTaskReview && task.Origin == domain::kTaskOriginTeam &&
        !task.ReviewerNotifiedAt) {
      (void)notifyReviewer(whole, task, "");
    } else if (task.Status == domain::kTaskBlocked) {
      // Only the leader is told again: the assistant's wake has no key and would arrive anew at
      // every start.
      notifyLeaderOfBlock(whole, task);
    } else if (task.DispatchStatus == domain::kDispatchFailed) {
      // The hand-over is not retried here; the notice goes out under its old key and so reaches
      // the leader only if it had not before.
      notifyLeaderOfDispatchFailure(whole, task);
    } else if (task.Status == domain::kTaskUnclaimed && task.DispatchStatus == domain::kDispatchPending) {
      (void)dispatchToAssignee(whole, task, {.Reason = std::string(kReasonRecovery)});
    } else if (task.Status == domain::kTaskCompleted && !task.ParentTaskID.empty()) {
      (void)advanceFlow(whole, task);
    }
  }
}

}  // namespace velmar::teamtask::dispatch
