// OutboundHook: sends the agents' final answers back to WeChat. As the run engine's assistant
// outbound, it is offered every non-blank final answer of every run, whichever agent answered and
// whatever started the run, and sends it to the chat bound to the run's conversation: among the
// bindings of that conversation, only the one updated last (the chat that wrote or was bound last).
//
// Nothing is sent, and no error returned, for a blank text, a conversation without a binding, a
// binding of another channel, no bot token held (disconnected, login expired) or a binding without
// a context token. A refused send is logged at warn "外部渠道回复发送失败" and its error
// ("sendmessage ...") returned; it is not sent again.
//
// Thread-safety: called from the runs' own tasks at once and beside the poll loop; it reads a copy
// of the settings and uses the stateless client, so it keeps no lock.
#pragma once

#include <memory>
#include <string_view>

#include "internal/logging/logger.h"
#include "internal/runcontract/run_hooks.h"
#include "internal/store/settings_store.h"
#include "internal/weixin/channel_state.h"
#include "internal/weixin/client.h"

namespace velmar::weixin {

struct OutboundHookDeps {
  store::SettingsReader* Settings = nullptr;
  const ChannelState* State = nullptr;
  std::shared_ptr<const Client> ILink;
  logging::Logger Logger;
};

class OutboundHook final : public runcontract::AssistantOutbound {
 public:
  explicit OutboundHook(OutboundHookDeps deps);

  base::Status DeliverAssistantMessage(const base::Context& ctx, std::string_view conversation_id,
                                       std::string_view message_id, std::string_view text) override;

 private:
  OutboundHookDeps deps_;
  logging::Logger log_;
};

}  // namespace velmar::weixin
