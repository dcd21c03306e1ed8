// Scheduled reminders: a message that a scanner sends to an agent of a team conversation on an
// interval or cron schedule. Validation and schedule arithmetic belong to the chairman desk.
//
// Thread-safety: plain values; copies are independent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"
#include "internal/domain/id.h"

namespace velmar::domain {

using ReminderScheduleType = std::string;
inline constexpr std::string_view kReminderInterval = "interval";
inline constexpr std::string_view kReminderCron = "cron";

// Only "active" reminders fire; "completed" ones have reached their repeat count.
using ReminderTaskStatus = std::string;
inline constexpr std::string_view kReminderActive = "active";
inline constexpr std::string_view kReminderPaused = "paused";
inline constexpr std::string_view kReminderCancelled = "cancelled";
inline constexpr std::string_view kReminderCompleted = "completed";
inline constexpr std::string_view kReminderArchived = "archived";

struct ReminderTask {
  domain::ID ID;              // "remtask" prefix
  domain::ID ConversationID;  // the team conversation of the target
  std::string TargetAgentID;  // the agent of that conversation that receives the reminder
  domain::ID TargetEmployeeID;
  std::string Message;
  ReminderScheduleType ScheduleType;
  base::Time NextRemindAt;
  int64_t IntervalSeconds = 0;  // the period of an interval reminder
  std::string CronExpression;   // six fields with seconds, or a descriptor
  std::string TimeZone;         // IANA name, for a cron reminder
  int64_t RepeatCount = 0;      // how many times it fires in all; 0: without end
  ReminderTaskStatus Status;
  std::optional<base::Time> LastTriggeredAt;
  int64_t TriggerCount = 0;
  base::Time CreatedAt;
  base::Time UpdatedAt;

  bool operator==(const ReminderTask&) const = default;
};

constexpr auto JsonFields(std::type_identity<ReminderTask>) {
  using base::JsonField;
  using enum base::Omit;
  using R = ReminderTask;
  return std::tuple{JsonField("id", &R::ID),
                    JsonField("conversationId", &R::ConversationID),
                    JsonField("targetAgentId", &R::TargetAgentID),
                    JsonField("targetEmployeeId", &R::TargetEmployeeID),
                    JsonField("message", &R::Message),
                    JsonField("scheduleType", &R::ScheduleType),
                    JsonField("nextRemindAt", &R::NextRemindAt),
                    JsonField("intervalSeconds", &R::IntervalSeconds, kEmpty),
                    JsonField("cronExpression", &R::CronExpression, kEmpty),
                    JsonField("timeZone", &R::TimeZone, kEmpty),
                    JsonField("repeatCount", &R::RepeatCount, kEmpty),
                    JsonField("status", &R::Status),
                    JsonField("lastTriggeredAt", &R::LastTriggeredAt, kEmpty),
                    JsonField("triggerCount", &R::TriggerCount),
                    JsonField("createdAt", &R::CreatedAt),
                    JsonField("updatedAt", &R::UpdatedAt)};
}

// Which reminders a listing returns: each empty text ignored; archived reminders only with
// IncludeArchived. Not serialised.
struct ReminderTaskFilter {
  ReminderTaskStatus Status;
  domain::ID ConversationID;
  std::string TargetAgentID;
  domain::ID TargetEmployeeID;
  bool IncludeArchived = false;
};

}  // namespace velmar::domain
