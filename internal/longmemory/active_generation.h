// Who may say which generation of long-term memory is active: the one question the workspace asks
// of the memory database (Store answers it), so that a test can answer it without one.
#pragma once

#include <string>

#include "internal/base/context.h"
#include "internal/base/result.h"

namespace velmar::longmemory {

class ActiveGenerationReader {
 public:
  virtual ~ActiveGenerationReader() = default;
  // The active generation's ID, or ErrMemoryNotFound when nothing was published yet.
  virtual base::Result<std::string> ActiveGeneration(const base::Context& ctx) = 0;
};

}  // namespace velmar::longmemory
