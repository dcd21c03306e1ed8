// "send_message": the one way an agent sends an asynchronous message: to a colleague of its team
// conversation (by employee ID), to its own group (by group number), to an employee of another
// team (by employee ID), or into an online friends' group that wrote to it ("social-group:<ID>",
// the reply_target_id of that group's message). The tool validates and resolves the target; the
// gateway stores, notifies and wakes.
//
// The tool takes the organisation's store views (the calling conversation, the employees, the leader
// hire of a repair) and the gateway's interfaces when it is constructed. A team conversation stored
// without participants is repaired first (participant_repair.h).
// Every refusal and failure is returned as the call's error; the answer is one line naming the
// message ID and the runs the delivery started. In a turn from outside the company a message into
// an online group other than the one the turn came from returns the permission request of
// toolapi/outside_turn.h first.
//
// Thread-safety: one tool value serves any number of calls at once; the gateway serialises
// deliveries.
#pragma once

#include <memory>

#include "internal/toolapi/tool.h"
#include "internal/tools/messaging/message_gateway.h"
#include "internal/tools/team/organisation_stores.h"

namespace velmar::tools::messaging {

struct SendMessageToolDeps {
  team::OrganisationStores Stores;  // a view missing: every call fails with "missing store"
  // Null (the built-in registration, before the gateway binds its own copy): every call that
  // reaches delivery fails with "missing conversation gateway".
  std::shared_ptr<MessageGateway> Gateway;
  // Null: a message to an employee outside the calling conversation fails with "missing company
  // message gateway".
  std::shared_ptr<CompanyMessageGateway> Company;
  // Null: a message into an online group fails with "在线群聊发送能力不可用".
  std::shared_ptr<SocialGroupMessageGateway> SocialGroups;
};

class SendMessageTool final : public toolapi::Tool {
 public:
  explicit SendMessageTool(SendMessageToolDeps deps) : deps_(std::move(deps)) {}

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

  const std::shared_ptr<MessageGateway>& Gateway() const { return deps_.Gateway; }

 private:
  SendMessageToolDeps deps_;
};

}  // namespace velmar::tools::messaging
