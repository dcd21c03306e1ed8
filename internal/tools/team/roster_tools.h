// The roster tools that list: "list_positions" (the titles and roles the caller may look at, or for
// a team leader the positions its team may recruit) and "list_employees" (the message targets the
// caller may address: its group and the employees it may see, with the IDs send_message takes).
//
// Both first find the caller's employee record (roster.h) and apply its visibility rule. Refusals
// that the model should read as information ("当前员工尚未绑定工号…", "当前权限不能查询岗位。",
// nothing to list) are answered as content; store errors and a conversation without group number
// are returned as the call's error.
//
// list_positions takes the organisation's store views when constructed and, with one of them
// missing, finds no caller; list_employees takes the employee records and fails with "missing
// store" without them.
//
// Thread-safety: one tool value serves any number of calls at once; the tools only read.
#pragma once

#include <memory>

#include "internal/toolapi/tool.h"
#include "internal/tools/team/organisation_stores.h"

namespace velmar::tools::team {

// Lines "- title=<title>; role=<role>; count=<n>" over the employees visible to a chairman,
// executive assistant or employee; lines "- title=<name>; position_type=<id>; max_count=<n>;
// auto_join=<bool>" of the team's recruitable positions for a team leader. Lines in byte order.
class ListPositionsTool final : public toolapi::Tool {
 public:
  // A record with a view missing counts as none.
  explicit ListPositionsTool(OrganisationStores stores)
      : stores_(stores.Complete() ? std::move(stores) : OrganisationStores{}) {}

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  OrganisationStores stores_;
};

// Without filters, the group line "- target_id=<G-number>; type=group; name=<group name>" first;
// then one line per visible employee matching the role, title and team_name filters, in store
// order.
class ListEmployeesTool final : public toolapi::Tool {
 public:
  explicit ListEmployeesTool(std::shared_ptr<store::EmployeeStore> employees)
      : employees_(std::move(employees)) {}

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  std::shared_ptr<store::EmployeeStore> employees_;
};

}  // namespace velmar::tools::team
