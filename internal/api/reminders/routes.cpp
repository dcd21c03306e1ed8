/*
 * Binds each reminder endpoint's method and path to a private handler.
 */
#include "internal/api/reminders/routes.h"

namespace velmar::api::reminders {

ReminderRoutes::ReminderRoutes(ReminderRoutesDeps deps) : deps_(std::move(deps)) {
  if (deps_.Clock == nullptr) deps_.Clock = &base::SystemClock();
}

std::vector<Route> ReminderRoutes::Routes() {
  // Every handler captures this, so the object must stay at its address for as long as the routes
  // serve.
  return {
      {"GET /api/reminders", [this](auto& r, auto& w) { handleListReminders(r, w); }},
      {"POST /api/reminders", [this](auto& r, auto& w) { handleCreateReminder(r, w); }},
      {"POST /api/reminders/", [this](auto& r, auto& w) { handleReminderAction(r, w); }},
  };
}

}  // namespace velmar::api::reminders
