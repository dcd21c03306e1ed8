// The channels named by the turn sources, notices and inbox entries the gateway makes.
#pragma once

#include <string_view>

namespace velmar::gateway {

inline constexpr std::string_view kChannelChat = "chat";    // the chairman's chat with one participant
inline constexpr std::string_view kChannelGroup = "group";  // a team's group chat
inline constexpr std::string_view kChannelDirect = "direct";  // one agent to another
inline constexpr std::string_view kChannelCompany = "company";  // to an employee of another team
inline constexpr std::string_view kChannelSocialGroup = "social_group";  // an online group
inline constexpr std::string_view kChannelSchedule = "schedule";  // a due reminder
inline constexpr std::string_view kChannelBoard = "board";        // the task board
inline constexpr std::string_view kChannelInbox = "inbox";  // a batch of inbox entries without a channel of its own

}  // namespace velmar::gateway
