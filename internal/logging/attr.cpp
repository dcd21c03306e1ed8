#include "internal/logging/attr.h"

namespace velmar::logging {

Attr ErrorAttr(const base::Error& err) { return Attr("error", err.Text()); }

Attr ErrorAttr(const std::optional<base::Error>& err) { return err ? ErrorAttr(*err) : Attr("error", ""); }

Attr ErrorAttr(const base::Error* err) { return err != nullptr ? ErrorAttr(*err) : Attr("error", ""); }

Attr DurationMS(std::chrono::steady_clock::time_point start) {
  return DurationMSOf(std::chrono::steady_clock::now() - start);
}

Attr DurationMS(const base::Time& start) { return DurationMSOf(base::Time::Now().Sub(start)); }

Attr DurationMSOf(base::Duration elapsed) {
  // duration_cast truncates toward zero, as whole milliseconds should.
  return Attr("duration_ms",
              static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
}

}  // namespace velmar::logging
