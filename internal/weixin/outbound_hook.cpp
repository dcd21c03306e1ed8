#include "internal/weixin/outbound_hook.h"

#include "internal/base/text.h"
#include "internal/logging/attr.h"
#include "internal/weixin/channel_message.h"

namespace velmar::weixin {

OutboundHook::OutboundHook(OutboundHookDeps deps)
    : deps_(std::move(deps)), log_(deps_.Logger.With({{"component", "channel"}})) {}

base::Status OutboundHook::DeliverAssistantMessage(const base::Context& ctx, std::string_view conversation_id,
                                                   std::string_view message_id, std::string_view text) {
  if (base::TrimSpace(text).empty()) return base::Ok();
  VELMAR_ASSIGN_OR_RETURN(const domain::Settings settings, deps_.Settings->GetSettings(ctx));
  const domain::ChannelBinding* latest = nullptr;
  for (const domain::ChannelBinding& b : settings.Channels.Bindings) {
    // Stamps of one clock and form compare as texts; on a tie the earlier entry wins.
    if (b.ConversationID == conversation_id && (latest == nullptr || b.UpdatedAt > latest->UpdatedAt))
      latest = &b;
  }
  if (latest == nullptr || latest->ChannelID != kChannelID || latest->ContextToken.empty()) return base::Ok();
  const std::string token = deps_.State->BotToken(ctx, settings.Channels);
  if (token.empty()) return base::Ok();

  const logging::Logger log = log_.With(
      {{"channel", latest->ChannelID}, {"conversation_id", conversation_id}, {"message_id", message_id}});
  if (base::Status sent =
          deps_.ILink->SendReply(ctx, token, latest->ExternalChatID, latest->ContextToken, text);
      !sent) {
    log.Warn("外部渠道回复发送失败", logging::ErrorAttr(sent.error()));
    return sent;
  }
  log.Info("外部渠道回复已发送");
  return base::Ok();
}

}  // namespace velmar::weixin
