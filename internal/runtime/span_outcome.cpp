#include "internal/runtime/span_outcome.h"

#include "internal/base/context.h"
#include "internal/runtime/errors.h"

namespace velmar::runtime {

Outcome observedOutcome(const std::optional<base::Error>& err) {
  if (!err) return {observability::kStatusSucceeded, ""};
  if (base::Is(*err, base::kCanceled)) return {observability::kStatusCancelled, "cancelled"};
  if (base::Is(*err, base::kDeadlineExceeded) || base::Is(*err, ErrModelStreamIdle)) {
    return {observability::kStatusCancelled, "timeout"};
  }
  return {observability::kStatusFailed, "internal"};
}

void endSpan(observability::Span& span, const std::optional<base::Error>& err) {
  const Outcome outcome = observedOutcome(err);
  span.End(outcome.Status, outcome.ErrorType, std::nullopt);
}

}  // namespace velmar::runtime
