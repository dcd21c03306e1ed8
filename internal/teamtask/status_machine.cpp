// The status machine: the ten actions, archiving a task flow and the system's marks.
#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include "internal/base/text.h"
#include "internal/store/errors.h"
#include "internal/store/team_task_store.h"
#include "internal/teamtask/errors.h"
#include "internal/teamtask/normalize.h"
#include "internal/teamtask/service.h"

namespace velmar::teamtask {
namespace {

// Accepting a review doesn't use this, since there the chairman and the leader are not
// interchangeable.
bool hasLeaderRights(const TeamTaskActor& actor) { return actor.IsChairman || actor.IsLeader; }

bool isStatus(const domain::TeamTask& task, std::initializer_list<std::string_view> statuses) {
  return std::ranges::find(statuses, task.Status) != statuses.end();
}

// A finished task can't be cancelled or reassigned, and it doesn't hold up the archiving of its
// flow.
bool isFinished(const domain::TeamTask& task) {
  return isStatus(task, {domain::kTaskCompleted, domain::kTaskCancelled, domain::kTaskArchived});
}

// The task's work is to be handed out again.
void resetDispatch(domain::TeamTask& task) {
  task.DispatchStatus = std::string(domain::kDispatchPending);
  task.DispatchMessage.clear();
}

// Records why work has stopped. A task under review can't be blocked, and a blocker of blanks
// alone counts as missing.
base::Status block(const TeamTaskActionInput& input, base::Time at, domain::TeamTask& task) {
  if (!isStatus(task, {domain::kTaskUnclaimed, domain::kTaskInProgress})) {
    return base::Fail(refusal("只能将待认领或进行中任务标记为受阻"));
  }
  const std::string_view blocker = base::TrimSpace(input.Blocker);
  if (blocker.empty()) return base::Fail(refusal("标记受阻时必须填写阻塞原因和需要的帮助"));
  task.Status = std::string(domain::kTaskBlocked);
  task.Blocker = std::string(blocker);
  // Stays set until resume or submit clears it.
  task.NeedsChairmanDecision = true;
  task.BlockedAt = at;
  return base::Ok();
}

// Who may accept depends on the task's origin: the chairman for tasks the chairman issued, the
// team's leader for the team's own. An actor who is flagged as both leader and chairman is
// therefore refused on a team task.
base::Status accept(const TeamTaskActor& actor, base::Time at, domain::TeamTask& task) {
  if (task.Status != domain::kTaskReview) return base::Fail(refusal("只有待验收任务可以通过验收"));
  if (task.Origin == domain::kTaskOriginChairman && !actor.IsChairman) {
    return base::Fail(refusal("董事长下发的任务只能由董事长验收"));
  }
  if (task.Origin == domain::kTaskOriginTeam && (!actor.IsLeader || actor.IsChairman)) {
    return base::Fail(refusal("团队内部任务只能由团队负责人验收"));
  }
  task.Status = std::string(domain::kTaskCompleted);
  task.CompletedAt = at;
  return base::Ok();
}

// Sends a submitted task back to work. The result summary and evidence stay on the task until the
// next submission overwrites them.
base::Status reject(const TeamTaskActor& actor, const TeamTaskActionInput& input, domain::TeamTask& task) {
  if (!hasLeaderRights(actor)) return base::Fail(refusal("只有团队负责人可以驳回验收"));
  if (task.Status != domain::kTaskReview) return base::Fail(refusal("只能驳回待验收任务"));
  const std::string_view feedback = base::TrimSpace(input.Feedback);
  if (feedback.empty()) return base::Fail(refusal("驳回验收时必须填写修改意见"));
  task.Status = std::string(domain::kTaskInProgress);
  task.CompletedAt.reset();
  task.SubmittedAt.reset();
  // Clears the mark left for this submission, so that the next one starts without it.
  task.ReviewerNotifiedAt.reset();
  resetDispatch(task);
  // The feedback travels in Blocker although the status is in progress; the next submit clears it.
  task.Blocker = "验收反馈：" + std::string(feedback);
  return base::Ok();
}

base::Status resume(const TeamTaskActor& actor, const TeamTaskActionInput& input, domain::TeamTask& task) {
  if (!hasLeaderRights(actor)) return base::Fail(refusal("只有团队负责人可以恢复受阻任务"));
  if (task.Status != domain::kTaskBlocked) return base::Fail(refusal("只能恢复受阻任务"));
  task.Status = std::string(domain::kTaskInProgress);
  task.NeedsChairmanDecision = false;
  task.BlockedAt.reset();
  resetDispatch(task);
  const std::string_view note = base::TrimSpace(input.Feedback);
  // A blank note leaves the old blocker text in place; otherwise the note replaces it.
  if (!note.empty()) task.Blocker = "恢复说明：" + std::string(note);
  return base::Ok();
}

// Any unfinished task can be cancelled, one under review included, but a reason is required.
base::Status cancel(const TeamTaskActor& actor, const TeamTaskActionInput& input, base::Time at,
                    domain::TeamTask& task) {
  if (!hasLeaderRights(actor)) return base::Fail(refusal("只有团队负责人可以取消任务"));
  if (isFinished(task)) return base::Fail(refusal("已完成、已取消或已归档任务不能取消"));
  const std::string_view reason = base::TrimSpace(input.CancelReason);
  if (reason.empty()) return base::Fail(refusal("取消任务时必须填写原因"));
  task.Status = std::string(domain::kTaskCancelled);
  task.CancelReason = std::string(reason);
  task.CancelledAt = at;
  return base::Ok();
}

// Touches only the dispatch fields; status and assignee stay as they are.
base::Status retryDispatch(const TeamTaskActor& actor, domain::TeamTask& task) {
  if (!hasLeaderRights(actor)) return base::Fail(refusal("只有团队负责人可以重新派发任务"));
  resetDispatch(task);
  return base::Ok();
}

// The titles of the tasks joined by "、".
std::string joinTitles(const std::vector<domain::TeamTask>& tasks) {
  std::string titles;
  for (const domain::TeamTask& task : tasks) {
    if (!titles.empty()) titles += "、";
    titles += task.Title;
  }
  return titles;
}

}  // namespace

// Moves an unclaimed task to in progress under the actor. A task already assigned can be claimed
// by that assignee alone, one without an assignee by whoever passes the checks.
base::Status Service::claim(const base::Context& ctx, const TeamTaskActor& actor, domain::TeamTask& task) {
  if (task.Status != domain::kTaskUnclaimed) return base::Fail(refusal("只能认领待认领任务"));
  if (actor.EmployeeID.empty()) return base::Fail(refusal("无法识别认领任务的员工"));
  if (!task.AssigneeEmployeeID.empty() && task.AssigneeEmployeeID != actor.EmployeeID) {
    return base::Fail(refusal("任务已经指派给其他员工"));
  }
  VELMAR_ASSIGN_OR_RETURN(std::vector<domain::TeamTask> pending, PendingDependencies(ctx, task));
  if (!pending.empty()) {
    // The text lists the open tasks, so with A and B pending it ends in "：A、B", while the wrapped
    // error still lets callers recognise the case with base::Is.
    return base::Fail(base::Error::WrapWithText(ErrDependenciesPending.Text() + "：" + joinTitles(pending),
                                                ErrDependenciesPending));
  }
  // The claimer may never have been checked as a member, since an unassigned task names nobody;
  // collaborators are not part of this check.
  VELMAR_TRY(validateTaskMembers(ctx, actor.EmployeeID, task.TeamID, task.ConversationID, {}));
  task.AssigneeEmployeeID = actor.EmployeeID;
  task.Status = std::string(domain::kTaskInProgress);
  return base::Ok();
}

// Hands work in progress over for review. The chairman may submit without taking part; anyone else
// must be the assignee or a collaborator.
base::Status Service::submit(const base::Context& ctx, const TeamTaskActor& actor,
                             const TeamTaskActionInput& input, base::Time at, domain::TeamTask& task) {
  if (task.Status != domain::kTaskInProgress) return base::Fail(refusal("只有进行中的任务可以提交验收"));
  if (!taskActorParticipates(task, actor.EmployeeID) && !actor.IsChairman) {
    return base::Fail(refusal("只有负责人或协作者可以提交任务"));
  }
  VELMAR_ASSIGN_OR_RETURN(domain::TeamTaskProgress progress, Progress(ctx, task));
  if (progress.Total == 0) return base::Fail(refusal("提交验收前必须先创建至少一个 Todo"));
  if (progress.Completed < progress.Total) {
    return base::Fail(refusal("还有 " + std::to_string(progress.Total - progress.Completed) +
                              " 个 Todo 未完成，不能提交验收"));
  }
  const std::string_view summary = base::TrimSpace(input.ResultSummary);
  std::vector<std::string> evidence = normalizeStrings(input.VerificationEvidence);
  // Evidence is judged after normalising, so a list that comes out empty is refused just like a
  // blank summary.
  if (summary.empty() || evidence.empty())
    return base::Fail(refusal("提交待验收时必须填写结果摘要和验证证据"));
  task.Status = std::string(domain::kTaskReview);
  task.ResultSummary = std::string(summary);
  task.VerificationEvidence = std::move(evidence);
  task.SubmittedAt = at;
  // Blocker may still hold review feedback or a resume note. A task that was blocked and then
  // reassigned also arrives here with its old blocker and flag, because assign and claim leave
  // both alone.
  task.Blocker.clear();
  task.NeedsChairmanDecision = false;
  task.ReviewerNotifiedAt.reset();
  return base::Ok();
}

// Works from any unfinished status, so a blocked task or one under review can be handed to someone
// else too.
base::Status Service::assign(const base::Context& ctx, const TeamTaskActor& actor,
                             const TeamTaskActionInput& input, domain::TeamTask& task) {
  if (!hasLeaderRights(actor)) return base::Fail(refusal("只有团队负责人可以指派任务"));
  if (input.AssigneeEmployeeID.empty()) return base::Fail(refusal("请选择负责人"));
  if (isFinished(task)) return base::Fail(refusal("已完成、已取消或已归档任务不能重新指派"));
  // The collaborators are checked again along with the new assignee, so one who no longer passes
  // stops the assignment.
  VELMAR_TRY(validateTaskMembers(ctx, input.AssigneeEmployeeID, task.TeamID, task.ConversationID,
                                 task.CollaboratorEmployeeIDs));
  task.AssigneeEmployeeID = input.AssigneeEmployeeID;
  // The new assignee still has to claim the task, which is where its dependencies are checked.
  task.Status = std::string(domain::kTaskUnclaimed);
  resetDispatch(task);
  return base::Ok();
}

// Runs one named action on a freshly read copy of the task. Each action checks and changes that
// copy, and nothing is stored until save or archiveTaskTree, so a refusal simply drops it. The
// name is trimmed but must otherwise match exactly.
base::Result<domain::TeamTask> Service::Action(const base::Context& ctx, const TeamTaskActor& actor,
                                               std::string_view id, const TeamTaskActionInput& input) {
  // Get also enforces the team boundary, so the actions needn't check the actor's team themselves.
  VELMAR_ASSIGN_OR_RETURN(domain::TeamTask task, Get(ctx, actor, id));
  // Read once, so that all times set by one action agree.
  const base::Time at = now();
  const std::string_view action = base::TrimSpace(input.Action);
  base::Status checked;
  if (action == "claim") {
    checked = claim(ctx, actor, task);
  } else if (action == "block") {
    checked = block(input, at, task);
  } else if (action == "submit") {
    checked = submit(ctx, actor, input, at, task);
  } else if (action == "accept") {
    checked = accept(actor, at, task);
  } else if (action == "reject") {
    checked = reject(actor, input, task);
  } else if (action == "resume") {
    checked = resume(actor, input, task);
  } else if (action == "assign") {
    checked = assign(ctx, actor, input, task);
  } else if (action == "cancel") {
    checked = cancel(actor, input, at, task);
  } else if (action == "retry_dispatch") {
    checked = retryDispatch(actor, task);
  } else if (action == "archive") {
    if (!hasLeaderRights(actor)) return base::Fail(refusal("只有团队负责人可以归档任务"));
    if (task.Status != domain::kTaskCompleted) return base::Fail(refusal("只能归档已完成任务"));
    // Archiving returns from here because it writes a whole flow of tasks with their own
    // revisions, which the save below can't do.
    return archiveTaskTree(ctx, input.ExpectedRevision, actor.EmployeeID, std::move(task), at);
  } else {
    return base::Fail(refusal("不支持的任务动作"));
  }
  VELMAR_TRY(checked);
  return save(ctx, input.ExpectedRevision, actor.EmployeeID, std::move(task));
}

// Archives the root and its descendants together. It collects them breadth first, refuses if one
// is unfinished, then sends all changes to the store in one call. The root must be completed,
// which Action has checked.
base::Result<domain::TeamTask> Service::archiveTaskTree(const base::Context& ctx, int64_t expected_revision,
                                                        std::string_view employee_id, domain::TeamTask root,
                                                        base::Time at) {
  // Needed because the updates below carry the revisions just read. A caller who saw revision 3 of
  // a root now at 4 would otherwise get through, as the store would be asked to expect 4.
  if (expected_revision != root.Revision) return base::Fail(ErrTaskRevisionConflict);
  VELMAR_ASSIGN_OR_RETURN(
      std::vector<domain::TeamTask> listed,
      tasks_->ListTeamTasks(ctx, {.ConversationID = root.ConversationID, .IncludeArchived = true}));
  // Children by parent, each group by ID, so that the walk and its first refusal do not depend on
  // the board's order.
  std::map<std::string, std::vector<domain::TeamTask>> children;
  // Tasks without a parent can't be descendants and are dropped. Archived ones were listed on
  // purpose: the walk must pass through them to find unfinished tasks further down.
  for (domain::TeamTask& task : listed) {
    if (!task.ParentTaskID.empty()) children[task.ParentTaskID].push_back(std::move(task));
  }
  for (auto& [parent, group] : children) {
    std::ranges::sort(group, {}, &domain::TeamTask::ID);
  }

  std::vector<domain::TeamTask> flow{root};
  std::set<std::string> queued{root.ID};
  // The vector is both queue and result and grows during the loop, hence the index: push_back may
  // move the elements and would invalidate an iterator.
  for (size_t next = 0; next < flow.size(); ++next) {
    auto group = children.find(flow[next].ID);
    if (group == children.end()) continue;
    for (const domain::TeamTask& child : group->second) {
      // The set keeps a task from being queued twice, so even a loop in the parent links can't
      // keep the walk going forever.
      if (queued.insert(child.ID).second) flow.push_back(child);
    }
  }
  // Starts at 1 because the root's own status was checked by the caller. The whole flow is checked
  // before a single task is changed.
  for (size_t i = 1; i < flow.size(); ++i) {
    if (!isFinished(flow[i]))
      return base::Fail(refusal("任务流中仍有未结束任务，不能归档：" + flow[i].Title));
  }

  std::vector<domain::TeamTaskUpdate> updates;
  for (domain::TeamTask& task : flow) {
    // An archived descendant keeps its original archive time and revision.
    if (task.Status == domain::kTaskArchived) continue;
    const int64_t read_revision = task.Revision;
    task.Status = std::string(domain::kTaskArchived);
    task.ArchivedAt = at;
    task.Revision = read_revision + 1;
    task.UpdatedAt = at;
    task.UpdatedByEmployeeID = std::string(employee_id);
    // The store gets the new record and the revision it must replace: a task read at 7 is sent as
    // 8 with 7 expected.
    updates.push_back({.Task = task, .ExpectedRevision = read_revision});
  }
  auto written = tasks_->UpdateTeamTasks(ctx, updates);
  if (!written) {
    // A conflict on a descendant is reported the same way as one on the root, so the caller can
    // reload and try again in both cases.
    if (base::Is(written.error(), store::ErrConflict)) return base::Fail(ErrTaskRevisionConflict);
    return base::Fail(written.error());
  }
  // The root comes first in the flow and is not yet archived, so it is never skipped and this is
  // its updated record.
  return updates.front().Task;
}

// Shared path for the marks the system sets itself. No actor is involved, so it reads the task
// straight from the store without the team boundary and saves with an empty employee ID. The
// expected revision still applies.
template <class Mark>
base::Result<domain::TeamTask> Service::markTask(const base::Context& ctx, std::string_view id,
                                                 int64_t expected_revision, Mark mark) {
  VELMAR_TRY(requireStore());
  VELMAR_ASSIGN_OR_RETURN(domain::TeamTask task, tasks_->GetTeamTask(ctx, id));
  mark(task, now());
  return save(ctx, expected_revision, "", std::move(task));
}

base::Result<domain::TeamTask> Service::MarkDispatchResult(const base::Context& ctx, std::string_view id,
                                                           int64_t expected_revision, bool ok,
                                                           std::string_view message) {
  // The lambda keeps only a view of the message, which is fine because markTask runs it before
  // returning.
  return markTask(ctx, id, expected_revision, [ok, message](domain::TeamTask& task, base::Time at) {
    task.DispatchStatus = std::string(ok ? domain::kDispatchStarted : domain::kDispatchFailed);
    // Success clears the message of an earlier failure. The dispatch time below is set in both
    // cases, so it records the last attempt and not the last success.
    task.DispatchMessage = ok ? std::string() : std::string(base::TrimSpace(message));
    task.LastDispatchedAt = at;
  });
}

base::Result<domain::TeamTask> Service::MarkReviewerNotified(const base::Context& ctx, std::string_view id,
                                                             int64_t expected_revision) {
  // Submit and reject clear this mark again, so it belongs to a single submission.
  return markTask(ctx, id, expected_revision,
                  [](domain::TeamTask& task, base::Time at) { task.ReviewerNotifiedAt = at; });
}

base::Result<domain::TeamTask> Service::MarkFlowReadyNotified(const base::Context& ctx, std::string_view id,
                                                              int64_t expected_revision) {
  return markTask(ctx, id, expected_revision,
                  [](domain::TeamTask& task, base::Time at) { task.FlowReadyNotifiedAt = at; });
}

}  // namespace velmar::teamtask
