/*
 * Checks how messages, tool results, attachments, trace origins and context snapshots are written
 * as JSON, and how a diagnostics capture value is normalised. The JSON tests cover which empty
 * fields are left out, the order of keys, and fields that must stay in memory. Where a value is
 * read back, the test first asserts that parsing succeeded and then looks at the result.
 */
#include <gtest/gtest.h>

#include "internal/base/json.h"
#include "internal/domain/diagnostics.h"
#include "internal/domain/message.h"
#include "internal/domain/run_context.h"
#include "tests/support/json_keys.h"

namespace velmar::domain {
namespace {

// The parse result is dereferenced unchecked, so pass only valid RFC 3339 text.
base::Time At(std::string_view text) { return *base::Time::ParseRFC3339(text); }

// Empty content is written as null and not left out, and the time keeps its fraction and its
// +08:00 offset.
TEST(MessageJsonTest, NothingOptionalWritesOnlyTheAlwaysWrittenKeys) {
  Message m;
  m.ID = "msg-1";
  m.ConversationID = "conv-1";
  m.AgentID = "leader";
  m.Role = kRoleUser;
  m.CreatedAt = At("2025-03-01T08:15:30.5+08:00");

  const base::Json j = base::ToJson(m);
  EXPECT_EQ(testsupport::JsonKeys(j), (std::vector<std::string>{"id", "conversationId", "agentId", "role", "content", "createdAt"}));
  EXPECT_EQ(base::EncodeJson(j),
            R"({"id":"msg-1","conversationId":"conv-1","agentId":"leader","role":"user","content":null,)"
            R"("createdAt":"2025-03-01T08:15:30.5+08:00"})");
}

// Every optional field is filled here, so a key missing from the JSON shows up in the key list and
// a value lost in reading shows up in the final comparison.
TEST(MessageJsonTest, EveryFieldRoundTripsInDeclarationOrder) {
  Message m;
  m.ID = "msg-2";
  m.ConversationID = "conv-1";
  m.AgentID = "dev";
  m.Role = kRoleAssistant;
  m.Content = {{.Type = "text", .Text = "<b>hi</b> & bye"},
               {.Type = "local_file_path", .FilePath = "/tmp/a.txt", .FileName = "a.txt", .FileSizeBytes = 12}};
  m.PluginMentions = {{.Kind = "plugin_skill", .PluginID = "p1", .PluginName = "P", .SkillName = "s"}};
  m.ReasoningContent = "think";
  // The keys are given as z, then a, so that the check on the text below proves they are written
  // in sorted order.
  m.ProviderMetadata = {{"z", "1"}, {"a", "2"}};
  m.ToolCalls = {{.ID = "call-1", .Name = "read_file", .Arguments = {{"path", "x"}, {"limit", 10}}}};
  m.RunID = "run-1";
  m.TurnID = "turn-msg-1";
  m.ContextOnly = true;
  m.Notice = ConversationNotice{.Channel = "direct", .Title = "from dev"};
  m.CreatedAt = At("2025-03-01T00:00:00Z");

  const std::string text = base::ToJsonText(m);
  // The keys are taken from the parsed text, and the comparison depends on their order.
  EXPECT_EQ(testsupport::JsonKeys(*base::ParseJson(text)),
            (std::vector<std::string>{"id", "conversationId", "agentId", "role", "content", "pluginMentions",
                                      "reasoningContent", "providerMetadata", "toolCalls", "runId", "turnId",
                                      "contextOnly", "notice", "createdAt"}));
  EXPECT_NE(text.find(R"("providerMetadata":{"a":"2","z":"1"})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(\u003cb\u003ehi\u003c/b\u003e \u0026 bye)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("notice":{"channel":"direct","title":"from dev"})"), std::string::npos) << text;

  auto back = base::FromJsonText<Message>(text);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, m);
}

// Covers both directions: filled transient fields are not written, and a transient key in the
// input does not fill its field.
TEST(ToolResultJsonTest, TransientFieldsNeverReachJson) {
  ToolResult r{.ToolCallID = "call-1", .Name = "screenshot", .Content = "ok"};
  r.TransientImageURL = "data:image/png;base64,AAAA";
  r.TransientBlocks = {{.Type = "image_url", .ImageURL = "data:image/png;base64,BBBB"}};
  r.MailboxReadClaimID = "mail-claim-1";

  const std::string text = base::ToJsonText(r);
  EXPECT_EQ(text, R"({"toolCallId":"call-1","name":"screenshot","content":"ok"})");

  // The input names transientImageUrl on purpose: parsing still succeeds and the key is ignored,
  // while isError beside it is read.
  auto back = base::FromJsonText<ToolResult>(
      R"({"toolCallId":"call-1","name":"x","content":"","isError":true,"transientImageUrl":"data:x"})");
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsError);
  EXPECT_TRUE(back->TransientImageURL.empty());
  EXPECT_TRUE(back->TransientBlocks.empty());
  EXPECT_TRUE(back->MailboxReadClaimID.empty());
}

// The account, message, target and local path are filled but must not appear among the keys.
TEST(SocialAttachmentJsonTest, StoreBookkeepingIsNotSerialised) {
  SocialAttachment a{.ID = "att-1", .AccountUserID = "u1", .MessageID = "m1", .MessageKind = "friend",
                     .TargetID = "f1", .Kind = "image", .Name = "a.png", .MediaType = "image/png",
                     .SizeBytes = 10, .SHA256 = "ab", .LocalPath = "/tmp/a.png", .Status = "available"};
  const base::Json j = base::ToJson(a);
  EXPECT_EQ(testsupport::JsonKeys(j), (std::vector<std::string>{"id", "kind", "name", "media_type", "size_bytes", "sha256", "status",
                                               "expires_at", "created_at", "updated_at"}));
  // A time that was never set is written as the zero time, not left out.
  EXPECT_EQ(j["expires_at"], "0001-01-01T00:00:00Z");
}

// The match is exact, so "Detail" and " detail" both fall back to summary, as does an empty value.
TEST(DiagnosticsTest, OnlyExactDetailIsDetail) {
  const std::pair<std::string, std::string_view> cases[] = {
      {"detail", "detail"}, {"", "summary"}, {"summary", "summary"}, {"Detail", "summary"}, {" detail", "summary"}};
  for (const auto& [capture, want] : cases) {
    EXPECT_EQ(Diagnostics{capture}.Normalized(), want) << "capture '" << capture << "'";
  }
}

TEST(TraceOriginTest, EmptyTraceparentIsLeftOut) {
  EXPECT_EQ(base::ToJsonText(TraceOrigin{}), "{}");
  EXPECT_EQ(base::ToJsonText(TraceOrigin{"00-abc-def-01"}), R"({"traceparent":"00-abc-def-01"})");
}

// Zero counts and empty lists vanish, but the creation time stays. Adding a block brings back only
// the blocks key, because the messages and source count are still empty.
TEST(RunContextSnapshotJsonTest, EmptyListsAndCountsAreLeftOut) {
  RunContextSnapshot s{.RunID = "run-1"};
  EXPECT_EQ(base::ToJsonText(s), R"({"runId":"run-1","createdAt":"0001-01-01T00:00:00Z"})");
  s.Blocks = {{.Name = "system_prompt", .Role = "stable", .MessageCount = 1}};
  EXPECT_EQ(base::ToJsonText(s),
            R"({"runId":"run-1","blocks":[{"name":"system_prompt","role":"stable","messageCount":1}],)"
            R"("createdAt":"0001-01-01T00:00:00Z"})");
}

}  // namespace
}  // namespace velmar::domain
