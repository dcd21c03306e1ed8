/*
 * Checks both functions on plain values, without a store or a service. One test covers the choice
 * between notice summary and text blocks; the other two cover the inbox entry, once with a
 * creation time on the message and once without. Sources, modes and metadata keys are expected as
 * literals, so a changed constant fails here.
 */
#include "internal/gateway/chairman_messages.h"

#include <gtest/gtest.h>

namespace velmar::gateway {
namespace {

TEST(MessageDisplayText, NoticeSummaryElseTheTextBlocks) {
  domain::Message noticed{.Content = {{.Type = "text", .Text = "正文"}}};
  // The message has a text block as well, so "hi" shows that the summary wins and that its outer
  // blanks are dropped.
  noticed.Notice = domain::ConversationNotice{.Summary = "  hi "};
  EXPECT_EQ(messageDisplayText(noticed), "hi");

  // "a" is kept, the image block is skipped although it carries text, the blank text adds no line,
  // and " b " keeps its leading blank, which is inside the result, but loses the trailing one to
  // the final trim.
  domain::Message blocks{.Content = {{.Type = "text", .Text = "a"},
                                     {.Type = "image_url", .Text = "alt", .ImageURL = "data:x"},
                                     {.Type = "text", .Text = "  "},
                                     {.Type = "text", .Text = " b "}}};
  // A blank summary counts as none, so the blocks are used.
  blocks.Notice = domain::ConversationNotice{.Summary = " "};
  EXPECT_EQ(messageDisplayText(blocks), "a\n b");
  EXPECT_EQ(messageDisplayText(domain::Message{}), "");
}

TEST(GroupInboxMessage, IsAContextOnlyQueuedEntryWithTheGroupsMetadata) {
  const domain::ConversationTurnSource source{.Kind = "human",
                                              .Channel = "group",
                                              .ChannelName = "研发部",
                                              .SourceMessageID = "msg-group",
                                              .SenderAgentID = "a9",
                                              .SenderName = "我",
                                              .SenderAppearance = "chairman-01"};
  const base::Time created = base::Time::FromUnix(1740787200, 0);
  const domain::Message message{.ID = "msg-a2",
                                .ConversationID = "conv-1",
                                .AgentID = "a2",
                                .Role = "user",
                                .Content = {{.Type = "text", .Text = "开会"}},
                                .CreatedAt = created};
  // The clock is an hour ahead of the message, so an entry dated by it would fail the time checks
  // below.
  const domain::AgentInboxMessage entry =
      groupInboxMessage(" 开会 ", message, source, created.Add(std::chrono::hours(1)));
  EXPECT_EQ(entry.ID, "msg-a2");
  EXPECT_EQ(entry.ConversationID, "conv-1");
  EXPECT_EQ(entry.AgentID, "a2");
  EXPECT_EQ(entry.Role, "user");
  EXPECT_EQ(entry.Content, "开会");
  EXPECT_EQ(entry.ContentBlocks, message.Content);
  EXPECT_EQ(entry.Source, "social_group_message");
  EXPECT_EQ(entry.Mode, "queued");
  EXPECT_TRUE(entry.ContextOnly);
  EXPECT_EQ(entry.AvailableAt, created);
  EXPECT_EQ(entry.CreatedAt, created);
  // The whole map is compared: an extra key fails as well as a missing one. The channel name is
  // expected under two keys.
  EXPECT_EQ(entry.Metadata, (std::map<std::string, base::JsonValue>{{"source_message_id", "msg-group"},
                                                                  {"source_created_at", "2025-03-01T00:00:00Z"},
                                                                  {"channel", "group"},
                                                                  {"channel_name", "研发部"},
                                                                  {"group_name", "研发部"},
                                                                  {"sender_id", "a9"},
                                                                  {"sender_name", "我"},
                                                                  {"sender_appearance", "chairman-01"},
                                                                  {"display_content", "开会"}}));
}

TEST(GroupInboxMessage, AMessageWithoutTimeIsDatedNow) {
  const base::Time now = base::Time::FromUnix(1740787205, 0);
  // The message has only an ID, so its creation time is zero and the fallback applies.
  const domain::AgentInboxMessage entry = groupInboxMessage("x", {.ID = "m"}, {}, now);
  EXPECT_EQ(entry.CreatedAt, now);
  EXPECT_EQ(entry.AvailableAt, entry.CreatedAt);
  EXPECT_EQ(entry.Metadata.at("source_created_at"), entry.CreatedAt.FormatRFC3339Nano());
}

}  // namespace
}  // namespace velmar::gateway
