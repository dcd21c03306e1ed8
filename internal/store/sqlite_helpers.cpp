#include "internal/store/sqlite_helpers.h"

#include <sqlite3.h>

#include "internal/base/text.h"
#include "internal/store/errors.h"
#include "internal/store/sqlite_db.h"

namespace velmar::store {

std::string timeString(const base::Time& t) {
  if (t.IsZero()) return std::string();
  return t.FormatFixedNanoUTC();
}

base::Result<base::Time> parseTimeColumn(std::string_view column, std::string_view text,
                                         EmptyTimeText empty) {
  text = base::TrimSpace(text);
  if (text.empty() && empty == EmptyTimeText::kZeroTime) return base::Time();
  auto parsed = base::Time::ParseRFC3339(text);
  if (!parsed) return base::Fail(base::Error::Wrap(std::string(column), parsed.error()));
  return *parsed;
}

base::Status sqliteRequireAffected(const base::Result<int64_t>& affected) {
  if (!affected) return base::Fail(affected.error());
  if (*affected == 0) return base::Fail(ErrNotFound);
  return base::Ok();
}

bool isSQLiteConstraintError(const std::optional<base::Error>& err) {
  if (!err.has_value()) return false;
  const SQLiteErrorCode* code = base::As<SQLiteErrorCode>(*err);
  // The primary result code is the low byte of the extended one.
  return code != nullptr && (code->extended & 0xff) == SQLITE_CONSTRAINT;
}

bool isSQLiteDuplicateKeyError(const std::optional<base::Error>& err) {
  if (!err.has_value()) return false;
  const SQLiteErrorCode* code = base::As<SQLiteErrorCode>(*err);
  return code != nullptr &&
         (code->extended == SQLITE_CONSTRAINT_PRIMARYKEY || code->extended == SQLITE_CONSTRAINT_UNIQUE);
}

base::Status CheckContext(const base::Context& ctx) {
  if (auto err = ctx.Err()) return base::Fail(*err);
  return base::Ok();
}

}  // namespace velmar::store
