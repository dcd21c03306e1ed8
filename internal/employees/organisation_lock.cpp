#include "internal/employees/organisation_lock.h"

namespace velmar::employees {

std::unique_lock<std::mutex> HoldOrganisationLock() {
  // Guards the choice of every organisation number together with the write that stores it.
  static std::mutex organisation_mu;
  return std::unique_lock(organisation_mu);
}

}  // namespace velmar::employees
