// Agents' plans: replacing one's own plan by a snapshot, the participants' plans and progress.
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

bool validPlanTodoStatus(std::string_view status) {
  return status == domain::kPlanTodoPending || status == domain::kPlanTodoInProgress ||
         status == domain::kPlanTodoCompleted || status == domain::kPlanTodoCancelled;
}

bool todoFinished(std::string_view status) {
  return status == domain::kPlanTodoCompleted || status == domain::kPlanTodoCancelled;
}

// The plans of the task's current assignee and collaborators; those of former participants stay
// stored but count no more.
std::vector<domain::TeamTaskAgentPlan> participantPlans(const domain::TeamTask& task,
                                                        std::vector<domain::TeamTaskAgentPlan> plans) {
  std::erase_if(plans, [&task](const domain::TeamTaskAgentPlan& plan) {
    return !taskActorParticipates(task, plan.EmployeeID);
  });
  return plans;
}

// Cancelled todos are not counted.
domain::TeamTaskProgress progressOver(const std::vector<domain::TeamTaskAgentPlan>& plans) {
  domain::TeamTaskProgress progress;
  for (const domain::TeamTaskAgentPlan& plan : plans) {
    for (const domain::TeamTaskPlanTodo& todo : plan.Todos) {
      if (todo.Status == domain::kPlanTodoCancelled) continue;
      ++progress.Total;
      if (todo.Status == domain::kPlanTodoCompleted) ++progress.Completed;
    }
  }
  if (progress.Total > 0) progress.Percent = progress.Completed * 100 / progress.Total;
  return progress;
}

// The new todo list of a plan from a snapshot, checked entry by entry against the stored plan.
base::Result<std::vector<domain::TeamTaskPlanTodo>> buildTodos(const domain::TeamTaskAgentPlan& stored,
                                                               const std::vector<PlanTodoInput>& snapshot,
                                                               base::Time at) {
  std::map<std::string_view, const domain::TeamTaskPlanTodo*> stored_todos;
  for (const domain::TeamTaskPlanTodo& todo : stored.Todos) stored_todos.emplace(todo.ID, &todo);
  // Stored IDs the snapshot has used so far; serves both the duplicate check and the final
  // completeness check.
  std::set<std::string_view> named;
  bool in_progress_seen = false;
  std::vector<domain::TeamTaskPlanTodo> todos;
  for (const PlanTodoInput& entry : snapshot) {
    domain::TeamTaskPlanTodo todo{
        .Content = std::string(base::TrimSpace(entry.Content)),
        .Status = entry.Status.empty() ? std::string(domain::kPlanTodoPending) : entry.Status,
        .Note = std::string(base::TrimSpace(entry.Note)),
        .Order = static_cast<int64_t>(todos.size()),
        .CreatedAt = at,
        .UpdatedAt = at};
    if (todo.Content.empty()) return base::Fail(refusal("Todo 内容不能为空"));
    if (!validPlanTodoStatus(todo.Status)) {
      return base::Fail(refusal("Todo 状态必须是 pending、in_progress、completed 或 cancelled"));
    }
    if (todo.Status == domain::kPlanTodoInProgress) {
      if (in_progress_seen) return base::Fail(refusal("一份 Agent 计划同时只能有一个进行中的 Todo"));
      in_progress_seen = true;
    }
    if (todo.Status == domain::kPlanTodoCancelled && todo.Note.empty()) {
      return base::Fail(refusal("取消 Todo 时必须填写原因"));
    }
    if (entry.ID.empty()) {
      todo.ID = domain::NewID("todo");
    } else {
      auto found = stored_todos.find(entry.ID);
      // The lookup comes first, so only stored IDs enter named. The insert fails on a second use
      // of an ID.
      if (found == stored_todos.end() || !named.insert(entry.ID).second) {
        return base::Fail(refusal("Todo ID 不属于当前计划或重复出现"));
      }
      const domain::TeamTaskPlanTodo& before = *found->second;
      if (todoFinished(before.Status) && todo.Status != before.Status) {
        return base::Fail(refusal("已完成或已取消的 Todo 不能恢复到其他状态"));
      }
      todo.ID = entry.ID;
      todo.CreatedAt = before.CreatedAt;
    }
    todos.push_back(std::move(todo));
  }
  if (named.size() != stored_todos.size()) {
    return base::Fail(refusal("已有 Todo 不能从快照中删除，请改为 cancelled 并填写原因"));
  }
  return todos;
}

}  // namespace

