// A conversation's group as a message target: its group number ("G" and four digits), which
// send_message takes as target_id and list_employees lists first, and its display name.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"
#include "internal/domain/conversation.h"

namespace velmar::tools::team {

// The conversation's trimmed group number; "当前会话缺少群号" when it has none.
base::Result<std::string> groupTargetID(const domain::Conversation& conversation);

// Whether target is a group number and, trimmed, names this conversation's own group (ignoring
// letter case). False for a conversation without a group number.
bool isCurrentGroupTargetID(std::string_view target, const domain::Conversation& conversation);

// The team's trimmed name, else the trimmed title, followed by "群聊"; "当前群聊" when both are empty.
std::string conversationGroupName(const domain::Conversation& conversation);

}  // namespace velmar::tools::team
