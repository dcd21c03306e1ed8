// The zone a cron reminder's fields are read in: an IANA zone of the system's zone database, or
// the system's local zone under the name "Local" (the zone TZ names, else /etc/localtime; an empty
// TZ, or one that names no zone of the database, counts as UTC, as the C library reads it).
//
// Thread-safety: pure functions; the zone database is loaded once, on first use, by any thread.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"
#include "internal/reminder/cron_schedule.h"

namespace velmar::reminder {

inline constexpr std::string_view kLocalZoneName = "Local";

struct ReminderZone {
  const date::time_zone* zone = nullptr;  // owned by the zone database, for the life of the process
  std::string name;                       // "Local", or the name as given (trimmed)
};

// The zone of name (trimmed; empty or "local" in any case: the local zone). Errors: "timezone
// 无效，请使用 IANA 时区名称，例如 Asia/Shanghai" for a name the database does not know.
base::Result<ReminderZone> reminderLocation(std::string_view name);

}  // namespace velmar::reminder
