// The board service: every read and change of a team's board tasks and of the agents' plans on
// them passes here. It enforces the team boundary (a task is reached only by its own team, or with
// the chairman's authority), the roles, the field rules, the status machine, the dependency rules
// within a task flow, and optimistic concurrency: each change names the revision it was based on,
// and of two changes based on one revision only the first is stored (the store checks the revision
// again, so two callers that both passed the service's own comparison still cannot both win).
//
// Callers build a Service on the spot over the store's views; it keeps nothing between calls and
// no cache, publishes nothing and dispatches nothing (its callers do both after a change).
//
// Ownership: the views are shared with the rest of the program; the clock is the caller's and must
// outlive the service. A service without the task view (or without the conversation or employee
// view it reads) fails every operation with ErrStoreUnavailable.
// Times: every time it writes is the clock's reading in UTC, so that stored times sort as text.
// Errors: the sentinels of errors.h; refusals with the board's own Chinese texts (kind
// kInvalidArgument); the store's errors unchanged (its ErrNotFound for an unknown task), except its
// conflict on a task or plan save, which becomes ErrTaskRevisionConflict or ErrPlanRevisionConflict.
// A failed operation writes nothing, except UpdatePlan when the progress cannot be read after the
// plan was saved.
// Thread-safety: any number of callers may use one service, or several, at once; it holds no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/conversation.h"
#include "internal/domain/team_task.h"
#include "internal/teamtask/actor.h"
#include "internal/teamtask/inputs.h"

namespace velmar::store {
class ConversationStore;
class EmployeeStore;
class TeamTaskStore;
}  // namespace velmar::store

namespace velmar::teamtask {

class Service {
 public:
  // conversations finds a task's team conversation; employees checks assignees, collaborators and
  // claimants.
  Service(std::shared_ptr<store::TeamTaskStore> tasks,
          std::shared_ptr<store::ConversationStore> conversations,
          std::shared_ptr<store::EmployeeStore> employees, const base::Clock& clock = base::SystemClock())
      : tasks_(std::move(tasks)),
        conversations_(std::move(conversations)),
        employees_(std::move(employees)),
        clock_(&clock) {}

  // --- Records and editing ---

  // The task, for an actor of its team or with the chairman's authority (else ErrOtherTeamTask).
  base::Result<domain::TeamTask> Get(const base::Context& ctx, const TeamTaskActor& actor,
                                     std::string_view id);
  // The tasks the filter selects, in the board's order (blocked first, then by priority, then the
  // latest change first, then by ID). Without the chairman's authority the actor's own team
  // replaces the filter's ("当前会话没有团队编号" when the actor has none).
  base::Result<std::vector<domain::TeamTask>> List(const base::Context& ctx, const TeamTaskActor& actor,
                                                   domain::TeamTaskFilter filter);
  // List, each task with its Progress, read in one store query.
  base::Result<std::vector<TeamTaskListing>> ListWithProgress(const base::Context& ctx,
                                                              const TeamTaskActor& actor,
                                                              domain::TeamTaskFilter filter);
  // A new "unclaimed" task at revision 1, by a leader or with the chairman's authority (origin
  // "chairman"). The checks run in a fixed order and the first failure is returned.
  base::Result<domain::TeamTask> Create(const base::Context& ctx, const TeamTaskActor& actor,
                                        const TeamTaskCreateInput& input);
  // Field edits by a leader, in any status; saves (and raises the revision) even when nothing
  // changed. The fields are checked before the revision.
  base::Result<domain::TeamTask> Update(const base::Context& ctx, const TeamTaskActor& actor,
                                        std::string_view id, int64_t expected_revision,
                                        const TeamTaskUpdateInput& input);
  // Definition edits (title, detail, criteria, priority, due time; never collaborators) of an open,
  // unsubmitted task, with the labels of what changed; the revision is checked first, and an edit
  // that changes nothing fails with "任务内容没有变化".
  base::Result<TeamTaskDefinitionUpdate> UpdateDefinition(const base::Context& ctx,
                                                          const TeamTaskActor& actor, std::string_view id,
                                                          int64_t expected_revision,
                                                          const TeamTaskUpdateInput& input);

  // --- The status machine ---

  // One action ("claim", "block", "submit", "accept", "reject", "resume", "assign", "cancel",
  // "archive", "retry_dispatch"): the action's checks, then the revision. Archiving a completed
  // task archives its whole finished flow below it in one batch, all or nothing.
  base::Result<domain::TeamTask> Action(const base::Context& ctx, const TeamTaskActor& actor,
                                        std::string_view id, const TeamTaskActionInput& input);
  // The system's marks, for nobody and without team check; each raises the revision and leaves no
  // acting employee. ok: dispatch "started"; else "failed" with the trimmed message.
  base::Result<domain::TeamTask> MarkDispatchResult(const base::Context& ctx, std::string_view id,
                                                    int64_t expected_revision, bool ok,
                                                    std::string_view message);
  base::Result<domain::TeamTask> MarkReviewerNotified(const base::Context& ctx, std::string_view id,
                                                      int64_t expected_revision);
  base::Result<domain::TeamTask> MarkFlowReadyNotified(const base::Context& ctx, std::string_view id,
                                                       int64_t expected_revision);

