// "recruit_employee": a team leader hires a new colleague into its own team conversation from one of
// the positions list_positions offers it. The hire is the organisation's (employees::HireEmployee)
// with the company role policy's test run inside the roster update, so two hires of one batch see
// each other and a position's maximum count holds. The new agent gets a context-only greeting that
// names its recruiter; no turn is queued for it.
//
// Every refusal and failure is returned as the call's error. A greeting that cannot be stored
// fails the call although the hire stands.
//
// It takes the organisation's store views when constructed; built with one of them missing, it
// finds no recruiter.
//
// Thread-safety: one tool value serves any number of calls at once.
#pragma once

#include <memory>

#include "internal/toolapi/tool.h"
#include "internal/tools/team/organisation_stores.h"

namespace velmar::tools::team {

class RecruitEmployeeTool final : public toolapi::Tool {
 public:
  // A record with a view missing counts as none.
  explicit RecruitEmployeeTool(OrganisationStores stores)
      : stores_(stores.Complete() ? std::move(stores) : OrganisationStores{}) {}

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  OrganisationStores stores_;
};

}  // namespace velmar::tools::team
