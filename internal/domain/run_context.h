// What one run's model context was built from. Kept in memory by the run engine; no store keeps it.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"
#include "internal/domain/id.h"
#include "internal/domain/message.h"

namespace velmar::domain {

// Block roles: the system prompt is "stable"; blocks that vary with the conversation are
// "conversation".
inline constexpr std::string_view kContextRoleStable = "stable";
inline constexpr std::string_view kContextRoleConversation = "conversation";

// One named block of a run's context: "system_prompt", "thread_context", "team_board_context",
// "explicit_plugin_mentions" or "extension:" + the contributing extension's name.
struct ContextBlock {
  std::string Name;
  std::string Role;
  int64_t MessageCount = 0;

  bool operator==(const ContextBlock&) const = default;
};

constexpr auto JsonFields(std::type_identity<ContextBlock>) {
  using base::JsonField;
  return std::tuple{JsonField("name", &ContextBlock::Name), JsonField("role", &ContextBlock::Role),
                    JsonField("messageCount", &ContextBlock::MessageCount)};
}

struct RunContextSnapshot {
  domain::ID RunID;
  std::vector<ContextBlock> Blocks;
  // The messages sent to the model ahead of the history's from SourceMessageCount on: the context
  // parts, or a compacted list that stands for the history up to there.
  std::vector<Message> Messages;
  int64_t SourceMessageCount = 0;  // how many history messages they were built from
  base::Time CreatedAt;

  bool operator==(const RunContextSnapshot&) const = default;
};

constexpr auto JsonFields(std::type_identity<RunContextSnapshot>) {
  using base::JsonField;
  using enum base::Omit;
  using S = RunContextSnapshot;
  return std::tuple{JsonField("runId", &S::RunID), JsonField("blocks", &S::Blocks, kEmpty),
                    JsonField("messages", &S::Messages, kEmpty),
                    JsonField("sourceMessageCount", &S::SourceMessageCount, kEmpty),
                    JsonField("createdAt", &S::CreatedAt)};
}

}  // namespace velmar::domain
