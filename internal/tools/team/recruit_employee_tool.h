// "recruit_employee": a team leader hires a new colleague into its own team conversation from one of
// the positions list_positions offers it. The hire is the organisation's (employees::HireEmployee)
// with the company role policy's test run inside the roster update, so two hires of one batch see
// each other and a position's maximum count holds. The new agent gets a context-only greeting that
// names its recruiter; no turn is queued for it.
//
// Every refusal and failure is returned as the call's error. A greeting that cannot be stored
// fails the call although the hire stands.
//
// It takes the state store when constructed; built without one, it finds no recruiter.
//
// Thread-safety: one tool value serves any number of calls at once.
#pragma once

#include <memory>

#include "internal/toolapi/tool.h"

namespace velmar::store {
class Store;
}  // namespace velmar::store

namespace velmar::tools::team {

class RecruitEmployeeTool final : public toolapi::Tool {
 public:
  explicit RecruitEmployeeTool(std::shared_ptr<store::Store> store) : store_(std::move(store)) {}

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  std::shared_ptr<store::Store> store_;
};

}  // namespace velmar::tools::team
