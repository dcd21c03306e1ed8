/*
 * Checks the announcement payload field by field: which metadata key wins, when the entry's own
 * fields step in, and how titles and summaries are formed. An entry with fixed values is built by
 * one helper, and the tests vary its content and metadata. No runtime, store or bus is involved,
 * so a failure here points at the payload functions.
 */
#include "internal/runtime/inbox_injection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/json.h"

namespace velmar::runtime {
namespace {

// The fixed ID, source and creation time are what the fallback cases expect to find in the
// payload, so changing one here changes those expectations.
domain::AgentInboxMessage Entry(std::string content, std::map<std::string, base::JsonValue> metadata = {}) {
  return {.ID = "inbox-1",
          .Role = "user",
          .Content = std::move(content),
          .Source = "human_steer",
          .Mode = "steer",
          .CreatedAt = base::Time::ParseRFC3339("2026-03-01T08:00:00Z").value(),
          .Metadata = std::move(metadata)};
}

TEST(ContextInjectedPayloadTest, ReadsContentAndSenderFromTheEntryAndItsMetadata) {
  const std::string long_line(130, 'x');
  struct Case {
    std::string name;
    domain::AgentInboxMessage entry;
    std::string key;
    // JSON rather than text, so that a case can expect a number: the source time 17 must not come
    // back as "17".
    base::AnyJson want;
  };
  // Two rows fix the rule that the first key present decides. An empty "sender_name" hides
  // "senderName", and a number under "display_content" hides "displayContent", so the content
  // falls back to the entry's text.
  const std::vector<Case> cases = {
      {"system marker dropped", Entry("  <system message> 请注意 "), "content", "请注意"},
      {"long first line cut", Entry(long_line + "\n第二行"), "summary", std::string(120, 'x') + "…"},
      {"summary of the first line", Entry("第一行 \n第二行"), "summary", "第一行"},
      {"short line kept", Entry("改用方案B"), "summary", "改用方案B"},
      {"display content wins", Entry("原文", {{"display_content", " 显示 "}}), "content", "显示"},
      {"number under display content falls back", Entry("原文", {{"display_content", 5}, {"displayContent", "x"}}),
       "content", "原文"},
      {"first present key decides", Entry("x", {{"sender_name", ""}, {"senderName", "X"}}), "senderName", ""},
      {"later key when the first is absent", Entry("x", {{"fromAgentName", " 小王 "}}), "senderName", "小王"},
      {"source message ID defaults to the entry", Entry("x"), "sourceMessageId", "inbox-1"},
      {"source message ID from metadata", Entry("x", {{"message_id", "msg-9"}}), "sourceMessageId", "msg-9"},
      {"source time defaults to the entry", Entry("x"), "sourceCreatedAt", "2026-03-01T08:00:00Z"},
      {"source time of any type", Entry("x", {{"sourceCreatedAt", 17}}), "sourceCreatedAt", 17},
      {"null source time falls back", Entry("x", {{"source_created_at", nullptr}}), "sourceCreatedAt",
       "2026-03-01T08:00:00Z"},
      {"channel name", Entry("x", {{"groupName", "群A"}}), "channelName", "群A"},
  };
  for (const auto& c : cases) {
    const base::AnyJson payload = contextInjectedPayload("inbox-batch-1", 0, 1, c.entry);
    EXPECT_EQ(payload[c.key], c.want) << c.name;
  }
}

TEST(ContextInjectedPayloadTest, CarriesTheBatchPositionAndTheOptionalKeysOnlyWhenPresent) {
  domain::AgentInboxMessage entry = Entry("x");
  // An index and size other than 0 and 1 show that both arguments are passed through and not
  // swapped.
  base::AnyJson payload = contextInjectedPayload("inbox-batch-7", 1, 3, entry);
  EXPECT_EQ(payload["batchId"], "inbox-batch-7");
  EXPECT_EQ(payload["batchIndex"], 1);
  EXPECT_EQ(payload["batchSize"], 3);
  EXPECT_EQ(payload["messageId"], "inbox-1");
  EXPECT_EQ(payload["title"], "方向调整");
  EXPECT_EQ(payload["mode"], "steer");
  EXPECT_EQ(payload["role"], "user");
  EXPECT_FALSE(payload.contains("attachments"));
  EXPECT_FALSE(payload.contains("metadata"));
  // The contentBlocks key is there even for an entry without blocks, unlike attachments and
  // metadata, which are left out when there is nothing to show.
  EXPECT_TRUE(payload["contentBlocks"].empty());

  // Null attachments give no top-level key, while the metadata copy keeps the null exactly as the
  // producer sent it.
  entry.Metadata = {{"attachments", nullptr}, {"channel", "weixin"}};
  payload = contextInjectedPayload("b", 0, 1, entry);
  EXPECT_FALSE(payload.contains("attachments"));
  EXPECT_EQ(payload["metadata"], (base::AnyJson{{"attachments", nullptr}, {"channel", "weixin"}}));
  entry.Metadata = {{"attachments", base::AnyJson::array({"a.png"})}};
  EXPECT_EQ(contextInjectedPayload("b", 0, 1, entry)["attachments"], base::AnyJson::array({"a.png"}));
}

TEST(ContextInjectedPayloadTest, TitlesFollowTheSource) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"human_steer", "方向调整"},        {"profile_change", "档案更新"},
      {"employee_message", "员工消息"},    {"company_message", "跨公司消息"},
      {"social_group_message", "群聊消息"}, {"social_group_members", "群成员快照"},
      {"schedule", "定时上下文"},           {"weather", "系统上下文"},
      {"", "系统上下文"}};
  // The last two rows, an unknown source and an empty one, must both reach the default title.
  for (const auto& [source, title] : cases) EXPECT_EQ(contextInjectedTitle(source), title) << source;
}

TEST(ContextInjectedPayloadTest, SummariesCountCharactersNotBytes) {
  std::string text;
  // 130 characters of three bytes are 390 bytes. A limit counted in bytes would stop after 40
  // characters instead of 120.
  for (int i = 0; i < 130; ++i) text += "字";
  std::string want;
  for (int i = 0; i < 120; ++i) want += "字";
  EXPECT_EQ(injectedContextSummary(text), want + "…");
  // Exactly 120 characters is still within the limit, so no "…" is added.
  EXPECT_EQ(injectedContextSummary(want), want);
  // Here the line has 121 characters and the 120th is the space. The cut keeps it, the trim
  // removes it, and 119 letters remain before the "…".
  EXPECT_EQ(injectedContextSummary(std::string(119, 'a') + " b"), std::string(119, 'a') + "…");
}

}  // namespace
}  // namespace velmar::runtime
