/*
 * Implements the six reminder tools that an agent can call. Each Execute checks that the stores
 * are present, reads its arguments, works out which employee is calling, checks that employee's
 * scope, and only then changes or lists reminders. The rules of creating and changing a reminder
 * live in internal/reminder; the code here turns their errors into texts for the model. Cancel and
 * pause share one body, while resume and archive have their own because they answer particular
 * errors with particular texts. The four tools that change an existing reminder find it through
 * the same lookup, which also enforces the scope.
 */
#include "internal/tools/reminders/reminder_tools.h"

#include <optional>
#include <string>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/reminder/create.h"
#include "internal/reminder/status_change.h"
#include "internal/store/conversation_store.h"
#include "internal/store/employee_store.h"
#include "internal/store/reminder_task_store.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/tool_call.h"
#include "internal/toolapi/tool_description.h"
#include "internal/tools/reminders/reminder_arguments.h"
#include "internal/tools/reminders/reminder_scope.h"
#include "internal/tools/reminders/reminder_text.h"
#include "internal/tools/team/roster.h"

namespace velmar::tools::reminders {
namespace {

namespace rem = ::velmar::reminder;

constexpr std::string_view kNoStore = "提醒存储不可用";
constexpr std::string_view kUnknownActor = "无法确认当前员工身份，不能管理提醒";
constexpr std::string_view kTargetDenied = "当前身份无权为该员工创建提醒";
constexpr std::string_view kListDenied = "当前身份无权查看该范围的提醒";
constexpr std::string_view kTaskUnreachable = "找不到提醒任务或当前身份无权操作";

base::AnyJson textProperty(std::string_view description) {
  return {{"type", "string"}, {"description", description}};
}

// The spec shared by the four tools that take nothing but a reminder ID. The ID is marked as
// required, yet reminderTaskByID still checks for it, since a call may arrive without one.
toolapi::Spec changeSpec(std::string_view name, std::string_view description) {
  return {.Name = std::string(name),
          .Description = std::string(description),
          .Parameters = toolapi::objectSchema(base::AnyJson{{"id", textProperty("提醒任务 ID，必填")}}, {"id"}),
          .PermissionMode = std::string(toolapi::kPermissionNone)};
}

// The keys are alternative spellings of one argument, such as target_employee_id and
// targetEmployeeId. Because the value is trimmed, callers that test for empty treat "  " like a
// missing argument.
std::string trimmedArg(const toolapi::ToolArguments& arguments, std::initializer_list<std::string_view> keys) {
  return std::string(base::TrimSpace(toolapi::stringArgAny(arguments, keys)));
}

// A refusal is a successful Result whose tool result is flagged as an error, so the model gets to
// read the text. base::Fail would fail the call itself instead.
domain::ToolResult refusal(const toolapi::Execution& execution, std::string_view text) {
  return toolapi::callResult(execution.Call, std::string(text), true);
}

// Has to pass before any of the three stores is dereferenced. The clock is not part of the test:
// it defaults to the system clock and must not be set to null.
bool complete(const ReminderToolDeps& deps) { return deps.Reminders && deps.Employees && deps.Conversations; }

// The reminder the call names by "id", when the caller may reach it; one text for every miss.
base::Result<domain::ReminderTask> reminderTaskByID(const base::Context& ctx, const ReminderToolDeps& deps,
                                                    const toolapi::Execution& execution) {
  const std::string id = trimmedArg(execution.Call.Arguments, {"id"});
  // A missing ID gets its own text, as it says nothing about which reminders exist.
  if (id.empty()) return base::Fail(base::Error::New("缺少提醒任务 ID", base::ErrorKind::kInvalidArgument));
  // Built once and used for a failed read, an unknown caller and a reminder out of scope alike, so
  // the answer does not reveal whether a foreign ID exists.
  const base::Error unreachable = base::Error::New(std::string(kTaskUnreachable), base::ErrorKind::kNotFound);
  auto task = deps.Reminders->GetReminderTask(ctx, id);
  if (!task) return base::Fail(unreachable);
  auto actor = currentReminderActor(ctx, *deps.Employees, execution);
  // The order matters: the actor is dereferenced only after the test that it was found.
  if (!actor || !reminderTaskAllowed(ctx, *deps.Employees, *actor, *task)) return base::Fail(unreachable);
  return task;
}

// The body of cancel and pause.
base::Result<domain::ToolResult> updateReminderTaskStatus(const base::Context& ctx, const ReminderToolDeps& deps,
                                                          const toolapi::Execution& execution,
                                                          std::string_view status, std::string_view label) {
  // An ended context is the one case that fails the call; from here on, every problem is answered
  // as a refusal.
  if (const auto ended = ctx.Err()) return base::Fail(*ended);
  if (!complete(deps)) return refusal(execution, kNoStore);
  auto task = reminderTaskByID(ctx, deps, execution);
  if (!task) return refusal(execution, task.error().Text());
  // Passes on the record just read, together with the current time. A delivery may have changed
  // the stored reminder since that read, so the answer below is built from the returned record and
  // not from the one read here.
  auto changed = rem::SetReminderStatus(ctx, *deps.Reminders, *task, deps.Clock->Now(), std::string(status));
  // The label opens both the success and the failure text, so a new caller needs a wording that
  // fits both.
  if (!changed) return refusal(execution, std::string(label) + "失败: " + changed.error().Text());
  return toolapi::callResult(execution.Call,
                             std::string(label) + "：" + changed->ID + "（当前状态：" + changed->Status + "）");
}

// Where a new reminder goes: the named employee's team conversation, or the caller itself where it
// works.
base::Result<rem::ReminderTarget> resolveReminderTarget(const base::Context& ctx, const ReminderToolDeps& deps,
                                                        const toolapi::Execution& execution) {
  const std::string named = trimmedArg(execution.Call.Arguments, {"target_employee_id", "targetEmployeeId"});
  // A failure here, such as an unknown employee, goes back to the caller with its own text. The
  // scope is not checked at this point; Execute does that on the resolved target.
  if (!named.empty()) return rem::ResolveEmployeeTarget(ctx, *deps.Employees, *deps.Conversations, named);
  // Without a named employee, the reminder goes to the calling agent in the conversation it is
  // working in.
  rem::ReminderTarget self{.ConversationID = execution.Conversation.ID, .AgentID = execution.AgentConfig.ID};
  // If no employee is found, EmployeeID stays empty and the target is still returned; Execute then
  // puts that ID through its employee lookup and scope check.
  if (auto me = team::currentEmployee(ctx, deps.Employees.get(), execution.AgentConfig.ID, execution.Conversation)) {
    self.EmployeeID = me->ID;
    self.EmployeeName = me->Name;
  }
  return self;
}

}  // namespace

// The descriptions are what the model reads to fill in a call, so they state rules that the code
// applies: a first delivery after one full interval, and no repeat_count for endless repeats. The
// enum and the minimum values describe valid input but do not replace the checks in Execute. Only
// message and schedule_type are required by the schema, because which of the other arguments are
// needed depends on the schedule type.
toolapi::Spec RegisterReminderTool::Spec() const {
  const base::AnyJson properties = {
      {"message", textProperty("提醒消息的内容，到点后会发送给目标员工")},
      {"schedule_type",
       {{"type", "string"},
        {"enum", {"interval", "cron"}},
        {"description", "调度类型：interval 表示固定秒数间隔；cron 表示 cron 日历规则。"}}},
      {"interval_seconds",
       {{"type", "integer"},
        {"minimum", 1},
        {"description", "interval 调度必填。首次在注册后的一个完整间隔触发，后续按相同秒数重复。"}}},
      {"cron_expression",
       textProperty("cron 调度必填。支持含秒的六段表达式，例如 0 0 9 * * *，也支持 @every 10s、@hourly、@daily。"
                    "不要在表达式内嵌 TZ 或 CRON_TZ。")},
      {"timezone", textProperty("cron 调度可选。IANA 时区名称，例如 Asia/Shanghai；不填时使用系统本地时区。")},
      {"repeat_count",
       {{"type", "integer"},
        {"minimum", 1},
        {"description", "可选，总成功触发次数。传 1 表示只提醒一次；不传表示无限重复。"}}},
      {"target_employee_id",
       textProperty("目标员工工号（如 0001），必须在当前身份可管理范围内。不填时默认通知当前调用工具的员工")},
  };
  return {.Name = "register_reminder",
          .Description =
              "注册定时提醒任务，支持 interval 固定秒数间隔和 cron 日历规则两种调度。两种调度的下次触发时间都由"
              "服务端计算，秒级间隔无需也不应调用 shell 查询当前时间。repeat_count 表示总成功触发次数：传 1 "
              "表示只提醒一次，不传表示无限重复。普通员工只能提醒自己，负责人可以提醒本团队成员，董事长助理可以"
              "提醒全公司员工。到点后系统会把提醒消息发送给目标员工；目标员工当前不在工作时也会被唤醒上线处理。",
          .Parameters = toolapi::objectSchema(properties, {"message", "schedule_type"}),
          .PermissionMode = std::string(toolapi::kPermissionNone)};
}

// Validates everything it can before asking the stores about the caller and the target, and
// creates the reminder as the last step, so a refusal on the way leaves no reminder behind. Unlike
// the other five tools, it does not test for an ended context first.
base::Result<domain::ToolResult> RegisterReminderTool::Execute(const base::Context& ctx,
                                                               const toolapi::Execution& execution) const {
  if (!complete(deps_)) return refusal(execution, kNoStore);
  const toolapi::ToolArguments& args = execution.Call.Arguments;
  const std::string message = trimmedArg(args, {"message"});
  if (message.empty()) return refusal(execution, "参数 message 不能为空");
  const std::string schedule_type = trimmedArg(args, {"schedule_type"});
  // The result has two layers: an error means the value is not a usable integer, such as "abc" or
  // 1.5, while an empty optional means the argument was not given. That is why the checks below
  // use both interval and *interval.
  auto interval = reminderIntegerArgument(args, "interval_seconds");
  if (!interval) return refusal(execution, interval.error().Text());
  auto repeat = reminderIntegerArgument(args, "repeat_count");
  if (!repeat) return refusal(execution, repeat.error().Text());
  // An explicit 0 is refused because 0 is what stands for endless further down; only leaving the
  // argument out may mean that.
  if (*repeat && **repeat < 1) return refusal(execution, "repeat_count 必须大于 0；不传表示无限重复");
  const std::string cron_expression = trimmedArg(args, {"cron_expression"});
  const std::string time_zone = trimmedArg(args, {"timezone"});

  int64_t interval_seconds = 0;
  if (schedule_type == domain::kReminderCron) {
    // Tests presence, not value, so a cron call with interval_seconds 0 is refused too.
    if (*interval) return refusal(execution, "cron 调度不能提供 interval_seconds");
  } else if (schedule_type == domain::kReminderInterval) {
    if (!*interval) return refusal(execution, "interval 调度必须提供 interval_seconds");
    // Only presence has been checked here. A value of 0 passes this point and is refused later,
    // before anything is stored.
    interval_seconds = **interval;
  } else {
    return refusal(execution, "schedule_type 只能是 interval 或 cron");
  }

  // The actor is who calls and the target is who gets reminded. They may be the same employee, and
  // the scope check needs both.
  auto actor = currentReminderActor(ctx, *deps_.Employees, execution);
  if (!actor) return refusal(execution, kUnknownActor);
  auto target = resolveReminderTarget(ctx, deps_, execution);
  if (!target) return refusal(execution, target.error().Text());
  // An employee that cannot be read and one outside the caller's scope get the same text. The
  // check also covers a target resolved to the caller itself.
  if (!deps_.Employees->GetEmployee(ctx, target->EmployeeID) ||
      !reminderTargetAllowed(ctx, *deps_.Employees, target->EmployeeID, *actor)) {
    return refusal(execution, kTargetDenied);
  }

  // A repeat count that was not given is passed as 0, which the texts show as endless. Faults in
  // the schedule itself, such as a five-field cron expression, come back as an error whose text
  // becomes the answer.
  auto created = rem::CreateTask(ctx, *deps_.Reminders, deps_.Clock->Now(),
                                 {.Message = message,
                                  .ScheduleType = schedule_type,
                                  .IntervalSeconds = interval_seconds,
                                  .CronExpression = cron_expression,
                                  .TimeZone = time_zone,
                                  .RepeatCount = repeat->value_or(0),
                                  .Target = *target});
  if (!created) return refusal(execution, created.error().Text());
  return toolapi::callResult(execution.Call, renderReminderTaskCreated(target->EmployeeName, *created));
}

// No argument is required, so the schema is written out by hand without a required list. It is the
// one tool of the six marked read-only.
toolapi::Spec ListRemindersTool::Spec() const {
  const base::AnyJson properties = {
      {"status", textProperty("可选：active、paused、cancelled、completed")},
      {"target_employee_id", textProperty("可选：目标员工工号")},
      {"conversation_id", textProperty("可选：会话 ID；不填则不按会话过滤")},
      {"include_archived", {{"type", "boolean"}, {"description", "是否包含已关闭/已归档的提醒任务。默认不包含。"}}},
  };
  return {.Name = "list_reminders",
          .Description = "列出当前身份可管理的提醒任务，可按状态、目标员工或会话筛选。普通员工只能看到自己的提醒，"
                         "负责人可以看到本团队的提醒，董事长助理可以看到全公司的提醒。返回每条任务的 ID、状态、"
                         "间隔或 cron 设置、下次提醒时间、触发进度和目标员工。",
          .Parameters = {{"type", "object"}, {"properties", properties}, {"additionalProperties", false}},
          .PermissionMode = std::string(toolapi::kPermissionReadonly)};
}

base::Result<domain::ToolResult> ListRemindersTool::Execute(const base::Context& ctx,
                                                            const toolapi::Execution& execution) const {
  if (const auto ended = ctx.Err()) return base::Fail(*ended);
  if (!complete(deps_)) return refusal(execution, kNoStore);
  const toolapi::ToolArguments& args = execution.Call.Arguments;
  auto actor = currentReminderActor(ctx, *deps_.Employees, execution);
  if (!actor) return refusal(execution, kUnknownActor);
  std::string target = trimmedArg(args, {"target_employee_id", "targetEmployeeId"});
  // A named target outside the scope is refused outright; an empty list would read as if that
  // employee had no reminders.
  if (!target.empty() && !reminderTargetAllowed(ctx, *deps_.Employees, target, *actor)) {
    return refusal(execution, kListDenied);
  }
  // A plain employee who names nobody is narrowed to itself in the query. For other roles the
  // target stays empty, and the loop below does the narrowing.
  if (target.empty() && actor->Role == domain::kEmployeeRoleEmployee) target = actor->ID;
  // Empty strings stand for filters that were not given. Archived reminders stay out unless
  // include_archived reads as true, even when the status asked for is archived.
  const domain::ReminderTaskFilter filter{
      .Status = trimmedArg(args, {"status"}),
      .ConversationID = trimmedArg(args, {"conversation_id", "conversationId"}),
      .TargetEmployeeID = target,
      .IncludeArchived = toolapi::boolArgAny(args, {"include_archived", "includeArchived"}).value_or(false)};
  auto listed = deps_.Reminders->ListReminderTasks(ctx, filter);
  if (!listed) return refusal(execution, "读取提醒任务失败: " + listed.error().Text());
  std::vector<domain::ReminderTask> allowed;
  // The filter knows nothing of the caller's scope, so each reminder is checked again. A team
  // leader naming no target, for example, gets rows of other teams from the query, and they are
  // dropped here. The kept tasks are moved out, so listed must not be read afterwards.
  for (domain::ReminderTask& task : *listed) {
    if (reminderTaskAllowed(ctx, *deps_.Employees, *actor, task)) allowed.push_back(std::move(task));
  }
  return toolapi::callResult(execution.Call, renderReminderTasks(allowed));
}

toolapi::Spec CancelReminderTool::Spec() const {
  return changeSpec("cancel_reminder", "取消一条提醒任务。取消后不会再触发。");
}

base::Result<domain::ToolResult> CancelReminderTool::Execute(const base::Context& ctx,
                                                             const toolapi::Execution& execution) const {
  // Only the status and the wording differ from pause; lookup, scope check and write are shared.
  return updateReminderTaskStatus(ctx, deps_, execution, domain::kReminderCancelled, "已取消提醒任务");
}

toolapi::Spec PauseReminderTool::Spec() const {
  return changeSpec("pause_reminder", "暂停一条 active 提醒任务。暂停期间不会补发错过的提醒。");
}

base::Result<domain::ToolResult> PauseReminderTool::Execute(const base::Context& ctx,
                                                            const toolapi::Execution& execution) const {
  return updateReminderTaskStatus(ctx, deps_, execution, domain::kReminderPaused, "已暂停提醒任务");
}

toolapi::Spec ResumeReminderTool::Spec() const {
  return changeSpec("resume_reminder",
                    "恢复一条 paused 提醒任务。如果恢复时下次提醒时间已经过期，系统会把它推进到恢复时间之后，"
                    "不补发暂停期间错过的提醒。");
}

base::Result<domain::ToolResult> ResumeReminderTool::Execute(const base::Context& ctx,
                                                             const toolapi::Execution& execution) const {
  // The same opening steps as updateReminderTaskStatus, in the same order: context, stores, then
  // lookup with scope.
  if (const auto ended = ctx.Err()) return base::Fail(*ended);
  if (!complete(deps_)) return refusal(execution, kNoStore);
  auto task = reminderTaskByID(ctx, deps_, execution);
  if (!task) return refusal(execution, task.error().Text());
  // The clock's time is passed in because the next reminder time has to lie after it.
  auto resumed = rem::ResumeReminder(ctx, *deps_.Reminders, *task, deps_.Clock->Now());
  if (!resumed) {
    const base::Error& err = resumed.error();
    // Both conditions are needed: the status carried by the error fills the text, and the error
    // kind confirms that not being paused was the reason. An error with only one of the two falls
    // through to the texts below.
    if (const auto* found = err.As<domain::ReminderTaskStatus>(); found && base::Is(err, rem::ErrNotPaused)) {
      return refusal(execution, "只有 paused 状态的提醒任务可以恢复，当前状态是 " + *found);
    }
    if (base::Is(err, rem::ErrRepeatReached)) return refusal(execution, "提醒任务已经达到 repeat_count，不能恢复");
    return refusal(execution, "恢复提醒任务失败: " + err.Text());
  }
  // The time comes from the returned record, since resuming may have moved it on from the one read
  // above.
  return toolapi::callResult(execution.Call, "已恢复提醒任务：" + resumed->ID + "，下次提醒时间：" +
                                                 formatReminderTime(resumed->NextRemindAt));
}

toolapi::Spec ArchiveReminderTool::Spec() const {
  return changeSpec("archive_reminder", "关闭一条已完成或已取消的提醒任务。关闭后默认列表不再显示它。");
}

base::Result<domain::ToolResult> ArchiveReminderTool::Execute(const base::Context& ctx,
                                                              const toolapi::Execution& execution) const {
  if (const auto ended = ctx.Err()) return base::Fail(*ended);
  if (!complete(deps_)) return refusal(execution, kNoStore);
  auto task = reminderTaskByID(ctx, deps_, execution);
  if (!task) return refusal(execution, task.error().Text());
  // The lookup has already settled who may do this; whether the reminder is finished is judged by
  // ArchiveReminder.
  auto archived = rem::ArchiveReminder(ctx, *deps_.Reminders, *task, deps_.Clock->Now());
  if (!archived) {
    // This error gets its own text because the model can act on it: cancel first, then archive.
    if (base::Is(archived.error(), rem::ErrNotFinished)) {
      return refusal(execution, "只能关闭已完成或已取消的提醒任务；运行中或已暂停的提醒请先取消。");
    }
    return refusal(execution, "关闭提醒任务失败: " + archived.error().Text());
  }
  return toolapi::callResult(execution.Call, "已关闭提醒任务：" + archived->ID + "。它不会再默认显示。");
}

}  // namespace velmar::tools::reminders