  // --- Agents' plans ---

  // Replaces the actor's own plan on the task (the actor must be its assignee or a collaborator)
  // with a full snapshot, based on the plan revision read (0 for a first plan). The task itself is
  // not saved.
  base::Result<TeamTaskPlanUpdate> UpdatePlan(const base::Context& ctx, const TeamTaskActor& actor,
                                              std::string_view task_id, int64_t expected_revision,
                                              const std::vector<PlanTodoInput>& snapshot);
  // The stored plans of the task's current assignee and collaborators, by employee ID.
  base::Result<std::vector<domain::TeamTaskAgentPlan>> Plans(const base::Context& ctx,
                                                             const domain::TeamTask& task);
  // The task's progress over Plans: cancelled todos are not counted.
  base::Result<domain::TeamTaskProgress> Progress(const base::Context& ctx, const domain::TeamTask& task);

  // --- Dependencies ---

  // The task's dependencies that are neither "completed" nor "archived", in dependency order; an
  // unreadable one fails the whole call ("读取任务依赖失败: ..." keeping the store error's identity).
  base::Result<std::vector<domain::TeamTask>> PendingDependencies(const base::Context& ctx,
                                                                  const domain::TeamTask& task);
  // Replaces the dependencies of an open task by a leader; the revision is checked first. Work
  // already handed out goes back to waiting when the new list holds unfinished dependencies.
  base::Result<TeamTaskDependencyUpdate> UpdateDependencies(const base::Context& ctx,
                                                            const TeamTaskActor& actor, std::string_view id,
                                                            int64_t expected_revision,
                                                            const std::vector<domain::ID>& dependency_ids);

 private:
  base::Time now() const;
  base::Status requireStore() const;
  // The filter as the actor may list it: without the chairman's authority, the actor's own team.
  base::Result<domain::TeamTaskFilter> listFilter(const TeamTaskActor& actor,
                                                  domain::TeamTaskFilter filter) const;
  // Raises the revision, stamps the change and writes it under the revision it was based on.
  base::Result<domain::TeamTask> save(const base::Context& ctx, int64_t expected_revision,
                                      std::string_view employee_id, domain::TeamTask task);
  // A system mark: the task read directly, changed by mark, saved with no acting employee.
  template <class Mark>
  base::Result<domain::TeamTask> markTask(const base::Context& ctx, std::string_view id,
                                          int64_t expected_revision, Mark mark);
  base::Result<domain::Conversation> resolveTeamConversation(const base::Context& ctx,
                                                             std::string_view team_id,
                                                             std::string_view conversation_id);
  // The assignee (when given) and then each non-empty collaborator must be an active employee of
  // the team conversation: "员工 <id> 不属于当前团队或已停用" names the first that is not.
  base::Status validateTaskMembers(const base::Context& ctx, std::string_view assignee_id,
                                   std::string_view team_id, std::string_view conversation_id,
                                   const std::vector<domain::ID>& collaborators);

  base::Status claim(const base::Context& ctx, const TeamTaskActor& actor, domain::TeamTask& task);
  base::Status submit(const base::Context& ctx, const TeamTaskActor& actor, const TeamTaskActionInput& input,
                      base::Time at, domain::TeamTask& task);
  base::Status assign(const base::Context& ctx, const TeamTaskActor& actor, const TeamTaskActionInput& input,
                      domain::TeamTask& task);
  base::Result<domain::TeamTask> archiveTaskTree(const base::Context& ctx, int64_t expected_revision,
                                                 std::string_view employee_id, domain::TeamTask root,
                                                 base::Time at);

  // One dependency of a task under parent_id in the conversation, read and checked.
  base::Status checkDependency(const base::Context& ctx, std::string_view id,
                               const domain::Conversation& conversation, std::string_view parent_id);
  base::Result<std::vector<domain::ID>> validateDependencies(const base::Context& ctx,
                                                             std::string_view parent_id,
                                                             const domain::Conversation& conversation,
                                                             const std::vector<domain::ID>& ids);
  base::Result<std::vector<domain::ID>> validateUpdatedDependencies(const base::Context& ctx,
                                                                    const std::vector<domain::ID>& ids,
                                                                    const domain::Conversation& conversation,
                                                                    const domain::TeamTask& task);

  std::shared_ptr<store::TeamTaskStore> tasks_;
  std::shared_ptr<store::ConversationStore> conversations_;
  std::shared_ptr<store::EmployeeStore> employees_;
  const base::Clock* clock_;
};

}  // namespace velmar::teamtask
