/*
 * Checks the three views of a batch: the trigger message, its notice and its turn source. Most
 * batches hold a second entry that differs from the first, so that reading the wrong entry would
 * change the result. The tests share the Entry helper and the fallback source.
 */
#include "internal/gateway/inbox_batch.h"

#include <gtest/gtest.h>

#include "internal/gateway/inbox_metadata.h"

namespace velmar::gateway {
namespace {

// Leaves ContentBlocks empty, so content is what the trigger carries unless a test sets blocks
// afterwards.
domain::AgentInboxMessage Entry(std::string id, std::string content, InboxMetadata metadata = {}) {
  return {.ID = std::move(id), .Content = std::move(content), .Mode = "queued", .Metadata = std::move(metadata)};
}

// Sets just the three fields that can fall back. This is why the tests below can expect the result
// to equal kFallback: the remaining fields are empty both here and in a source read from bare
// metadata.
const domain::ConversationTurnSource kFallback{.Kind = "external", .Channel = "inbox", .SourceMessageID = "msg-t"};

TEST(InboxBatchTrigger, CarriesEveryEntryInOrderWithTheBatchNotice) {
  // The text "ignored" must not turn up in the trigger, because this entry also has blocks.
  domain::AgentInboxMessage with_blocks = Entry("e2", "ignored");
  with_blocks.ContentBlocks = {{.Type = "text", .Text = "二"}, {.Type = "image_url", .ImageURL = "data:y"}};
  // The entries cover the three cases of content: text alone, blocks that replace the text, and
  // nothing at all. Only the first names a channel, which decides the notice's title.
  const domain::AgentInboxBatch batch{.ClaimID = "inbox-claim-1",
                                      .Mode = "queued",
                                      .Entries = {Entry("e1", "一", {{"channel", "company"}}), with_blocks, Entry("e3", "")}};
  const domain::Message trigger =
      inboxBatchTrigger("conv-1", "a1", batch, base::Time::FromUnix(1740787207, 0));
  EXPECT_TRUE(trigger.ID.starts_with("msg-"));
  EXPECT_EQ(trigger.ConversationID, "conv-1");
  EXPECT_EQ(trigger.AgentID, "a1");
  EXPECT_EQ(trigger.Role, "user");
  EXPECT_TRUE(trigger.TurnID.empty());
  EXPECT_FALSE(trigger.ContextOnly);
  EXPECT_EQ(trigger.CreatedAt, base::Time::FromUnix(1740787207, 0));
  // Three entries become four blocks: one from e1, two from e2 in their own order, and an empty
  // text block from e3. The summary below still says 3.
  EXPECT_EQ(trigger.Content, (std::vector<domain::ContentBlock>{{.Type = "text", .Text = "一"},
                                                                {.Type = "text", .Text = "二"},
                                                                {.Type = "image_url", .ImageURL = "data:y"},
                                                                {.Type = "text", .Text = ""}}));
  ASSERT_TRUE(trigger.Notice);
  EXPECT_EQ(trigger.Notice->Title, "收到跨公司消息");
  EXPECT_EQ(trigger.Notice->Summary, "收到 3 条新消息，正在处理。");
}

TEST(InboxBatchNotice, TitleFollowsTheFirstEntrysChannel) {
  // "Group" checks that letter case counts, and the number 3 that a channel which is not text is
  // treated as missing.
  const struct {
    InboxMetadata metadata;
    std::string_view title;
  } cases[] = {
      {{{"channel", "group"}}, "收到群聊消息"},   {{{"channel", "social_group"}}, "收到群聊消息"},
      {{{"channel", "direct"}}, "收到员工消息"},  {{{"channel", "company"}}, "收到跨公司消息"},
      {{{"channel", "Group"}}, "收到新消息"},     {{}, "收到新消息"},
      {{{"channel", 3}}, "收到新消息"},
  };
  // The second entry is always "direct". For the row without metadata, a lookup that went on to it
  // would give "收到员工消息" instead of the general title.
  for (const auto& c : cases) {
    auto notice = inboxBatchNotice({.Entries = {Entry("e1", "x", c.metadata), Entry("e2", "y", {{"channel", "direct"}})}});
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->Title, c.title);
    EXPECT_EQ(notice->Summary, "收到 2 条新消息，正在处理。");
  }
  EXPECT_FALSE(inboxBatchNotice({}));

  // The blanks in " direct " have to be gone before the title is chosen; otherwise it would be the
  // general one. The stored Channel is the trimmed text too.
  auto sender = inboxBatchNotice({.Entries = {Entry("e1", "x",
                                                    {{"channel", " direct "},
                                                     {"source_message_id", "m1"},
                                                     {"sender_id", "a2"},
                                                     {"sender_name", "Dev"}})}});
  EXPECT_EQ(*sender, (domain::ConversationNotice{.Channel = "direct",
                                                 .SourceMessageID = "m1",
                                                 .SenderAgentID = "a2",
                                                 .SenderName = "Dev",
                                                 .Title = "收到员工消息",
                                                 .Summary = "收到 1 条新消息，正在处理。"}));
}

TEST(InboxBatchTurnSource, MetadataOfTheFirstEntryOverTheFallback) {
  // An entry without metadata and a batch without entries take different paths through the code
  // but give the same source here.
  EXPECT_EQ(inboxBatchTurnSource({.Entries = {Entry("e1", "x")}}, kFallback), kFallback);
  EXPECT_EQ(inboxBatchTurnSource({}, kFallback), kFallback);

  // Fills each key that the source reads, so the result holds nothing of kFallback. The second
  // entry has no metadata and must not blank out these values.
  const InboxMetadata agent{{"source_kind", "agent"},    {"channel", "direct"},       {"channel_name", "研发"},
                            {"source_message_id", "m1"}, {"parent_turn_id", "turn-p"}, {"sender_id", "a2"},
                            {"sender_name", "Dev"},      {"sender_appearance", "dev-01"},
                            {"reply_target_id", "social-group:g1"}};
  EXPECT_EQ(inboxBatchTurnSource({.Entries = {Entry("e1", "x", agent), Entry("e2", "y")}}, kFallback),
            (domain::ConversationTurnSource{.Kind = "agent",
                                            .Channel = "direct",
                                            .ChannelName = "研发",
                                            .SourceMessageID = "m1",
                                            .ParentTurnID = "turn-p",
                                            .SenderAgentID = "a2",
                                            .SenderName = "Dev",
                                            .SenderAppearance = "dev-01",
                                            .ReplyTargetID = "social-group:g1"}));

  // Numbers and booleans count as empty.
  const InboxMetadata odd{{"source_kind", 1}, {"channel", true}, {"source_message_id", 2.5}, {"sender_id", false}};
  // Each of the three fallback fields has a value of the wrong type here, so all of them come from
  // kFallback, and the boolean sender leaves SenderAgentID empty.
  EXPECT_EQ(inboxBatchTurnSource({.Entries = {Entry("e1", "x", odd)}}, kFallback), kFallback);
}

}  // namespace
}  // namespace velmar::gateway
