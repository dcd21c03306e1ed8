#include "internal/store/sqlite_helpers.h"

#include "internal/base/text.h"
#include "internal/store/errors.h"

namespace velmar::store {

std::string timeString(const base::Time& t) {
  if (t.IsZero()) return std::string();
  return t.FormatFixedNanoUTC();
}

base::Status sqliteRequireAffected(const base::Result<int64_t>& affected) {
  if (!affected) return base::Fail(affected.error());
  if (*affected == 0) return base::Fail(ErrNotFound);
  return base::Ok();
}

bool isSQLiteConstraintError(const std::optional<base::Error>& err) {
  return err.has_value() && base::ToLowerASCII(err->Text()).find("constraint") != std::string::npos;
}

base::Status CheckContext(const base::Context& ctx) {
  if (auto err = ctx.Err()) return base::Fail(*err);
  return base::Ok();
}

}  // namespace velmar::store
