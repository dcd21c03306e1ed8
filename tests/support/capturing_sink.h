// CapturingSink: a logging::Sink that keeps every line a logger wrote, for tests that check what
// was logged (and what was not: a secret, a flood of warnings).
//
// Thread-safety: every method may be called from any thread; the logger writes while tests read.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json.h"
#include "internal/logging/logger.h"

namespace velmar::testsupport {

class CapturingSink : public logging::Sink {
 public:
  void Write(std::string_view line) override;

  // Every line so far, joined as written (each ends in "\n").
  std::string Text() const;
  // Every line so far, without its line feed.
  std::vector<std::string> Lines() const;
  // Every line parsed as JSON, for a logger in the JSON form; a line that is no JSON fails the test
  // and is left out.
  std::vector<base::Json> Records() const;
  // Records, then forgets every line, so a test can check what one step logged.
  std::vector<base::Json> Take();

 private:
  mutable std::mutex mu_;  // guards lines_
  std::vector<std::string> lines_;
};

}  // namespace velmar::testsupport
