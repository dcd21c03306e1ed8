#include "internal/reminder/zone.h"

#include <date/tz.h>

#include <cstdlib>
#include <stdexcept>

#include "internal/base/text.h"
#include "internal/reminder/errors.h"

namespace velmar::reminder {
namespace {

const date::time_zone* findZone(std::string_view name) {
  try {
    return date::locate_zone(name);
  } catch (const std::runtime_error&) {
    return nullptr;
  }
}

// TZ as the C library reads a zone file name: an optional leading ':', and a path into the zone
// folder stands for the zone of that name; set but empty, it is UTC.
const date::time_zone* localZone() {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr) {
    try {
      return date::current_zone();
    } catch (const std::runtime_error&) {
      return findZone("UTC");
    }
  }
  std::string_view name(tz);
  if (name.starts_with(':')) name.remove_prefix(1);
  if (name.empty()) return findZone("UTC");
  constexpr std::string_view kZoneFolder = "zoneinfo/";
  if (name.starts_with('/')) {
    if (const size_t at = name.rfind(kZoneFolder); at != std::string_view::npos) name.remove_prefix(at + kZoneFolder.size());
  }
  const date::time_zone* zone = findZone(name);
  return zone != nullptr ? zone : findZone("UTC");
}

}  // namespace

base::Result<ReminderZone> reminderLocation(std::string_view name_in) {
  const std::string_view name = base::TrimSpace(name_in);
  if (name.empty() || base::ToLowerASCII(name) == "local") {
    const date::time_zone* zone = localZone();
    if (zone == nullptr) return base::Fail(invalid(kErrInvalidTimeZone));
    return ReminderZone{zone, std::string(kLocalZoneName)};
  }
  const date::time_zone* zone = findZone(name);
  if (zone == nullptr) return base::Fail(invalid(kErrInvalidTimeZone));
  return ReminderZone{zone, std::string(name)};
}

}  // namespace velmar::reminder
