// The inbound message records of the Weixin channel: what the client produces and the router
// consumes.
//
// Thread-safety: plain values.
#pragma once

#include <string>

namespace velmar::weixin {

inline constexpr std::string_view kChannelID = "weixin";
inline constexpr std::string_view kChannelLabel = "微信机器人";

struct ChannelSource {
  std::string ChannelID;          // "weixin"
  std::string Label;              // "微信机器人"
  std::string ExternalChatID;     // the sender's user ID
  std::string ExternalMessageID;  // the message ID
  std::string SenderID;           // the sender's user ID
  std::string SenderName;         // empty for Weixin
  std::string ChatType;           // "dm"

  bool operator==(const ChannelSource&) const = default;
};

struct ChannelMessage {
  ChannelSource Source;
  std::string Text;          // trimmed
  std::string ContextToken;  // needed to answer in that chat

  bool operator==(const ChannelMessage&) const = default;
};

}  // namespace velmar::weixin
