// "read_employee": one colleague's work as the caller may see it (roster.h): whether it is idle,
// queued, working, cancelling or waiting for a permission, what its current turn is about, how its
// latest run ended and its latest visible answer. The answer is one compact JSON object.
//
// An employee that does not exist and one the caller may not see give the same error
// ("员工不存在或当前不可查看"), so the tool reveals nobody outside the caller's reach. Every refusal
// and failure is returned as the call's error; store errors come back unchanged.
//
// Thread-safety: one tool value serves any number of calls at once; it only reads, and its reads
// are not one snapshot.
#pragma once

#include "internal/toolapi/tool.h"

namespace velmar::tools::team {

class ReadEmployeeTool final : public toolapi::Tool {
 public:
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

}  // namespace velmar::tools::team
