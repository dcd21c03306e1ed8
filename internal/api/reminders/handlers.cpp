// The reminder endpoints' handlers (routes.h): the query and the body as internal/reminder takes
// them, its refusals as the chairman reads them, and the records as JSON.
#include <string>
#include <utility>

#include "internal/api/json_response.h"
#include "internal/api/path_helpers.h"
#include "internal/api/read_json.h"
#include "internal/api/reminders/routes.h"
#include "internal/base/text.h"
#include "internal/reminder/create.h"
#include "internal/reminder/status_change.h"
#include "internal/store/conversation_store.h"
#include "internal/store/employee_store.h"
#include "internal/store/errors.h"
#include "internal/store/reminder_task_store.h"

namespace velmar::api::reminders {
namespace {

namespace rem = ::velmar::reminder;

constexpr std::string_view kActionPrefix = "/api/reminders/";

// The kind of each sentinel sets the status of its answer: kInvalidArgument gives 400 and
// kNotFound gives 404.
const base::Error kErrBadBody = base::Error::Sentinel("提醒任务内容格式不正确", base::ErrorKind::kInvalidArgument);
const base::Error kErrNoIDOrAction = base::Error::Sentinel("缺少提醒任务 ID 或操作", base::ErrorKind::kInvalidArgument);
const base::Error kErrUnknownAction = base::Error::Sentinel("提醒任务操作不存在", base::ErrorKind::kNotFound);
const base::Error kErrReminderNotFound = base::Error::Sentinel("提醒任务不存在", base::ErrorKind::kNotFound);
const base::Error kErrNotPaused = base::Error::Sentinel("只有已暂停的提醒任务可以恢复", base::ErrorKind::kInvalidArgument);
const base::Error kErrRepeatReached =
    base::Error::Sentinel("提醒任务已经达到重复次数，不能恢复", base::ErrorKind::kInvalidArgument);
const base::Error kErrResumeSchedule =
    base::Error::Sentinel("提醒任务调度配置无效，无法恢复", base::ErrorKind::kInvalidArgument);
const base::Error kErrNotFinished =
    base::Error::Sentinel("只能关闭已完成或已取消的提醒任务", base::ErrorKind::kInvalidArgument);

// Keys left out of the body keep these defaults, so a missing intervalSeconds reaches the schedule
// rules as 0 and is refused there for an interval schedule, while a repeatCount of 0 is accepted.
struct createReminderRequest {
  std::string Message;
  std::string TargetEmployeeID;
  std::string ScheduleType;
  int64_t IntervalSeconds = 0;
  std::string CronExpression;
  std::string TimeZone;
  int64_t RepeatCount = 0;
};

// A value of the wrong type, such as "intervalSeconds":"60" or 1.5, already fails in the decoder,
// so the create handler answers it with kErrBadBody and the schedule rules do not see it.
constexpr auto JsonFields(std::type_identity<createReminderRequest>) {
  using base::JsonField;
  using R = createReminderRequest;
  return std::tuple{JsonField("message", &R::Message),
                    JsonField("targetEmployeeId", &R::TargetEmployeeID),
                    JsonField("scheduleType", &R::ScheduleType),
                    JsonField("intervalSeconds", &R::IntervalSeconds),
                    JsonField("cronExpression", &R::CronExpression),
                    JsonField("timeZone", &R::TimeZone),
                    JsonField("repeatCount", &R::RepeatCount)};
}

// Blanks around a filter value do not count: "?status=%20paused%20" filters by "paused".
std::string trimmedQuery(const httpserver::Request& r, std::string_view name) {
  return std::string(base::TrimSpace(r.Query(name)));
}

// Every failure of the reminder desk that has no answer of its own, a store's included, is the
// caller's to correct, whatever its own kind.
base::Error refusal(const base::Error& err) {
  // Replaces the kind but keeps the text, so a store failure is answered with 400 and the store's
  // own message.
  return base::Error::WithKind(base::ErrorKind::kInvalidArgument, err);
}

// An unknown reminder has a text of its own; the status rules answer in the chairman's words.
void writeReminderError(httpserver::ResponseWriter& w, const base::Error& err) {
  const struct {
    const base::Error& cause;
    const base::Error& answer;
  } answers[] = {{store::ErrNotFound, kErrReminderNotFound},
                 {rem::ErrNotPaused, kErrNotPaused},
                 {rem::ErrRepeatReached, kErrRepeatReached},
                 {rem::ErrResumeSchedule, kErrResumeSchedule},
                 {rem::ErrNotFinished, kErrNotFinished}};
  // The first cause that matches decides the answer. An error that matches none of them keeps its
  // own text and goes out through refusal.
  for (const auto& a : answers) {
    if (base::Is(err, a.cause)) return writeError(w, a.answer);
  }
  writeError(w, refusal(err));
}

void writeReminder(httpserver::ResponseWriter& w, int status, const domain::ReminderTask& task) {
  writeJSON(w, status, base::Json{{"reminder", base::ToJson(task)}});
}

}  // namespace

void ReminderRoutes::handleListReminders(httpserver::Request& r, httpserver::ResponseWriter& w) {
  // The answer is written as the rows are read, each reminder encoded from its record as soon as
  // it is decoded: a long list is never held, as records or as JSON values.
  std::string answer = R"({"reminders":[)";
  // The comma is written before each row but the first, so no rows give {"reminders":[]} and two
  // rows give [a,b] with no trailing comma.
  bool first = true;
  base::Status listed = deps_.Reminders->VisitReminderTasks(
      r.Context(),
      {.Status = trimmedQuery(r, "status"),
       .ConversationID = trimmedQuery(r, "conversationId"),
       .TargetAgentID = trimmedQuery(r, "targetAgentId"),
       .TargetEmployeeID = trimmedQuery(r, "targetEmployeeId"),
       .IncludeArchived = r.Query("includeArchived") == "true"},
      [&](domain::ReminderTask&& task) {
        if (!first) answer += ',';
        first = false;
        base::AppendJsonText(answer, task);
        return base::Ok();
      });
  // Nothing has been sent up to this point, so a read that fails after some rows can still be
  // answered with an error status; the partly built text is dropped.
  if (!listed) {
    writeError(w, refusal(listed.error()));
    return;
  }
  answer += "]}";
  writeJSONText(w, 200, std::move(answer));
}

void ReminderRoutes::handleCreateReminder(httpserver::Request& r, httpserver::ResponseWriter& w) {
  createReminderRequest body;
  // An empty body also ends here: readJSON reports kErrEmptyBody, which is answered with
  // kErrBadBody.
  if (base::Status read = readJSON(r, body); !read) {
    // A body of another type is refused as everywhere in the API; one that does not decode, in
    // the reminder form's words.
    writeError(w, base::Is(read.error(), kErrBodyNotJSON) ? read.error() : kErrBadBody);
    return;
  }
  // The target is resolved before anything is written, so an unknown employee, or one without a
  // conversation, leaves no reminder behind.
  auto target =
      rem::ResolveEmployeeTarget(r.Context(), *deps_.Employees, *deps_.Conversations, body.TargetEmployeeID);
  if (!target) {
    writeError(w, refusal(target.error()));
    return;
  }
  // The text fields are moved out of body here, so they must not be read from it afterwards.
  auto created = rem::CreateTask(r.Context(), *deps_.Reminders, deps_.Clock->Now(),
                                 {.Message = std::move(body.Message),
                                  .ScheduleType = std::move(body.ScheduleType),
                                  .IntervalSeconds = body.IntervalSeconds,
                                  .CronExpression = std::move(body.CronExpression),
                                  .TimeZone = std::move(body.TimeZone),
                                  .RepeatCount = body.RepeatCount,
                                  .Target = *target});
  if (!created) {
    writeError(w, refusal(created.error()));
    return;
  }
  writeReminder(w, 201, *created);
}

void ReminderRoutes::handleReminderAction(httpserver::Request& r, httpserver::ResponseWriter& w) {
  // "/api/reminders/abc/pause" splits into the ID "abc" and the action "pause". A path with no
  // action, with nothing after the prefix, or with further segments gives no value.
  const auto nested = splitNestedPath(r.Path(), kActionPrefix);
  if (!nested) {
    writeError(w, kErrNoIDOrAction);
    return;
  }
  const std::string& action = nested->Action;
  // Checked before the store is read, so an unknown action gets its own 404 even for an ID that
  // does not exist. The choice below relies on this check: its last branch takes whatever is left
  // to be "archive". A new action has to be added in both places.
  if (action != "cancel" && action != "pause" && action != "resume" && action != "archive") {
    writeError(w, kErrUnknownAction);
    return;
  }
  const base::Context& ctx = r.Context();
  auto read = deps_.Reminders->GetReminderTask(ctx, nested->ID);
  if (!read) {
    writeReminderError(w, read.error());
    return;
  }
  // One reading of the clock serves the whole change, so the times derived from it agree with each
  // other.
  const base::Time now = deps_.Clock->Now();
  // The record in read can be out of date by the time the change is written. The status functions
  // therefore get the store as well as the record, and a delivery that lands in between keeps its
  // count and times.
  base::Result<domain::ReminderTask> changed =
      action == "cancel"   ? rem::SetReminderStatus(ctx, *deps_.Reminders, *read, now, std::string(domain::kReminderCancelled))
      : action == "pause"  ? rem::SetReminderStatus(ctx, *deps_.Reminders, *read, now, std::string(domain::kReminderPaused))
      : action == "resume" ? rem::ResumeReminder(ctx, *deps_.Reminders, *read, now)
                           : rem::ArchiveReminder(ctx, *deps_.Reminders, *read, now);
  if (!changed) {
    writeReminderError(w, changed.error());
    return;
  }
  writeReminder(w, 200, *changed);
}

}  // namespace velmar::api::reminders
