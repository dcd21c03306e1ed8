/*
 * Converts between severity levels and their names. Parsing accepts only a few fixed words, while
 * naming covers values between and outside the named levels too, so LevelName output such as
 * "INFO+2" does not parse back to the same level.
 */
#include "internal/logging/level.h"

#include "internal/base/text.h"

namespace velmar::logging {

Level ParseLevel(std::string_view text) {
  const std::string name = base::LowerTrimmed(text);
  if (name == "debug") return Level::kDebug;
  if (name == "warn" || name == "warning") return Level::kWarn;
  if (name == "error") return Level::kError;
  // Empty or unknown text falls back to kInfo without reporting an error.
  return Level::kInfo;
}

std::string LevelName(Level level) {
  const int value = static_cast<int>(level);
  auto named = [](const char* base_name, int offset) {
    std::string out = base_name;
    if (offset > 0) out += "+" + std::to_string(offset);
    // std::to_string supplies the minus sign itself; only values below kDebug get a negative
    // offset, such as "DEBUG-1".
    if (offset < 0) out += std::to_string(offset);
    return out;
  };
  if (value < static_cast<int>(Level::kInfo)) return named("DEBUG", value - static_cast<int>(Level::kDebug));
  if (value < static_cast<int>(Level::kWarn)) return named("INFO", value - static_cast<int>(Level::kInfo));
  if (value < static_cast<int>(Level::kError)) return named("WARN", value - static_cast<int>(Level::kWarn));
  return named("ERROR", value - static_cast<int>(Level::kError));
}

}  // namespace velmar::logging
