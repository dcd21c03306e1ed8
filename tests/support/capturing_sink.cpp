/*
 * Stores each line as its own string under the mutex and builds every view from copies, so callers
 * hold no reference into the shared list. Records takes no lock itself but goes through Lines;
 * Take must therefore call it before locking, as a std::mutex cannot be locked twice by one
 * thread.
 */
#include "tests/support/capturing_sink.h"

#include <gtest/gtest.h>

namespace velmar::testsupport {

void CapturingSink::Write(std::string_view line) {
  std::lock_guard lock(mu_);
  lines_.emplace_back(line);
}

std::string CapturingSink::Text() const {
  std::lock_guard lock(mu_);
  std::string out;
  for (const auto& line : lines_) out += line;
  return out;
}

std::vector<std::string> CapturingSink::Lines() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& line : lines_) out.push_back(line.ends_with('\n') ? line.substr(0, line.size() - 1) : line);
  return out;
}

std::vector<base::Json> CapturingSink::Records() const {
  std::vector<base::Json> out;
  for (const auto& line : Lines()) {
    auto parsed = base::ParseJson(line);
    EXPECT_TRUE(parsed.has_value()) << line;
    if (parsed) out.push_back(std::move(*parsed));
  }
  return out;
}

std::vector<base::Json> CapturingSink::Take() {
  std::vector<base::Json> records = Records();
  std::lock_guard lock(mu_);
  lines_.clear();
  return records;
}

}  // namespace velmar::testsupport
