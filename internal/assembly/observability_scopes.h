// The diagnostics' question "does this run, turn or conversation still exist?", answered by the
// state store: the scope checker the API server installs in the observability service, so that the
// records of deleted work are neither stored nor shown.
//
// Thread-safety: the checker may be called from any thread (the store's views may).
#pragma once

#include <memory>

#include "internal/observability/recording_service.h"
#include "internal/store/observability_store.h"

namespace velmar::assembly {

// One store call per check with every scope; a scope the store did not answer for counts as gone.
// Without a store every check fails, which the service treats as storage unavailable.
observability::ScopeChecker ObservabilityScopeChecker(std::shared_ptr<store::ObservabilityStore> scopes);

}  // namespace velmar::assembly
