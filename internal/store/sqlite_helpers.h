// Helpers shared by every operation file of the state store: the text of time columns, the
// affected-row rule of updates and deletes, the recognition of constraint errors, and the
// context check that opens most operations.
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"

namespace velmar::store {

// The text of a time column: UTC with exactly nine fraction digits and "Z"
// ("2025-03-01T00:15:30.123456700Z"), so that comparing the texts byte by byte orders the times;
// the zero time is empty text. Every time column is written with it, and every query that compares
// a column with a moment formats that moment with it.
std::string timeString(const base::Time& t);

// Reads back a time column of the tables with plain columns: RFC 3339 text, surrounding blanks
// ignored. Empty text is the zero time for the tables that write the zero time so (kZeroTime), and
// an error for those that write every time in full (kInvalid). column ("table.column") names the
// column in the error.
enum class EmptyTimeText { kZeroTime, kInvalid };
base::Result<base::Time> parseTimeColumn(std::string_view column, std::string_view text, EmptyTimeText empty);

// The result of a write statement as an update or delete must see it: its error if it failed,
// ErrNotFound if it changed no row, success otherwise.
base::Status sqliteRequireAffected(const base::Result<int64_t>& affected);

// True when err is present and carries SQLite's result code of a constraint violation (UNIQUE,
// PRIMARY KEY, NOT NULL, CHECK...: SQLITE_CONSTRAINT and its extended codes) as its SQLiteErrorCode
// payload, also when wrapped. The text is not looked at: an error that only says "constraint" is
// not one.
bool isSQLiteConstraintError(const std::optional<base::Error>& err);
template <class T>
bool isSQLiteConstraintError(const base::Result<T>& result) {
  return !result.has_value() && isSQLiteConstraintError(std::optional<base::Error>(result.error()));
}

// Whether the error is a PRIMARY KEY or UNIQUE violation: a row with the same key exists (a
// trigger's RAISE or another constraint is not one).
bool isSQLiteDuplicateKeyError(const std::optional<base::Error>& err);
template <class T>
bool isSQLiteDuplicateKeyError(const base::Result<T>& result) {
  return !result.has_value() && isSQLiteDuplicateKeyError(std::optional<base::Error>(result.error()));
}

// The context's error when it has already ended (cancelled or past its deadline), else success.
// Operations call it before their first statement.
base::Status CheckContext(const base::Context& ctx);

}  // namespace velmar::store
