// The time text of the memory database: UTC, RFC 3339 with a "Z", whole seconds and up to nine
// fraction digits with trailing zeros dropped ("2025-03-01T10:20:00.5Z"). Since the number of
// fraction digits varies, texts are never compared as text: readers parse them and compare
// instants.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"
#include "internal/base/time.h"

namespace velmar::longmemory {

// The text of a required time column (the zero time as "0001-01-01T00:00:00Z").
std::string memoryTimeText(const base::Time& t);
// The text of an optional time column: empty for the zero time.
std::string optionalMemoryTimeText(const base::Time& t);

// A required time; text that is not RFC 3339 fails with the parse error, which names column.
base::Result<base::Time> parseMemoryTime(std::string_view column, std::string_view text);
// An optional time: blank text is the zero time.
base::Result<base::Time> parseOptionalMemoryTime(std::string_view column, std::string_view text);

}  // namespace velmar::longmemory
