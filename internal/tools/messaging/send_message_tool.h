// "send_message": the one way an agent sends an asynchronous message: to a colleague of its team
// conversation (by employee ID), to its own group (by group number), to an employee of another
// team (by employee ID), or into an online friends' group that wrote to it ("social-group:<ID>",
// the reply_target_id of that group's message). The tool validates and resolves the target; the
// gateway stores, notifies and wakes.
//
// The tool takes the state store (the calling conversation, the employees, the leader hire of a
// repair) and the gateway when it is constructed. A team conversation stored without participants
// is repaired first (participant_repair.h).
// Every refusal and failure is returned as the call's error; the answer is one line naming the
// message ID and the runs the delivery started.
//
// Thread-safety: one tool value serves any number of calls at once; the gateway serialises
// deliveries.
#pragma once

#include <memory>

#include "internal/toolapi/tool.h"
#include "internal/tools/messaging/message_gateway.h"

namespace velmar::store {
class Store;
}  // namespace velmar::store

namespace velmar::tools::messaging {

struct SendMessageToolDeps {
  std::shared_ptr<store::Store> Store;  // null: every call fails with "missing store"
  // Null (the built-in registration, before the gateway binds its own copy): every call that
  // reaches delivery fails with "missing conversation gateway".
  std::shared_ptr<MessageGateway> Gateway;
};

class SendMessageTool final : public toolapi::Tool {
 public:
  explicit SendMessageTool(SendMessageToolDeps deps)
      : store_(std::move(deps.Store)), gateway_(std::move(deps.Gateway)) {}

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

  const std::shared_ptr<MessageGateway>& Gateway() const { return gateway_; }

 private:
  std::shared_ptr<store::Store> store_;
  std::shared_ptr<MessageGateway> gateway_;
};

}  // namespace velmar::tools::messaging
