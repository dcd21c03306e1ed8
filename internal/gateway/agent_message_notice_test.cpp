/*
 * Pins down the exact JSON of rendered notices and how messages are read back into notices and
 * turn sources. Messages are built with the fixed ID "msg-1", which is what a human turn source
 * must report. The cases cover a full round trip as well as text that looks like a notice but does
 * not decode.
 */
#include "internal/gateway/agent_message_notice.h"

#include <gtest/gtest.h>

namespace velmar::gateway {
namespace {

domain::Message WithBlocks(std::vector<domain::ContentBlock> blocks) {
  return {.ID = "msg-1", .Role = "user", .Content = std::move(blocks)};
}
domain::Message WithText(std::string text) { return WithBlocks({{.Type = "text", .Text = std::move(text)}}); }

TEST(RenderAgentMessageNotice, IsIndentedSortedJsonNamingTheQuotedSender) {
  // The quote in the name tests escaping, and the appearance is set to show that it does not reach
  // the JSON.
  const MessageSenderInfo sender{.AgentID = "a1", .AgentName = "A\"nn", .EmployeeID = "0007", .Appearance = "x"};
  const std::string direct = renderAgentMessageNotice("msg-1", "<b>&", {{"need_reply", true}}, sender);
  EXPECT_EQ(direct, R"({
  "content": "\u003cb\u003e\u0026",
  "from_agent_id": "a1",
  "from_agent_name": "A\"nn",
  "from_employee_id": "0007",
  "message_id": "msg-1",
  "metadata": {
    "need_reply": true
  },
  "system_message": "收到来自 \"A\\\"nn\" 的消息。",
  "type": "agent_message_notice"
})");

  const std::string group = renderGroupMessageNotice("gmsg-1", "msg-2", "看这里", {}, {.AgentID = "a1", .AgentName = "Ann"});
  EXPECT_EQ(group, R"({
  "content": "看这里",
  "from_agent_id": "a1",
  "from_agent_name": "Ann",
  "group_message_id": "gmsg-1",
  "message_id": "msg-2",
  "scope": "group",
  "system_message": "群聊收到来自 \"Ann\" 的消息。",
  "type": "agent_message_notice"
})") << "empty metadata writes no key";

  // What the gateway renders, it recognises.
  auto notice = noticeFromMessage(WithText(group));
  // The group text carries both IDs, so getting "gmsg-1" back proves that the group ID is
  // preferred to "msg-2".
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->SourceMessageID, "gmsg-1");
  EXPECT_EQ(notice->SenderName, "Ann");
  EXPECT_TRUE(isAgentMessageNotice(WithText(direct)));
}

TEST(NoticeFromMessage, BuildsTheNoticeOfGroupAndDirectMessages) {
  // The unknown key "extra" holds an array and must not make the decode fail; " x " must come back
  // as "x".
  auto group = noticeFromMessage(WithText(
      R"({"type":"agent_message_notice","scope":"group","message_id":"m1","group_message_id":"g1",)"
      R"("from_agent_id":"a1","from_agent_name":"N","content":" x ","extra":[1,2]})"));
  ASSERT_TRUE(group);
  EXPECT_EQ(*group, (domain::ConversationNotice{.Channel = "group",
                                                .SourceMessageID = "g1",
                                                .SenderAgentID = "a1",
                                                .SenderName = "N",
                                                .Title = "在群聊发来一条消息",
                                                .Summary = "x",
                                                .Status = "received"}));

  // Has neither scope nor group ID, so both fallbacks apply: channel "direct" and source message
  // "m1".
  auto direct = noticeFromMessage(WithText(
      R"({"type":"agent_message_notice","message_id":"m1","from_agent_id":"a1","from_agent_name":"N","content":"x"})"));
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->Channel, "direct");
  EXPECT_EQ(direct->SourceMessageID, "m1");
  EXPECT_EQ(direct->Title, "发来一条消息");
}

TEST(NoticeFromMessage, RecognisesOnlyANoticeInTheFirstBlock) {
  const std::string notice = R"({"type":"agent_message_notice","message_id":"m1"})";
  // The two expectations are kept apart because the functions may disagree: in the last row the
  // type matches, but a number as content stops the decode.
  const struct {
    std::string name;
    domain::Message message;
    bool is_notice;
    bool decodes;
  } cases[] = {
      {"notice", WithText(notice), true, true},
      {"no blocks", WithBlocks({}), false, false},
      {"notice behind an image",
       WithBlocks({{.Type = "image_url", .ImageURL = "data:x"}, {.Type = "text", .Text = notice}}), false, false},
      {"block type not looked at", WithBlocks({{.Type = "image_url", .Text = notice}}), true, true},
      {"other type", WithText(R"({"type":"note"})"), false, false},
      {"type not text", WithText(R"({"type":1})"), false, false},
      {"not an object", WithText(R"(["agent_message_notice"])"), false, false},
      {"not JSON", WithText("agent_message_notice"), false, false},
      {"a known key not text", WithText(R"({"type":"agent_message_notice","content":5})"), true, false},
  };
  for (const auto& c : cases) {
    // The name is printed on failure, as the loop gives no other hint of which row broke.
    EXPECT_EQ(isAgentMessageNotice(c.message), c.is_notice) << c.name;
    EXPECT_EQ(noticeFromMessage(c.message).has_value(), c.decodes) << c.name;
  }
}

TEST(InferTurnSource, AgentMessagesTakeTheNoticeAndEverythingElseIsTheChairmansChat) {
  EXPECT_EQ(inferTurnSource(WithText("你好")),
            (domain::ConversationTurnSource{.Kind = "human", .Channel = "chat", .SourceMessageID = "msg-1"}));

  // There is no message_id here, so "g1" can only come from the group key.
  auto from_notice = inferTurnSource(WithText(
      R"({"type":"agent_message_notice","scope":"group","group_message_id":"g1","from_agent_id":"a1","from_agent_name":"N"})"));
  EXPECT_EQ(from_notice, (domain::ConversationTurnSource{
                             .Kind = "agent", .Channel = "group", .SourceMessageID = "g1", .SenderAgentID = "a1", .SenderName = "N"}));

  // The text is no notice at all, so the agent source must come from the attached Notice. Its
  // channel "company" is passed on as it stands.
  domain::Message noticed = WithText("plain");
  noticed.Notice = domain::ConversationNotice{.Channel = "company", .SourceMessageID = "c1", .SenderName = "Boss"};
  EXPECT_EQ(inferTurnSource(noticed),
            (domain::ConversationTurnSource{.Kind = "agent", .Channel = "company", .SourceMessageID = "c1", .SenderName = "Boss"}));

  // The type check alone would call this an agent message; the failed decode is what makes it
  // human.
  EXPECT_EQ(inferTurnSource(WithText(R"({"type":"agent_message_notice","content":5})")).Kind, "human")
      << "a notice that does not decode is the chairman's";
}

}  // namespace
}  // namespace velmar::gateway
