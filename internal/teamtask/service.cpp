// Records and editing: reading, listing, creating, the two edits and the common save step.
#include "internal/teamtask/service.h"

#include "internal/base/text.h"
#include "internal/store/conversation_store.h"
#include "internal/store/employee_store.h"
#include "internal/store/errors.h"
#include "internal/store/team_task_store.h"
#include "internal/teamtask/errors.h"
#include "internal/teamtask/normalize.h"

namespace velmar::teamtask {
namespace {

// Reads, lists, creates and edits a team's tasks under the actor's rights. Get is the gate to a
// single task and listFilter plays the same part for listings; both call requireStore before a
// store is touched. Create builds a whole task from checked input and writes it at once, while
// Update and UpdateDefinition change a copy read through Get and hand it to save, the step that
// compares and raises the revision. Because the edits work on that copy, a check that fails midway
// leaves the stored task as it was.
bool hasLeaderRights(const TeamTaskActor& actor) { return actor.IsChairman || actor.IsLeader; }

// A required text field, trimmed; empty gives the field's refusal.
base::Result<std::string> requiredText(std::string_view value, std::string_view refusal_text) {
  // Trimming comes first so that a value of blanks alone counts as missing; callers store the
  // trimmed text.
  std::string trimmed(base::TrimSpace(value));
  if (trimmed.empty()) return base::Fail(refusal(std::string(refusal_text)));
  return trimmed;
}

constexpr std::string_view kTitleRequired = "任务标题不能为空";
constexpr std::string_view kCriteriaRequired = "验收标准不能为空";
constexpr std::string_view kLeaderEditsOnly = "只有团队负责人可以编辑任务定义";

}  // namespace

base::Time Service::now() const { return clock_->Now().UTC(); }

// One missing view fails the call even when the method at hand would not read it, so the methods
// that start here can use all three pointers without null checks of their own.
base::Status Service::requireStore() const {
  if (!tasks_ || !conversations_ || !employees_) return base::Fail(ErrStoreUnavailable);
  return base::Ok();
}

base::Result<domain::TeamTask> Service::Get(const base::Context& ctx, const TeamTaskActor& actor,
                                            std::string_view id) {
  VELMAR_TRY(requireStore());
  VELMAR_ASSIGN_OR_RETURN(domain::TeamTask task, tasks_->GetTeamTask(ctx, id));
  // The task has to be read before its team is known, so an unknown ID yields the store's error
  // and not the team refusal. Only the actor's side is trimmed.
  if (!actor.IsChairman && base::TrimSpace(actor.TeamID) != task.TeamID) return base::Fail(ErrOtherTeamTask);
  return task;
}

base::Result<domain::TeamTaskFilter> Service::listFilter(const TeamTaskActor& actor,
                                                         domain::TeamTaskFilter filter) const {
  VELMAR_TRY(requireStore());
  // A team named in the filter is overwritten, not compared, so asking for another team's tasks
  // selects from the actor's own.
  if (!actor.IsChairman) {
    const std::string_view team = base::TrimSpace(actor.TeamID);
    // Refused here so that a filter without a team cannot reach the store from an actor without
    // the chairman's authority.
    if (team.empty()) return base::Fail(refusal("当前会话没有团队编号"));
    filter.TeamID = std::string(team);
  }
  return filter;
}

base::Result<std::vector<domain::TeamTask>> Service::List(const base::Context& ctx,
                                                          const TeamTaskActor& actor,
                                                          domain::TeamTaskFilter filter) {
  VELMAR_ASSIGN_OR_RETURN(domain::TeamTaskFilter allowed, listFilter(actor, std::move(filter)));
  return tasks_->ListTeamTasks(ctx, allowed);
}

base::Result<domain::Conversation> Service::resolveTeamConversation(const base::Context& ctx,
                                                                    std::string_view team_id,
                                                                    std::string_view conversation_id) {
  if (!conversation_id.empty()) {
    VELMAR_ASSIGN_OR_RETURN(domain::Conversation conversation,
                            conversations_->GetConversation(ctx, conversation_id));
    // An empty team_id accepts any team's conversation, so the caller must compare teams
    // afterwards, as Create does.
    if (conversation.Kind != domain::kConversationKindTeam ||
        (!team_id.empty() && conversation.TeamID != team_id)) {
      return base::Fail(ErrOtherTeamTask);
    }
    return conversation;
  }
  if (team_id.empty()) return base::Fail(refusal("请选择主责团队"));
  VELMAR_ASSIGN_OR_RETURN(std::vector<domain::Conversation> conversations,
                          conversations_->ListConversations(ctx));
  for (domain::Conversation& conversation : conversations) {
    if (conversation.Kind == domain::kConversationKindTeam && conversation.TeamID == team_id) {
      return std::move(conversation);
    }
  }
  return base::Fail(refusal("找不到主责团队"));
}

base::Status Service::validateTaskMembers(const base::Context& ctx, std::string_view assignee_id,
                                          std::string_view team_id, std::string_view conversation_id,
                                          const std::vector<domain::ID>& collaborators) {
  if (assignee_id.empty() && collaborators.empty()) return base::Ok();
  VELMAR_ASSIGN_OR_RETURN(std::vector<domain::Employee> employees, employees_->ListEmployees(ctx));
  // The conditions must all hold for one record: the right ID with an inactive status, or with
  // another conversation of the same team, is refused the same way as an unknown ID.
  auto check = [&](std::string_view id) -> base::Status {
    for (const domain::Employee& employee : employees) {
      if (employee.ID == id && employee.Status == domain::kEmployeeStatusActive &&
          employee.TeamID == team_id && employee.ConversationID == conversation_id) {
        return base::Ok();
      }
    }
    return base::Fail(refusal("员工 " + std::string(id) + " 不属于当前团队或已停用"));
  };
  if (!assignee_id.empty()) VELMAR_TRY(check(assignee_id));
  for (const domain::ID& id : collaborators) {
    if (!id.empty()) VELMAR_TRY(check(id));
  }
  return base::Ok();
}

base::Result<domain::TeamTask> Service::Create(const base::Context& ctx, const TeamTaskActor& actor,
                                               const TeamTaskCreateInput& input) {
  VELMAR_TRY(requireStore());
  if (!hasLeaderRights(actor)) return base::Fail(refusal("只有团队负责人可以创建团队任务"));
  const std::string_view actor_team = base::TrimSpace(actor.TeamID);
  // Only the chairman picks the team from the input; for a leader input.TeamID is ignored.
  const std::string_view team = actor.IsChairman ? base::TrimSpace(input.TeamID) : actor_team;
  VELMAR_ASSIGN_OR_RETURN(domain::Conversation conversation,
                          resolveTeamConversation(ctx, team, input.ConversationID));
  // Matters for a leader without a team who names a conversation: resolveTeamConversation skips
  // its team comparison for an empty team, and here the empty team fails against any conversation
  // that has one.
  if (!actor.IsChairman && actor_team != conversation.TeamID) return base::Fail(ErrOtherTeamTask);
  VELMAR_ASSIGN_OR_RETURN(std::string title, requiredText(input.Title, kTitleRequired));
  VELMAR_ASSIGN_OR_RETURN(std::string criteria, requiredText(input.AcceptanceCriteria, kCriteriaRequired));
  VELMAR_ASSIGN_OR_RETURN(domain::TeamTaskPriority priority, normalizePriority(input.Priority));
  VELMAR_TRY(validateTaskMembers(ctx, input.AssigneeEmployeeID, conversation.TeamID, conversation.ID,
                                 input.CollaboratorEmployeeIDs));
  if (!input.ParentTaskID.empty()) {
    auto parent = tasks_->GetTeamTask(ctx, input.ParentTaskID);
    if (!parent) return base::Fail(base::Error::Wrap("读取父任务失败", parent.error()));
    // Sharing the team is not enough: a parent in another conversation of the same team is refused
    // as well.
    if (parent->TeamID != conversation.TeamID || parent->ConversationID != conversation.ID) {
      return base::Fail(ErrOtherTeamTask);
    }
  }
  VELMAR_ASSIGN_OR_RETURN(
      std::vector<domain::ID> dependencies,
      validateDependencies(ctx, input.ParentTaskID, conversation, input.DependencyTaskIDs));

  const base::Time created = now();
  // The checked title, criteria, priority and dependencies are moved in, so those locals must not
  // be used afterwards. Status starts as unclaimed and dispatch as pending even when an assignee
  // is given.
  const domain::TeamTask task{
      .ID = domain::NewID("task"),
      .TeamID = conversation.TeamID,
      .ConversationID = conversation.ID,
      .ParentTaskID = input.ParentTaskID,
      .DependencyTaskIDs = std::move(dependencies),
      .Title = std::move(title),
      .Detail = std::string(base::TrimSpace(input.Detail)),
      .AcceptanceCriteria = std::move(criteria),
      .Status = std::string(domain::kTaskUnclaimed),
      .Priority = std::move(priority),
      .AssigneeEmployeeID = input.AssigneeEmployeeID,
      .CollaboratorEmployeeIDs = normalizeIDs(input.CollaboratorEmployeeIDs),
      .DueAt = cloneTime(input.DueAt),
      .Origin = std::string(actor.IsChairman ? domain::kTaskOriginChairman : domain::kTaskOriginTeam),
      .CreatedByEmployeeID = actor.EmployeeID,
      .UpdatedByEmployeeID = actor.EmployeeID,
      .DispatchStatus = std::string(domain::kDispatchPending),
      .Revision = 1,
      .CreatedAt = created,
      .UpdatedAt = created,
  };
  VELMAR_TRY(tasks_->CreateTeamTask(ctx, task));
  return task;
}

base::Result<domain::TeamTask> Service::Update(const base::Context& ctx, const TeamTaskActor& actor,
                                               std::string_view id, int64_t expected_revision,
                                               const TeamTaskUpdateInput& input) {
  VELMAR_ASSIGN_OR_RETURN(domain::TeamTask task, Get(ctx, actor, id));
  if (!hasLeaderRights(actor)) return base::Fail(refusal(std::string(kLeaderEditsOnly)));
  // An unset optional keeps the stored value; one set to blanks is refused, since a title cannot
  // be cleared.
  if (input.Title) {
    VELMAR_ASSIGN_OR_RETURN(task.Title, requiredText(*input.Title, kTitleRequired));
  }
  if (input.Detail) task.Detail = std::string(base::TrimSpace(*input.Detail));
  if (input.AcceptanceCriteria) {
    VELMAR_ASSIGN_OR_RETURN(task.AcceptanceCriteria,
                            requiredText(*input.AcceptanceCriteria, kCriteriaRequired));
  }
  if (input.Priority) {
    VELMAR_ASSIGN_OR_RETURN(task.Priority, normalizePriority(*input.Priority));
  }
  if (input.CollaboratorEmployeeIDs) {
    // The current assignee is checked along with the new collaborators, so this edit fails when
    // the assignee has since become inactive, even if each new collaborator is fine.
    VELMAR_TRY(validateTaskMembers(ctx, task.AssigneeEmployeeID, task.TeamID, task.ConversationID,
                                   *input.CollaboratorEmployeeIDs));
    task.CollaboratorEmployeeIDs = normalizeIDs(*input.CollaboratorEmployeeIDs);
  }
  // Either sign counts as an edit: DueAtSet lets an empty DueAt replace the stored time, DueAt
  // alone sets a new one, and with neither the stored time stays.
  if (input.DueAtSet || input.DueAt) task.DueAt = cloneTime(input.DueAt);
  return save(ctx, expected_revision, actor.EmployeeID, std::move(task));
}

base::Result<TeamTaskDefinitionUpdate> Service::UpdateDefinition(const base::Context& ctx,
                                                                 const TeamTaskActor& actor,
                                                                 std::string_view id,
                                                                 int64_t expected_revision,
                                                                 const TeamTaskUpdateInput& input) {
  VELMAR_ASSIGN_OR_RETURN(domain::TeamTask task, Get(ctx, actor, id));
  // Compared up front so that the change labels below are worked out against the version the
  // caller names; save compares again.
  if (expected_revision != task.Revision) return base::Fail(ErrTaskRevisionConflict);
  if (!hasLeaderRights(actor)) return base::Fail(refusal(std::string(kLeaderEditsOnly)));
  if (!taskDefinitionEditable(task)) return base::Fail(refusal("只能修改待认领、进行中或受阻任务"));

  std::vector<std::string> changes;
  // Compares before assigning and records a label only on a real difference. Values arrive already
  // trimmed or normalized, so a title that differs only by outer blanks adds no label. The auto
  // parameters let one lambda serve both the text fields and the priority.
  auto change = [&changes](auto& field, auto value, std::string_view label) {
    if (field == value) return;
    field = std::move(value);
    changes.emplace_back(label);
  };
  if (input.Title) {
    VELMAR_ASSIGN_OR_RETURN(std::string title, requiredText(*input.Title, kTitleRequired));
    change(task.Title, std::move(title), "任务标题");
  }
  if (input.Detail) change(task.Detail, std::string(base::TrimSpace(*input.Detail)), "任务说明");
  if (input.AcceptanceCriteria) {
    VELMAR_ASSIGN_OR_RETURN(std::string criteria, requiredText(*input.AcceptanceCriteria, kCriteriaRequired));
    change(task.AcceptanceCriteria, std::move(criteria), "验收标准");
  }
  if (input.Priority) {
    VELMAR_ASSIGN_OR_RETURN(domain::TeamTaskPriority priority, normalizePriority(*input.Priority));
    change(task.Priority, std::move(priority), "优先级");
  }
  // Unlike Update, this looks at DueAt only when DueAtSet is true; a DueAt given alone is ignored.
  if (input.DueAtSet && !sameTime(task.DueAt, input.DueAt)) {
    task.DueAt = cloneTime(input.DueAt);
    changes.emplace_back("截止时间");
  }
  // Returns before save, so an edit without effect does not raise the revision and cannot outdate
  // other callers.
  if (changes.empty()) return base::Fail(refusal("任务内容没有变化"));
  VELMAR_ASSIGN_OR_RETURN(domain::TeamTask saved,
                          save(ctx, expected_revision, actor.EmployeeID, std::move(task)));
  return TeamTaskDefinitionUpdate{.Changes = std::move(changes), .Task = std::move(saved)};
}

base::Result<domain::TeamTask> Service::save(const base::Context& ctx, int64_t expected_revision,
                                             std::string_view employee_id, domain::TeamTask task) {
  // Example: two callers read revision 4 and both pass this comparison. The first write stores 5;
  // the second still hands the store 4, gets ErrConflict there and comes out with
  // ErrTaskRevisionConflict.
  if (expected_revision != task.Revision) return base::Fail(ErrTaskRevisionConflict);
  // The returned task carries the new revision, which a caller can name as the base of its next
  // edit.
  task.Revision = expected_revision + 1;
  task.UpdatedAt = now();
  task.UpdatedByEmployeeID = std::string(employee_id);
  auto written = tasks_->UpdateTeamTask(ctx, task, expected_revision);
  if (!written) {
    if (base::Is(written.error(), store::ErrConflict)) return base::Fail(ErrTaskRevisionConflict);
    return base::Fail(written.error());
  }
  return task;
}

}  // namespace velmar::teamtask
