#include "internal/gateway/system_messages.h"

#include "internal/base/text.h"

namespace velmar::gateway {
namespace {

constexpr std::string_view kBoardMessageIDPrefix = "msg-board-";
constexpr size_t kBoardMessageIDDigestBytes = 16;

}  // namespace

std::string renderSystemMessage(std::string_view text) {
  const std::string_view trimmed = base::TrimSpace(text);
  if (trimmed.starts_with(kSystemMessageTag)) return std::string(trimmed);
  return std::string(kSystemMessageTag) + " " + std::string(trimmed);
}

domain::ID boardNotificationMessageID(std::string_view conversation_id, std::string_view agent_id,
                                      std::string_view notification_key) {
  std::string input(conversation_id);
  input += '\0';
  input += base::TrimSpace(agent_id);
  input += '\0';
  input += notification_key;
  const std::string digest = base::SHA256(input);
  return std::string(kBoardMessageIDPrefix) +
         base::HexEncode(std::string_view(digest).substr(0, kBoardMessageIDDigestBytes));
}

}  // namespace velmar::gateway
