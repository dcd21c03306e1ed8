// "read_employee": one colleague's work as the caller may see it (roster.h): whether it is idle,
// queued, working, cancelling or waiting for a permission, what its current turn is about, how its
// latest run ended and its latest visible answer. The answer is one compact JSON object.
//
// An employee that does not exist and one the caller may not see give the same error
// ("员工不存在或当前不可查看"), so the tool reveals nobody outside the caller's reach. Every refusal
// and failure is returned as the call's error; store errors come back unchanged.
//
// It takes the state store when constructed; built without one, it finds no caller.
//
// Thread-safety: one tool value serves any number of calls at once; it only reads, and its reads
// are not one snapshot.
#pragma once

#include <memory>

#include "internal/toolapi/tool.h"

namespace velmar::store {
class Store;
}  // namespace velmar::store

namespace velmar::tools::team {

class ReadEmployeeTool final : public toolapi::Tool {
 public:
  explicit ReadEmployeeTool(std::shared_ptr<store::Store> store) : store_(std::move(store)) {}

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  std::shared_ptr<store::Store> store_;
};

}  // namespace velmar::tools::team
