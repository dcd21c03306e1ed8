/*
 * Converts between instants and database text; the optional functions wrap the required ones and
 * map the zero time to empty text and back.
 */
#include "internal/longmemory/memory_time.h"

#include "internal/base/text.h"

namespace velmar::longmemory {

std::string memoryTimeText(const base::Time& t) { return t.UTC().FormatRFC3339Nano(); }

std::string optionalMemoryTimeText(const base::Time& t) { return t.IsZero() ? std::string() : memoryTimeText(t); }

base::Result<base::Time> parseMemoryTime(std::string_view column, std::string_view text) {
  auto parsed = base::Time::ParseRFC3339(text);
  if (!parsed) return base::Fail(base::Error::Wrap(std::string("memory.db ") + std::string(column), parsed.error()));
  // Converting to UTC drops the written offset: "12:00:00+02:00" becomes 10:00:00.
  return parsed->UTC();
}

base::Result<base::Time> parseOptionalMemoryTime(std::string_view column, std::string_view text) {
  if (base::TrimSpace(text).empty()) return base::Time();
  return parseMemoryTime(column, base::TrimSpace(text));
}

}  // namespace velmar::longmemory
