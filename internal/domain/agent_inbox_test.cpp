/*
 * Checks the JSON form of inbox entries and batches, and the conversion of an entry into a history
 * message. The JSON tests cover both ends, an entry with little set and one with every field
 * filled, since the omit options matter only for empty values. The conversion test compares whole
 * messages, so a field carried over by mistake fails it too.
 */
#include "internal/domain/agent_inbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/json.h"
#include "tests/support/json_keys.h"

namespace velmar::domain {
namespace {

TEST(AgentInboxMessageJsonTest, UnclaimedEntryWritesTheAlwaysWrittenKeysOnly) {
  const AgentInboxMessage entry{.ID = "inbox-1",
                                .ConversationID = "conv-1",
                                .AgentID = "dev",
                                .Role = std::string(kRoleUser),
                                .Source = std::string(kInboxSourceHumanSteer),
                                .Mode = std::string(kInboxModeSteer)};
  const base::Json j = base::ToJson(entry);
  // The expected keys stand in the order of the JsonFields tuple. contextOnly is missing because
  // false counts as empty, while content and claimedAt have no omit option and are written even
  // when unset.
  EXPECT_EQ(testsupport::JsonKeys(j), (std::vector<std::string>{"id", "conversationId", "agentId", "role", "content", "source",
                                               "mode", "availableAt", "createdAt", "claimedAt"}));
  EXPECT_EQ(j["content"], "");
  // The zero time is written as the first instant of year 1, so an unclaimed entry is told by this
  // value and its absent claimId, not by a missing claimedAt.
  EXPECT_EQ(j["claimedAt"], "0001-01-01T00:00:00Z");
}

TEST(AgentInboxMessageJsonTest, FullEntryRoundTrips) {
  const AgentInboxMessage entry{
      .ID = "inbox-1",
      .ConversationID = "conv-1",
      .AgentID = "dev",
      .EmployeeID = "emp-1",
      .Role = std::string(kRoleSystem),
      .Content = "名字改了",
      .ContentBlocks = {{.Type = std::string(kContentText), .Text = "<b>"}},
      .PluginMentions = {{.Kind = "plugin", .PluginID = "p1", .PluginName = "P"}},
      .Source = std::string(kInboxSourceProfileChange),
      .Mode = std::string(kInboxModeSilent),
      .ContextOnly = true,
      .AvailableAt = *base::Time::ParseRFC3339("2025-03-01T08:00:01.5+08:00"),
      .CreatedAt = *base::Time::ParseRFC3339("2025-03-01T00:00:00Z"),
      .Metadata = {{"displayText", "hi"}, {"channel", base::AnyJson{{"n", 1}}}},
      .ClaimID = "inbox-claim-1",
      .ClaimedAt = *base::Time::ParseRFC3339("2025-03-01T00:00:02Z"),
  };
  // AvailableAt has a half second and a +08:00 offset, and Metadata a nested object; all must
  // compare equal after the round trip.
  const std::string text = base::ToJsonText(entry);
  // Metadata is a std::map, so its keys come out sorted: "channel" before "displayText", although
  // the initializer names them the other way round.
  EXPECT_NE(text.find(R"("metadata":{"channel":{"n":1},"displayText":"hi"})"), std::string::npos) << text;
  auto back = base::FromJsonText<AgentInboxMessage>(text);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, entry);
}

TEST(AgentInboxMessageTest, ToMessageIsAlwaysContextOnlyAndFallsBackToTheText) {
  // EmployeeID, Source, Mode, Metadata and ClaimID are set although a message built from the entry
  // doesn't receive them, and ContextOnly is false to show that the conversion overrides it.
  const AgentInboxMessage entry{.ID = "inbox-1",
                                .ConversationID = "conv-1",
                                .AgentID = "dev",
                                .EmployeeID = "emp-1",
                                .Role = std::string(kRoleUser),
                                .Content = "先看测试",
                                .PluginMentions = {{.Kind = "plugin", .PluginID = "p1", .PluginName = "P"}},
                                .Source = std::string(kInboxSourceHumanSteer),
                                .Mode = std::string(kInboxModeSteer),
                                .ContextOnly = false,
                                .CreatedAt = *base::Time::ParseRFC3339("2025-03-01T00:00:00Z"),
                                .Metadata = {{"k", "v"}},
                                .ClaimID = "inbox-claim-1"};
  const Message m = entry.ToMessage();
  // Fields not named here keep their defaults, so the comparison also shows that the conversion
  // fills nothing else.
  Message want{.ID = "inbox-1",
               .ConversationID = "conv-1",
               .AgentID = "dev",
               .Role = std::string(kRoleUser),
               .Content = {{.Type = std::string(kContentText), .Text = "先看测试"}},
               .PluginMentions = entry.PluginMentions,
               .ContextOnly = true,
               .CreatedAt = entry.CreatedAt};
  EXPECT_EQ(m, want);

  // The copy still has its Content text, so equality with the two blocks proves that blocks
  // replace the text rather than being added to it.
  AgentInboxMessage with_blocks = entry;
  with_blocks.ContentBlocks = {
      {.Type = std::string(kContentImageURL), .ImageURL = "data:image/png;base64,AA"},
      {.Type = std::string(kContentText), .Text = "看图"}};
  EXPECT_EQ(with_blocks.ToMessage().Content, with_blocks.ContentBlocks);
}

TEST(AgentInboxBatchJsonTest, EmptyBatchHasNoClaimAndNullEntries) {
  // An empty claim ID is left out, whereas an empty entry list stays as an explicit null.
  EXPECT_EQ(base::ToJsonText(AgentInboxBatch{.Mode = "queued"}), R"({"mode":"queued","entries":null})");
}

}  // namespace
}  // namespace velmar::domain
