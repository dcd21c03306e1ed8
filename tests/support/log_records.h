// RecordingSink: a log output for tests that keeps every line a logger wrote, to be read back as
// JSON records (give it to a logger made with the "json" format).
// Thread-safety: Write may be called from any thread (servers log on their connection threads);
// Records and Take too.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json.h"
#include "internal/logging/logger.h"

namespace velmar::testsupport {

class RecordingSink : public logging::Sink {
 public:
  void Write(std::string_view line) override;
  // Every line so far, parsed (null for a line that is not JSON).
  std::vector<base::Json> Records() const;
  // Records, then forgets them.
  std::vector<base::Json> Take();

 private:
  mutable std::mutex mu_;  // guards lines_
  std::vector<std::string> lines_;
};

}  // namespace velmar::testsupport
