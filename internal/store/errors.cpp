#include "internal/store/errors.h"

namespace velmar::store {

const base::Error ErrNotFound = base::Error::Sentinel("not found");
const base::Error ErrAlreadyExists = base::Error::Sentinel("already exists");
const base::Error ErrConflict = base::Error::Sentinel("conflict");
const base::Error ErrTurnNotCancelled = base::Error::Sentinel("turn not cancelled");
const base::Error ErrTurnNotHuman = base::Error::Sentinel("turn not human");
const base::Error ErrTurnNotLatest = base::Error::Sentinel("turn not latest");

}  // namespace velmar::store
