// The error values of long-term memory, compared by identity (base::Is) by its callers.
#pragma once

#include "internal/base/error.h"

namespace velmar::longmemory {

// A read of one record of the memory database that found no row: no cursor yet (nothing extracted),
// no rollout (a new stream), no active generation (nothing published). kNotFound.
extern const base::Error ErrMemoryNotFound;  // "长期记忆记录不存在"

}  // namespace velmar::longmemory
