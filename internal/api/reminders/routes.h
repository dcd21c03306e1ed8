// ReminderRoutes: the chairman's reminders as the web interface manages them, under
// "/api/reminders": the list (filtered by the query), a new reminder for an employee, and the
// actions cancel, pause, resume and archive as "POST /api/reminders/<ID>/<action>" without a body.
// The local API has no accounts, so every reminder is the caller's to manage.
//
// Bodies use camelCase keys; answers carry the records as {"reminders": [...]} or
// {"reminder": {...}}. The checks and the status rules are internal/reminder's; every status
// change goes through its conditional write, so a delivery that lands between an action's read and
// its write keeps its count and times.
//
// Ownership: shares the store's views with the rest of the program.
// Errors: a create body that does not decode is 400 "提醒任务内容格式不正确" (one not sent as JSON
// 415, as everywhere in the API); an unknown reminder is 404 "提醒任务不存在"; an unknown action 404
// "提醒任务操作不存在"; a path without exactly an ID and an action 400 "缺少提醒任务 ID 或操作"; every
// other refusal or store failure 400 with its text.
// Thread-safety: the handlers keep no state; requests run concurrently.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "internal/api/route_group.h"
#include "internal/base/clock.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::store {
class ConversationStore;
class EmployeeStore;
class ReminderTaskStore;
}  // namespace velmar::store

namespace velmar::api::reminders {

struct ReminderRoutesDeps {
  std::shared_ptr<store::ReminderTaskStore> Reminders;
  std::shared_ptr<store::EmployeeStore> Employees;          // a new reminder's target
  std::shared_ptr<store::ConversationStore> Conversations;  // and its team conversation
  const base::Clock* Clock = nullptr;                       // null: base::SystemClock()
};

class ReminderRoutes final : public RouteGroup {
 public:
  explicit ReminderRoutes(ReminderRoutesDeps deps);

  std::vector<Route> Routes() override;

 private:
  void handleListReminders(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleCreateReminder(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleReminderAction(httpserver::Request& r, httpserver::ResponseWriter& w);

  ReminderRoutesDeps deps_;
};

}  // namespace velmar::api::reminders
