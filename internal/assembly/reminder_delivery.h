// The reminder scanner's way to its agents: each due reminder becomes a system message of source
// kind and channel "schedule" through the messaging gateway, which starts or queues the agent's
// turn, keyed by the reminder's occurrence.
//
// Ownership: shares the gateway. Thread-safety: as the gateway's, safe from any thread.
#pragma once

#include <memory>

#include "internal/gateway/service.h"
#include "internal/reminder/sender.h"

namespace velmar::assembly {

std::shared_ptr<reminder::ReminderSender> NewGatewayReminderSender(std::shared_ptr<gateway::Service> gateway);

}  // namespace velmar::assembly