base::Result<TeamTaskPlanUpdate> Service::UpdatePlan(const base::Context& ctx, const TeamTaskActor& actor,
                                                     std::string_view task_id, int64_t expected_revision,
                                                     const std::vector<PlanTodoInput>& snapshot) {
  VELMAR_ASSIGN_OR_RETURN(domain::TeamTask task, Get(ctx, actor, task_id));
  if (!taskActorParticipates(task, actor.EmployeeID)) {
    return base::Fail(refusal("只有任务负责人或协作者可以维护自己的计划"));
  }
  if (task.Status == domain::kTaskCompleted || task.Status == domain::kTaskCancelled ||
      task.Status == domain::kTaskArchived) {
    return base::Fail(refusal("已完成、已取消或已归档任务不能更新计划"));
  }
  const base::Time at = now();
  domain::TeamTaskAgentPlan plan;
  auto stored = tasks_->GetTeamTaskAgentPlan(ctx, task.ID, actor.EmployeeID);
  if (stored) {
    if (expected_revision != stored->Revision) return base::Fail(ErrPlanRevisionConflict);
    plan = std::move(*stored);
  } else if (base::Is(stored.error(), store::ErrNotFound)) {
    if (expected_revision != 0) return base::Fail(ErrPlanRevisionConflict);
    plan = {.TaskID = task.ID, .EmployeeID = actor.EmployeeID, .CreatedAt = at};
  } else {
    return base::Fail(stored.error());
  }
  VELMAR_ASSIGN_OR_RETURN(plan.Todos, buildTodos(plan, snapshot, at));
  plan.Revision = expected_revision + 1;
  plan.UpdatedAt = at;
  // The store also gets the revision the change was based on, so a plan written since the read
  // above surfaces as a conflict.
  auto saved = tasks_->SaveTeamTaskAgentPlan(ctx, plan, expected_revision);
  if (!saved) {
    if (base::Is(saved.error(), store::ErrConflict)) return base::Fail(ErrPlanRevisionConflict);
    return base::Fail(saved.error());
  }
  VELMAR_ASSIGN_OR_RETURN(domain::TeamTaskProgress progress, Progress(ctx, task));
  return TeamTaskPlanUpdate{.Plan = std::move(plan), .Progress = progress};
}

base::Result<std::vector<domain::TeamTaskAgentPlan>> Service::Plans(const base::Context& ctx,
                                                                    const domain::TeamTask& task) {
  VELMAR_TRY(requireStore());
  VELMAR_ASSIGN_OR_RETURN(std::vector<domain::TeamTaskAgentPlan> plans,
                          tasks_->ListTeamTaskAgentPlans(ctx, task.ID));
  return participantPlans(task, std::move(plans));
}

base::Result<domain::TeamTaskProgress> Service::Progress(const base::Context& ctx,
                                                         const domain::TeamTask& task) {
  VELMAR_ASSIGN_OR_RETURN(std::vector<domain::TeamTaskAgentPlan> plans, Plans(ctx, task));
  return progressOver(plans);
}

base::Result<std::vector<TeamTaskListing>> Service::ListWithProgress(const base::Context& ctx,
                                                                     const TeamTaskActor& actor,
                                                                     domain::TeamTaskFilter filter) {
  VELMAR_ASSIGN_OR_RETURN(domain::TeamTaskFilter allowed, listFilter(actor, std::move(filter)));
  VELMAR_ASSIGN_OR_RETURN(std::vector<store::TeamTaskWithPlans> listed,
                          tasks_->ListTeamTasksWithPlans(ctx, allowed));
  std::vector<TeamTaskListing> listings;
  listings.reserve(listed.size());
  for (store::TeamTaskWithPlans& entry : listed) {
    // Computed before the task is moved into the listing, because participantPlans still reads it.
    const domain::TeamTaskProgress progress =
        progressOver(participantPlans(entry.Task, std::move(entry.Plans)));
    listings.push_back({.Task = std::move(entry.Task), .Progress = progress});
  }
  return listings;
}

}  // namespace velmar::teamtask
