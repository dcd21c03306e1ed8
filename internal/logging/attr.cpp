/*
 * Builds the shared error and duration attributes. The optional and pointer forms of ErrorAttr
 * unwrap to the reference form, and both DurationMS forms end in DurationMSOf, which alone sets
 * the key and the rounding.
 */
#include "internal/logging/attr.h"

namespace velmar::logging {

Attr ErrorAttr(const base::Error& err) { return Attr("error", err.Text()); }

Attr ErrorAttr(const std::optional<base::Error>& err) { return err ? ErrorAttr(*err) : Attr("error", ""); }

Attr ErrorAttr(const base::Error* err) { return err != nullptr ? ErrorAttr(*err) : Attr("error", ""); }

Attr DurationMS(const base::Clock& clock, base::Clock::MonotonicTime start) {
  return DurationMSOf(clock.Monotonic() - start);
}

Attr DurationMS(const base::Clock& clock, const base::Time& start) {
  // Negative when the wall clock now reads earlier than start.
  return DurationMSOf(clock.Now().Sub(start));
}

Attr DurationMSOf(base::Duration elapsed) {
  // duration_cast truncates toward zero, as whole milliseconds should.
  return Attr("duration_ms",
              static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
}

}  // namespace velmar::logging
