// Log levels: how important a record is. A logger writes a record when the record's level is at or
// above the logger's own. The values leave room between the named levels, so a level between two
// names is written as the lower name plus the difference ("INFO+2").
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace velmar::logging {

enum class Level : int {
  kDebug = -4,
  kInfo = 0,
  kWarn = 4,
  kError = 8,
};

// "debug" -> kDebug, "warn" or "warning" -> kWarn, "error" -> kError, after trimming blanks and
// ignoring letter case; anything else ("info", "", "fatal") -> kInfo.
Level ParseLevel(std::string_view text);

// The level as records write it: "DEBUG", "INFO", "WARN", "ERROR" (or e.g. "WARN-1").
std::string LevelName(Level level);

}  // namespace velmar::logging
