// Automatic team names: a team created without a name carries a numbered placeholder (name source
// "auto_pending") until the chairman's first message to it, from which the default model is asked
// for a short name. The naming runs as a managed background job of the API server
// (Server::scheduleAutomaticTeamName); any failure leaves the placeholder for the next message.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/domain/conversation.h"

namespace velmar::api {

// The instruction the model gets with the task text.
inline constexpr std::string_view kAutomaticTeamNamePrompt =
    "根据用户交给团队的第一项任务，生成一个简洁、具体、容易识别的团队名称。名称不超过20个字符。只输出名称，不要引号、标点、解释或换行。";
// The most characters of the task text the model is shown.
inline constexpr size_t kAutomaticTeamNameTaskCharacters = 2000;
// The most characters of a name the model gave.
inline constexpr size_t kAutomaticTeamNameCharacters = 20;

// The name in the model's answer: its first line, without the quotes, brackets and punctuation
// around it, cut to kAutomaticTeamNameCharacters; "模型生成的团队名称为空" when nothing is left.
base::Result<std::string> normalizeAutomaticTeamName(std::string_view raw);

// name, or the first of "name 2", "name 3", ... that no other team of the same workspace folder
// carries (names and folders compared trimmed; the company conversation does not count).
std::string freeTeamName(std::string_view name, const domain::Conversation& team,
                         const std::vector<domain::Conversation>& conversations);

}  // namespace velmar::api
