// BoardMessenger: how the board reaches an agent, the messaging gateway's two board deliveries
// (the program's assembly adapts its gateway). Both become a queued turn of the agent in its own
// conversation, of source kind and channel "board".
//
// Thread-safety: implementations may be called from any thread, concurrently.
#pragma once

#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"

namespace velmar::teamtask::dispatch {

class BoardMessenger {
 public:
  virtual ~BoardMessenger() = default;
  // A new message every call.
  virtual base::Status DeliverBoardMessage(const base::Context& ctx, std::string_view conversation_id,
                                           std::string_view agent_id, std::string_view content) = 0;
  // At most one message per conversation, agent and key: a repeat delivers nothing and succeeds.
  virtual base::Status DeliverBoardNotification(const base::Context& ctx, std::string_view conversation_id,
                                                std::string_view agent_id, std::string_view key,
                                                std::string_view content) = 0;
};

}  // namespace velmar::teamtask::dispatch
