/*
 * Reads the requested page size from the query, folding whatever is not a positive number into 0.
 */
#include "internal/api/conversations/turn_limit.h"

#include "internal/api/query_int.h"
#include "internal/base/text.h"

namespace velmar::api::conversations {

int64_t parseTurnLimit(const httpserver::Request& r) {
  // A number too large for int64_t has no value either, so it also ends as 0.
  const int64_t limit = parseDecimalInt64(base::TrimSpace(r.Query("turnLimit"))).value_or(0);
  return limit > 0 ? limit : 0;
}

}  // namespace velmar::api::conversations
