#include "internal/domain/id.h"

#include "internal/base/ordered_token.h"
#include "internal/base/text.h"

namespace velmar::domain {

ID NewID(std::string_view prefix) {
  // Time-ordered, so that records stored one after another take neighbouring places in the indexes
  // on their IDs: random keys would send each insert of a long history to a page of its own, most
  // of them not in the database's cache.
  std::string digits = base::TimeOrderedToken();
  const std::string_view trimmed = base::TrimSpace(prefix);
  if (trimmed.empty()) return digits;
  return std::string(trimmed) + "-" + digits;
}

}  // namespace velmar::domain
