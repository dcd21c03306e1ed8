// Who holds a lease of memory.db. The owner text names the manager ("memory-worker-…", one per
// manager) and, after an "@", its process (platform/process_identity.h), so that a later start can
// tell a lease whose owner was killed from one another running velmar on the same home holds.
// Without that, a kill in the middle of a consolidation would keep every later start from
// consolidating until the lease expired an hour later.
//
// Thread-safety: pure functions over the process table.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/time.h"
#include "internal/logging/logger.h"

namespace velmar::longmemory {

class Store;

// A new owner text for this process: "memory-worker-<id>@<process>", or without the "@" part where
// the process cannot be named.
std::string newLeaseOwner();

// Whether the owner's process has ended. An owner that names no process is never taken for gone:
// its lease waits for its expiry.
bool leaseOwnerGone(std::string_view owner);

// Start-up's repair (Store::ReleaseAbandonedLeases with leaseOwnerGone at now): each lease
// released and each job ended is logged, and a failure is logged and otherwise ignored, as the
// leases then still expire on their own.
void releaseAbandonedLeases(Store& store, const logging::Logger& logger, base::Time now);

}  // namespace velmar::longmemory
