// Router: where the poller hands each inbound message (a conversation's delivery, or a slash
// command whose Reply goes back to the chat). The poller only depends on this interface.
//
// Errors: any failure to route one message; the poller logs it and goes on with the batch.
// Thread-safety: called from the poll loop's thread, one message after the other.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/weixin/channel_message.h"

namespace velmar::weixin {

// Every field is empty when it does not apply.
struct RouteResult {
  std::string Kind;            // "skipped", "command", "command_error" or "routed"
  std::string Reason;          // why it was skipped: "duplicate", "unauthorized" or "unconfirmed"
  std::string ConversationID;  // where a routed message went
  std::string MessageID;       // the stored chairman message of a routed one
  std::string RunID;           // the run the delivery started, if any
  std::string Reply;           // sent back to the chat when not empty
};

class Router {
 public:
  virtual ~Router() = default;
  virtual base::Result<RouteResult> RouteMessage(const base::Context& ctx, std::string_view workspace_path,
                                                 const ChannelMessage& message) = 0;

 protected:
  Router() = default;
  Router(const Router&) = default;
  Router& operator=(const Router&) = default;
};

}  // namespace velmar::weixin
