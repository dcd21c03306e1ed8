/*
 * Checks the JSON form of conversation turns at both ends: a newly queued turn with little filled
 * in, and a failed one with all its top-level fields set. The first shows which keys remain when
 * values are missing, the second that nothing is lost between writing and reading.
 */
#include "internal/domain/turn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/json.h"
#include "tests/support/json_keys.h"

namespace velmar::domain {
namespace {

TEST(ConversationTurnJsonTest, NewTurnWritesTheAlwaysWrittenKeys) {
  const ConversationTurn turn{.ID = "turn-msg-1",
                              .ConversationID = "conv-1",
                              .AgentID = "dev",
                              .Source = {.Kind = std::string(kTurnSourceHuman)},
                              .Status = std::string(kRunQueued)};
  const base::Json j = base::ToJson(turn);
  // Ten of the fourteen keys remain. The trigger message, reasoning effort, tool permission mode
  // and error are empty and therefore left out.
  EXPECT_EQ(testsupport::JsonKeys(j),
            (std::vector<std::string>{"id", "conversationId", "agentId", "source", "status", "diagnostics",
                                      "traceOrigin", "createdAt", "startedAt", "finishedAt"}));
  // Nested objects follow their own omit rules: the source shrinks to its kind, diagnostics keep
  // an empty capture, and the trace origin is written as {} rather than dropped.
  EXPECT_EQ(j["source"].dump(), R"({"kind":"human"})");
  EXPECT_EQ(j["diagnostics"].dump(), R"({"capture":""})");
  EXPECT_EQ(j["traceOrigin"].dump(), "{}");
  // A turn not yet started writes the zero time instead of leaving the key out, so readers must
  // compare against that value rather than test for the key.
  EXPECT_EQ(j["startedAt"], "0001-01-01T00:00:00Z");
}

TEST(ConversationTurnJsonTest, FullTurnRoundTrips) {
  const ConversationTurn turn{
      .ID = "turn-msg-1",
      .ConversationID = "conv-1",
      .AgentID = "dev",
      .TriggerMessageID = "msg-1",
      .Source = {.Kind = std::string(kTurnSourceAgent),
                 .Channel = "direct",
                 .ChannelName = "私信",
                 .SourceMessageID = "msg-0",
                 .ParentTurnID = "turn-0",
                 .SenderAgentID = "leader",
                 .SenderName = "Lead",
                 .SenderAppearance = "style-01"},
      .Status = std::string(kRunFailed),
      .ReasoningEffort = "low",
      .ToolPermissionMode = "full_access",
      .Diagnostics = {.Capture = "detail"},
      .TraceOrigin = {.Traceparent = "00-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-01"},
      .CreatedAt = *base::Time::ParseRFC3339("2025-03-01T08:00:00+08:00"),
      .StartedAt = *base::Time::ParseRFC3339("2025-03-01T08:00:01+08:00"),
      .FinishedAt = *base::Time::ParseRFC3339("2025-03-01T08:00:02.25+08:00"),
      .Error = "boom",
  };
  const std::string text = base::ToJsonText(turn);
  // Fourteen is the number of fields listed for ConversationTurn, so a new field must be filled in
  // above and counted here. Keys inside nested objects are not counted, and ReplyTargetID is in
  // fact left empty.
  EXPECT_EQ(testsupport::JsonKeys(*base::ParseJson(text)).size(), 14u) << text;
  auto back = base::FromJsonText<ConversationTurn>(text);
  ASSERT_TRUE(back) << back.error().Text();
  // Equality covers the nested source, diagnostics and trace origin as well as the three times,
  // one of which has a fraction of a second.
  EXPECT_EQ(*back, turn);
}

}  // namespace
}  // namespace velmar::domain
