/*
 * The sender hands a delivery's conversation, agent, text and key unchanged to the shared gateway,
 * in one call on the caller's thread.
 */
#include "internal/assembly/reminder_delivery.h"

namespace velmar::assembly {
namespace {

class GatewayReminderSender final : public reminder::ReminderSender {
 public:
  explicit GatewayReminderSender(std::shared_ptr<gateway::Service> gateway) : gateway_(std::move(gateway)) {}

  base::Status SendReminder(const base::Context& ctx, const reminder::ReminderDelivery& delivery) override {
    // A gateway failure is returned as it is, so the scanner can log its text and treat the
    // reminder as undelivered.
    VELMAR_TRY(gateway_->DeliverScheduledMessageToAgent(ctx, delivery.ConversationID, delivery.AgentID, delivery.Text,
                                                        delivery.Key));
    return base::Ok();
  }

 private:
  std::shared_ptr<gateway::Service> gateway_;
};

}  // namespace

std::shared_ptr<reminder::ReminderSender> NewGatewayReminderSender(std::shared_ptr<gateway::Service> gateway) {
  return std::make_shared<GatewayReminderSender>(std::move(gateway));
}

}  // namespace velmar::assembly
