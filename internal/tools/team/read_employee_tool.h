// "read_employee": one colleague's work as the caller may see it (roster.h): whether it is idle,
// queued, working, cancelling or waiting for a permission, what its current turn is about, how its
// latest run ended and its latest visible answer. The answer is one compact JSON object.
//
// An employee that does not exist and one the caller may not see give the same error
// ("员工不存在或当前不可查看"), so the tool reveals nobody outside the caller's reach. Every refusal
// and failure is returned as the call's error; store errors come back unchanged.
//
// It takes the store views it reads when constructed; built with one of them missing, it finds no
// caller.
//
// Thread-safety: one tool value serves any number of calls at once; it only reads, and its reads
// are not one snapshot.
#pragma once

#include <memory>

#include "internal/toolapi/tool.h"

namespace velmar::store {
class ConversationStore;
class EmployeeStore;
class RunStore;
class TurnHistoryStore;
}  // namespace velmar::store

namespace velmar::tools::team {

struct ReadEmployeeToolStores {
  std::shared_ptr<store::EmployeeStore> Employees;          // the caller and the colleague
  std::shared_ptr<store::ConversationStore> Conversations;  // the colleague's team conversation
  std::shared_ptr<store::TurnHistoryStore> TurnHistory;     // the colleague's latest turns
  std::shared_ptr<store::RunStore> Runs;                    // the team's runs

  bool Complete() const { return Employees && Conversations && TurnHistory && Runs; }

  // Every view from one store value that implements them all (start-up's state store).
  template <class Store>
  static ReadEmployeeToolStores Of(const std::shared_ptr<Store>& store) {
    return {.Employees = store, .Conversations = store, .TurnHistory = store, .Runs = store};
  }
};

class ReadEmployeeTool final : public toolapi::Tool {
 public:
  // A record with a view missing counts as none.
  explicit ReadEmployeeTool(ReadEmployeeToolStores stores)
      : stores_(stores.Complete() ? std::move(stores) : ReadEmployeeToolStores{}) {}

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  ReadEmployeeToolStores stores_;
};

}  // namespace velmar::tools::team
