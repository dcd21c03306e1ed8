// The error values of the agent runtime, compared by identity (base::Is) by its callers.
#pragma once

#include "internal/base/error.h"

namespace velmar::runtime {

// A runtime service was built without something it cannot work without (its store).
extern const base::Error ErrMissingRuntimeDependency;  // "missing runtime dependency"

}  // namespace velmar::runtime
