// The board's way to agents (teamtask::dispatch::BoardMessenger) over the messaging gateway's two
// board deliveries. The run a delivery may start is the gateway's business; the board only needs
// to know that the message is queued.
//
// Ownership: shares the gateway. Thread-safety: as the gateway, any thread.
#pragma once

#include <memory>

#include "internal/gateway/service.h"
#include "internal/teamtask/dispatch/board_messenger.h"

namespace velmar::assembly {

class GatewayBoardMessenger final : public teamtask::dispatch::BoardMessenger {
 public:
  explicit GatewayBoardMessenger(std::shared_ptr<gateway::Service> gateway) : gateway_(std::move(gateway)) {}

  base::Status DeliverBoardMessage(const base::Context& ctx, std::string_view conversation_id,
                                   std::string_view agent_id, std::string_view content) override {
    VELMAR_TRY(gateway_->DeliverBoardMessageToAgent(ctx, conversation_id, agent_id, content));
    return base::Ok();
  }
  base::Status DeliverBoardNotification(const base::Context& ctx, std::string_view conversation_id,
                                        std::string_view agent_id, std::string_view key,
                                        std::string_view content) override {
    VELMAR_TRY(gateway_->DeliverBoardNotificationToAgent(ctx, conversation_id, agent_id, key, content));
    return base::Ok();
  }

 private:
  std::shared_ptr<gateway::Service> gateway_;
};

}  // namespace velmar::assembly
