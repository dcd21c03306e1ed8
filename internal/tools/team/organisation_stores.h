// The store views of the company's organisation as the tools that change or look up its structure
// use them: the positions (settings), the team conversations with their rosters, and the employee
// records. Hires and team creations touch exactly these three (employees/organisation_lock.h), at
// the time of the record's clock.
//
// Ownership: the record shares each view and borrows the clock, which must outlive the tools.
// Thread-safety: the views' own (store.h).
#pragma once

#include <memory>

#include "internal/base/clock.h"

namespace velmar::store {
class ConversationStore;
class EmployeeStore;
class SettingsReader;
}  // namespace velmar::store

namespace velmar::tools::team {

struct OrganisationStores {
  std::shared_ptr<store::SettingsReader> Settings;          // the positions and team templates
  std::shared_ptr<store::ConversationStore> Conversations;  // the teams and their rosters
  std::shared_ptr<store::EmployeeStore> Employees;          // the employee records
  const base::Clock* Clock = &base::SystemClock();          // what hires and creations are stamped at

  bool Complete() const { return Settings && Conversations && Employees; }

  // Every view from one store value that implements them all (start-up's state store).
  template <class Store>
  static OrganisationStores Of(const std::shared_ptr<Store>& store) {
    return {.Settings = store, .Conversations = store, .Employees = store};
  }
};

}  // namespace velmar::tools::team
