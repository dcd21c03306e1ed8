/*
 * Stores log lines as raw text under a mutex and parses them only when a test reads them.
 */
#include "tests/support/log_records.h"

#include <utility>

namespace velmar::testsupport {
namespace {

std::vector<base::Json> Parse(const std::vector<std::string>& lines) {
  std::vector<base::Json> records;
  records.reserve(lines.size());
  // A line that fails to parse still yields a null record, so records and lines keep the same
  // positions.
  for (const std::string& line : lines) records.push_back(base::ParseJson(line).value_or(base::Json()));
  return records;
}

}  // namespace

void RecordingSink::Write(std::string_view line) {
  std::lock_guard lock(mu_);
  lines_.emplace_back(line);
}

std::vector<base::Json> RecordingSink::Records() const {
  std::lock_guard lock(mu_);
  return Parse(lines_);
}

std::vector<base::Json> RecordingSink::Take() {
  std::lock_guard lock(mu_);
  // Swapping under the lock means no line written meanwhile is lost.
  return Parse(std::exchange(lines_, {}));
}

}  // namespace velmar::testsupport
