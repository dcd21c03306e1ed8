#include "internal/runtime/errors.h"

namespace velmar::runtime {

const base::Error ErrMissingRuntimeDependency = base::Error::Sentinel("missing runtime dependency");

}  // namespace velmar::runtime
