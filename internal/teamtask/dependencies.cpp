// Task dependencies within a task flow: which still hold a task back, and changing them.
#include <map>
#include <set>

#include "internal/store/team_task_store.h"
#include "internal/teamtask/errors.h"
#include "internal/teamtask/normalize.h"
#include "internal/teamtask/service.h"

namespace velmar::teamtask {
namespace {

using TasksByID = std::map<std::string, domain::TeamTask, std::less<>>;

// Whether following stored dependencies from start arrives at target. The path holds only the
// current chain, so a task may be visited again along another chain and a loop stored elsewhere
// cannot trap the search.
bool dependencyReachesTask(std::string_view start, std::string_view target, const TasksByID& tasks,
                           std::set<std::string, std::less<>>& path) {
  // Tested before the lookup, so the target counts as reached even when it is not in tasks.
  if (start == target) return true;
  // Meeting a task of the current chain means a stored loop that does not contain the target; this
  // branch ends without a hit.
  if (path.contains(start)) return false;
  auto task = tasks.find(start);
  // An ID outside the listing has no known dependencies, so the chain ends here.
  if (task == tasks.end()) return false;
  path.emplace(start);
  bool reached = false;
  for (const domain::ID& next : task->second.DependencyTaskIDs) {
    if (dependencyReachesTask(next, target, tasks, path)) {
      reached = true;
      break;
    }
  }
  // Restores path to what the caller passed, so a sibling branch may visit this task again. start
  // views a string in tasks or in the caller's list, not the erased entry, and stays valid.
  path.erase(path.find(start));
  return reached;
}

base::Error dependencyReadFailed(const base::Error& err) {
  // Wrapping keeps the cause, so callers can still recognise store::ErrNotFound with base::Is.
  return base::Error::Wrap("读取任务依赖失败", err);
}

}  // namespace

base::Result<std::vector<domain::TeamTask>> Service::PendingDependencies(const base::Context& ctx,
                                                                         const domain::TeamTask& task) {
  VELMAR_TRY(requireStore());
  std::vector<domain::TeamTask> pending;
  for (const domain::ID& id : task.DependencyTaskIDs) {
    auto dependency = tasks_->GetTeamTask(ctx, id);
    // One unreadable dependency fails the whole call: a partial list could make the task look
    // ready.
    if (!dependency) return base::Fail(dependencyReadFailed(dependency.error()));
    // A cancelled dependency still holds the task back: with one completed and one cancelled, the
    // cancelled one is returned.
    if (dependency->Status != domain::kTaskCompleted && dependency->Status != domain::kTaskArchived) {
      pending.push_back(std::move(*dependency));
    }
  }
  return pending;
}

base::Status Service::checkDependency(const base::Context& ctx, std::string_view id,
                                      const domain::Conversation& conversation, std::string_view parent_id) {
  auto dependency = tasks_->GetTeamTask(ctx, id);
  if (!dependency) return base::Fail(dependencyReadFailed(dependency.error()));
  // Compared before the parent, so a task of another team gets the team error and not the one
  // about task flows.
  if (dependency->TeamID != conversation.TeamID || dependency->ConversationID != conversation.ID) {
    return base::Fail(ErrOtherTeamTask);
  }
  // Asks for the very same parent, so a task deeper in the same tree does not qualify either.
  if (dependency->ParentTaskID != parent_id) return base::Fail(refusal("任务依赖必须来自同一根任务流"));
  if (dependency->Status == domain::kTaskCancelled) {
    return base::Fail(refusal("已取消任务不能作为依赖：" + dependency->Title));
  }
  return base::Ok();
}

base::Result<std::vector<domain::ID>> Service::validateDependencies(const base::Context& ctx,
                                                                    std::string_view parent_id,
                                                                    const domain::Conversation& conversation,
                                                                    const std::vector<domain::ID>& ids) {
  std::vector<domain::ID> cleaned = normalizeIDs(ids);
  // Returns before the parent check, so a root task may be created with a list of blanks such as
  // {"", ""}.
  if (cleaned.empty()) return cleaned;
  if (parent_id.empty()) return base::Fail(refusal("只有同一根任务下的子任务可以设置依赖"));
  for (const domain::ID& id : cleaned) VELMAR_TRY(checkDependency(ctx, id, conversation, parent_id));
  // A task that does not exist yet cannot be reached by a stored dependency: no cycle check.
  return cleaned;
}

base::Result<std::vector<domain::ID>> Service::validateUpdatedDependencies(
    const base::Context& ctx, const std::vector<domain::ID>& ids, const domain::Conversation& conversation,
    const domain::TeamTask& task) {
  std::vector<domain::ID> cleaned = normalizeIDs(ids);
  if (cleaned.empty()) return cleaned;
  if (task.ParentTaskID.empty()) return base::Fail(refusal("只有同一根任务下的子任务可以设置依赖"));
  for (const domain::ID& id : cleaned) {
    // Has to come before checkDependency, which would accept the task as its own sibling.
    if (id == task.ID) return base::Fail(refusal("任务不能依赖自身"));
    VELMAR_TRY(checkDependency(ctx, id, conversation, task.ParentTaskID));
  }
  // Archived tasks are included because a chain can run through them: if A depends on B, B on C
  // and A is archived, C depending on A would still close a loop.
  VELMAR_ASSIGN_OR_RETURN(
      std::vector<domain::TeamTask> listed,
      tasks_->ListTeamTasks(ctx, {.ConversationID = task.ConversationID, .IncludeArchived = true}));
  TasksByID by_id;
  for (domain::TeamTask& listed_task : listed) {
    // The key is copied first because the record it comes from is moved in the same call.
    std::string id = listed_task.ID;
    by_id.emplace(std::move(id), std::move(listed_task));
  }
  for (const domain::ID& id : cleaned) {
    std::set<std::string, std::less<>> path;
    // Searches from the new dependency towards this task. With B already depending on A, giving A
    // the dependency B starts at B, steps to A and is refused. The search stops at task.ID, so
    // this task's old list, still in by_id, is never followed.
    if (dependencyReachesTask(id, task.ID, by_id, path)) return base::Fail(refusal("任务依赖不能形成环路"));
  }
  return cleaned;
}

base::Result<TeamTaskDependencyUpdate> Service::UpdateDependencies(
    const base::Context& ctx, const TeamTaskActor& actor, std::string_view id, int64_t expected_revision,
    const std::vector<domain::ID>& dependency_ids) {
  VELMAR_ASSIGN_OR_RETURN(domain::TeamTask task, Get(ctx, actor, id));
  // Checked before the actor's role, so a stale revision is reported even to a member who may not
  // change dependencies.
  if (expected_revision != task.Revision) return base::Fail(ErrTaskRevisionConflict);
  if (!actor.IsChairman && !actor.IsLeader) return base::Fail(refusal("只有团队负责人可以调整任务依赖"));
  if (!taskDefinitionEditable(task)) return base::Fail(refusal("只能调整待认领、进行中或受阻任务的依赖"));
  VELMAR_ASSIGN_OR_RETURN(domain::Conversation conversation,
                          resolveTeamConversation(ctx, task.TeamID, task.ConversationID));
  VELMAR_ASSIGN_OR_RETURN(std::vector<domain::ID> cleaned,
                          validateUpdatedDependencies(ctx, dependency_ids, conversation, task));
  // The comparison ignores order, so a reordered list is refused instead of raising the revision
  // for nothing.
  if (sameIDSet(cleaned, task.DependencyTaskIDs)) return base::Fail(refusal("任务依赖没有变化"));

  // Must be read before DispatchStatus is reset below.
  const bool was_handed_out = task.DispatchStatus == domain::kDispatchStarted;
  task.DependencyTaskIDs = std::move(cleaned);
  // Reads the list from task, so the new one has to be in place. Nothing is saved yet: a failed
  // read leaves the stored task as it was.
  VELMAR_ASSIGN_OR_RETURN(std::vector<domain::TeamTask> pending, PendingDependencies(ctx, task));
  // Computed before the status changes. An unclaimed task whose dispatch was "started" counts as
  // paused, one whose dispatch "failed" does not, since no work had been handed out.
  const bool paused = !pending.empty() && (task.Status == domain::kTaskInProgress ||
                                           (task.Status == domain::kTaskUnclaimed && was_handed_out));
  if (task.Status == domain::kTaskInProgress && !pending.empty())
    task.Status = std::string(domain::kTaskUnclaimed);
  // Covers tasks just sent back and those unclaimed all along, even when nothing is pending, so
  // the next dispatch starts afresh. A blocked task keeps its dispatch state.
  if (task.Status == domain::kTaskUnclaimed) {
    task.DispatchStatus = std::string(domain::kDispatchPending);
    task.DispatchMessage.clear();
  }
  VELMAR_ASSIGN_OR_RETURN(domain::TeamTask saved,
                          save(ctx, expected_revision, actor.EmployeeID, std::move(task)));
  return TeamTaskDependencyUpdate{
      .Task = std::move(saved), .PendingTasks = std::move(pending), .Paused = paused};
}

}  // namespace velmar::teamtask
