// The error values of the state store, compared by identity (base::Is) by its callers. Store
// operations wrap them with context where their documentation says so; the identity survives.
#pragma once

#include "internal/base/error.h"

namespace velmar::store {

// A read of a missing record, or an update or delete that matched no row.
extern const base::Error ErrNotFound;  // "not found"
// Creating a record whose ID exists where the operation refuses duplicates.
extern const base::Error ErrAlreadyExists;  // "already exists"
// A revision-checked write whose expected revision no longer matches the stored one.
extern const base::Error ErrConflict;  // "conflict"
// Rewriting a turn that is not cancelled, that no person started, or that is not the agent's latest.
extern const base::Error ErrTurnNotCancelled;  // "turn not cancelled"
extern const base::Error ErrTurnNotHuman;      // "turn not human"
extern const base::Error ErrTurnNotLatest;     // "turn not latest"

}  // namespace velmar::store
