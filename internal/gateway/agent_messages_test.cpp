/*
 * Sends agent messages through a Service, to one colleague, a local group or an online group, and
 * checks what each leaves in the SQL tables, the event payloads, the recorded notices and the
 * started runs. The fixture staffs conv-1; a test then usually makes the sender busy, because a
 * delivery is recorded under the sender's run, and only then sends. The tables are read directly,
 * and JSON is often compared as text, so key order and spacing count. Where a sender was made
 * busy, its own start is index 0 in recorder_ and the recipients' starts follow.
 */
#include <gtest/gtest.h>

#include <functional>

#include "internal/base/json.h"
#include "internal/gateway/gateway_test_util.h"
#include "internal/gateway/service.h"
#include "internal/tools/messaging/source_tool_call.h"

namespace velmar::gateway {
namespace {

using store::testing::StatusOf;
using testing::At;
using testing::Eventually;

// Filler for the turns that Busy starts; no assertion reads it back.
const std::vector<domain::ContentBlock> kHello{{.Type = "text", .Text = "你好"}};
// The name differs from the participant's on purpose of the checks: where a test expects "Ann",
// the conversation or employee record has won over this configuration.
const domain::AgentConfig kAnn{.ID = "a1", .Name = "ann-position"};
// Has to match the added text byte for byte. The target_id in it is the employee ID of the sender,
// 0007, since that is who the recipient answers.
constexpr std::string_view kInstruction =
    "必须使用 send_message 回复发送方，target_id=0007。普通文本只会显示给董事长，发送方员工收不到。";

// Builds the expected hint as raw text with its keys in alphabetical order, because the tests
// compare strings. Nothing is escaped, so it fits plain modes and IDs only: "queued" and "msg-1"
// give {"delivery_mode":"queued","message_ids":["msg-1"],"type":"mailbox_hint"}.
std::string hint(std::string_view mode, std::string_view id) {
  return R"({"delivery_mode":")" + std::string(mode) + R"(","message_ids":[")" + std::string(id) +
         R"("],"type":"mailbox_hint"})";
}

// conv-1 as a team of four with employees; Ann (a1, employee 0007) sends.
class AgentMessagesTest : public testing::GatewayTest {
 protected:
  // The base SetUp comes first, as the lines after it alter conversation_ and write to store_. A
  // failed ASSERT in here keeps the test body from running.
  void SetUp() override {
    GatewayTest::SetUp();
    // Expected in the group_id column of group messages, while a direct message in the same
    // conversation leaves that column empty.
    conversation_.GroupID = "G0003";
    conversation_.TeamID = "T0001";
    conversation_.Team.Name = "研发";
    // Members have two keys: a direct message addresses the ID, such as a2, while a group
    // recipient is named by EmployeeID, so 0009 reaches a3. Ann's title here, 工程师, differs from
    // the one in her employee record, so a payload shows which of the two was used.
    conversation_.Participants = {
        {.ID = "a1", .EmployeeID = "0007", .Type = "002", .Name = "Ann", .Title = "工程师", .Role = "employee",
         .Appearance = "female-02", .JoinedAt = At(0)},
        {.ID = "a2", .EmployeeID = "0008", .Type = "002", .Name = "Bob", .JoinedAt = At(0)},
        {.ID = "a3", .EmployeeID = "0009", .Type = "003", .Name = "Cid", .JoinedAt = At(0)},
        {.ID = "a4", .EmployeeID = "0010", .Type = "004", .Name = "Dan", .JoinedAt = At(0)}};
    ASSERT_TRUE(store_->UpdateConversation(ctx_, conversation_));
    // The employee record describes the sender over its participant.
    ASSERT_TRUE(store_->CreateEmployee(ctx_, {.ID = "0007",
                                              .AgentType = "002",
                                              .ConversationID = "conv-1",
                                              .TeamID = "T0001",
                                              .TeamName = "研发",
                                              .Name = "Ann",
                                              .Title = "高级工程师",
                                              .Role = "employee",
                                              .Status = "active",
                                              .Appearance = "female-02"}));
  }

  // Gives the agent a running turn, as a sender has while its tool call runs.
  UserMessageResult Busy(Service& service, std::string_view agent_id) {
    auto turn = service.DeliverUserMessage(ctx_, "conv-1", agent_id, "", kHello, "");
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. On failure the
    // caller goes on with an empty result. The agent then stays busy until a test ends the run, as
    // FinishRunAndStartNextTurn does.
    EXPECT_TRUE(turn && !turn->RunID.empty());
    return turn.value_or(UserMessageResult{});
  }

  // The condition is pasted into the query and should match one row: Sql joins rows with newlines,
  // and two objects in a row are no single JSON document. The condition "1" matches every row, so
  // it fits only while the table holds one event.
  base::AnyJson EventPayload(const std::string& where) {
    auto parsed = base::ParseJson(Sql("SELECT json_extract(value_json, '$.payload') FROM events WHERE " + where + ";"));
    EXPECT_TRUE(parsed) << parsed.error().Text();
    return parsed ? base::ToAnyJson(*parsed) : base::AnyJson();
  }

  // The inbox as sqlite3 lists it: agent, mode and source of each entry, by agent.
  std::string Inbox() { return Sql("SELECT agent_id, mode, source FROM agent_inbox_messages ORDER BY agent_id;"); }
};

// The target " a2 " and the text " 请看日志 " go in with blanks around them; the receipt and the
// stored content below show both trimmed.
TEST_F(AgentMessagesTest, ADirectMessageIsStoredOnceAnnouncedAndWakesAnIdleColleague) {
  Service service(Deps());
  const UserMessageResult ann = Busy(service, "a1");
  LiveEvents();
  auto sent = service.DeliverAgentMessage(tools::messaging::WithSourceToolCallID(ctx_, "call-1"), "conv-1",
                                          ann.RunID, kAnn, " a2 ", " 请看日志 ", {}, "queued", "default");
  ASSERT_TRUE(sent) << sent.error().Text();
  const domain::ID id = sent->MessageID;
  ASSERT_TRUE(id.starts_with("msg-"));

  // A direct message is its own source, so both ID columns hold the same value. The last column is
  // blank because json_type yields NULL for a missing path: without metadata the key is left out
  // of the stored JSON.
  EXPECT_EQ(Sql("SELECT id, source_message_id, conversation_id, scope, group_id, json_extract(value_json, '$.sender'), "
                "json_extract(value_json, '$.content'), json_type(value_json, '$.metadata') FROM mailbox_messages;"),
            id + "|" + id + "|conv-1|employee||" + R"({"kind":"agent","agentId":"a1","employeeId":"0007","name":"Ann"})" +
                R"(|[{"type":"text","text":"请看日志"}]|)");
  // One row means the sender gets no receipt of her own message.
  EXPECT_EQ(Sql("SELECT message_id, agent_id, state FROM mailbox_receipts;"), id + "|a2|unread");

  // The sender's conversation shows the delivery under the sender's run and turn.
  EXPECT_EQ(Sql("SELECT run_id, conversation_id, type FROM events;"), ann.RunID + "|conv-1|agent.message_delivered");
  EXPECT_EQ(Sql("SELECT turn_id, kind FROM conversation_items WHERE kind = 'event';"), ann.TurnID + "|event");
  base::AnyJson payload = EventPayload("1");
  // The notice is a JSON document inside a string. It is taken out and checked apart, so that the
  // rest of the payload can be compared as a whole.
  const std::string notice = payload["noticeContent"].get<std::string>();
  payload.erase("noticeContent");
  // Whole-object equality also rules out extra keys, such as metadata, which was not sent.
  // toolCallId is present because the context carried call-1.
  EXPECT_EQ(payload, (base::AnyJson{{"direction", "outbound"},
                                    {"messageId", id},
                                    {"toAgentId", "a2"},
                                    {"toAgentName", "Bob"},
                                    {"content", "请看日志"},
                                    {"toolCallId", "call-1"},
                                    {"fromAgentId", "a1"},
                                    {"fromAgentName", "Ann"},
                                    {"fromAgentType", "002"},
                                    {"fromEmployeeId", "0007"},
                                    {"fromEmployeeName", "Ann"},
                                    {"fromAgentTitle", "高级工程师"},
                                    {"fromAgentRole", "employee"},
                                    {"fromTeamId", "T0001"},
                                    {"fromTeamName", "研发"}}));
  EXPECT_TRUE(notice.starts_with("{\n  \"content\": \"请看日志\",\n")) << notice;
  auto parsed_notice = base::ParseJson(notice);
  ASSERT_TRUE(parsed_notice);
  EXPECT_EQ((*parsed_notice)["system_message"], "收到来自 \"Ann\" 的消息。");
  EXPECT_EQ((*parsed_notice)["message_id"], id);
  EXPECT_EQ((*parsed_notice)["from_agent_title"], "高级工程师");
  const auto live = LiveEvents();
  EXPECT_TRUE(std::any_of(live.begin(), live.end(), [](const domain::Event& e) { return e.Type == "agent.message_delivered"; }));

  // The notice carries the trimmed text and the target a2; the group notice in a later test has an
  // empty target instead.
  EXPECT_EQ(notices_->Notices(), (std::vector<testing::NoticeRecorder::Notice>{
                                     {"agent", "conv-1", ann.RunID, id, "Ann", "a2", "请看日志"}}));

  // Bob was idle: his turn started at once with the hint as its message.
  const auto starts = recorder_.Starts();
  ASSERT_EQ(starts.size(), 2u);
  const runcontract::RunInput& bob = starts[1].input;
  // The returned run is the recipient's new one, not the sender's run that was passed in.
  EXPECT_EQ(sent->RunID, starts[1].run_id);
  EXPECT_EQ(bob.AgentID, "a2");
  EXPECT_EQ(bob.ToolPermissionMode, "default");
  // sourceMessageId is the mailbox message, not the chat message that opened Bob's turn, and
  // parentTurnId links his turn back to Ann's.
  EXPECT_EQ(Json("conversation_turns", "$.source", Is(bob.TurnID)),
            R"({"kind":"agent","channel":"direct","sourceMessageId":")" + id + R"(","parentTurnId":")" + ann.TurnID +
                R"(","senderAgentId":"a1","senderName":"Ann"})");
  // Bob's turn holds the hint, not the text 请看日志; the ID in the hint leads to the mailbox row.
  EXPECT_EQ(Json("messages", "$.content[0].text", Is(bob.MessageID)), hint("queued", id));
  EXPECT_EQ(Count("agent_inbox_messages"), 0) << "the delivered hint left the inbox";
}

TEST_F(AgentMessagesTest, WithoutABusTheEventIsStillKeptAndAQuotedNameIsEscaped) {
  // Both event outlets are removed before the Service is built. The row in events must be written
  // all the same, while LiveEvents stays empty.
  ServiceDeps deps = Deps();
  deps.Events = nullptr;
  deps.LiveEvents = nullptr;
  Service service(deps);
  const UserMessageResult ann = Busy(service, "a1");
  conversation_.TeamID.clear();
  conversation_.Team.Name.clear();
  // The delivery call gets only the conversation's ID, so the cleared team has to be saved to the
  // store to take effect.
  ASSERT_TRUE(store_->UpdateConversation(ctx_, conversation_));

  // A sender that is no participant is described by its configuration alone.
  auto sent = service.DeliverAgentMessage(ctx_, "conv-1", ann.RunID, {.ID = "x9", .Name = "Ann \"Boss\""}, "a3",
                                          "hi", {}, "silent", "");
  ASSERT_TRUE(sent) << sent.error().Text();
  EXPECT_TRUE(sent->RunID.empty());
  EXPECT_EQ(Count("events", "type = 'agent.message_delivered'"), 1);
  EXPECT_TRUE(LiveEvents().empty());
  base::AnyJson payload = EventPayload("1");
  auto notice = base::ParseJson(payload["noticeContent"].get<std::string>());
  ASSERT_TRUE(notice);
  // Parsing has already removed one layer of escaping. The backslashes still left belong to the
  // sentence itself: the name Ann "Boss" is put in quotes there with its inner quotes escaped.
  EXPECT_EQ((*notice)["system_message"], "收到来自 \"Ann \\\"Boss\\\"\" 的消息。");
  // Unknown sender details are left out of the payload, not sent as empty strings.
  for (const char* key : {"fromAgentType", "fromEmployeeId", "fromTeamId", "fromTeamName", "toolCallId"}) {
    EXPECT_FALSE(payload.contains(key)) << key;
  }
  EXPECT_EQ(payload["fromAgentId"], "x9");
  // Outside the sentence the name stays raw, without the added escaping.
  EXPECT_EQ(payload["fromAgentName"], "Ann \"Boss\"");
}

TEST_F(AgentMessagesTest, AReplyAskedForGainsTheInstructionInDirectMessagesOnly) {
  Service service(Deps());
  const UserMessageResult ann = Busy(service, "a1");
  const std::string instruction(kInstruction);
  // Of these values only "Yes " gains the instruction: letter case and the trailing blank do not
  // matter, while "on" and the number 1 do not count as yes. The value itself is stored as sent,
  // blank included.
  const struct {
    std::string name;
    MessageMetadata metadata;
    std::string stored;  // the mailbox message's metadata; empty when it has none
  } cases[] = {
      {"Yes with a blank", {{"need_reply", "Yes "}},
       R"({"instruction":")" + instruction + R"(","need_reply":"Yes "})"},
      {"on", {{"need_reply", "on"}}, R"({"need_reply":"on"})"},
      {"a number", {{"need_reply", 1}}, R"({"need_reply":1})"},
      {"none", {}, ""},
  };
  for (const auto& c : cases) {
    // Silent, so Bob starts no turn as the cases pile up messages for him.
    auto sent = service.DeliverAgentMessage(ctx_, "conv-1", ann.RunID, kAnn, "a2", "x", c.metadata, "silent", "");
    ASSERT_TRUE(sent) << c.name << ": " << sent.error().Text();
    EXPECT_EQ(Json("mailbox_messages", "$.metadata", Is(sent->MessageID)), c.stored) << c.name;
    // Each round adds an event, so the payload is picked by message ID; the condition "1" would
    // match several rows from the second round on.
    const std::string where = "json_extract(value_json, '$.payload.messageId') = '" + sent->MessageID + "'";
    base::AnyJson payload = EventPayload(where);
    auto notice = base::ParseJson(payload["noticeContent"].get<std::string>());
    ASSERT_TRUE(notice) << c.name;
    if (c.stored.empty()) {
      EXPECT_FALSE(payload.contains("metadata")) << c.name;
      EXPECT_FALSE(notice->contains("metadata")) << c.name;
    } else {
      // The same metadata, instruction included, must appear in three places: the mailbox row, the
      // event payload and the notice inside that payload.
      EXPECT_EQ(base::EncodeJson(payload["metadata"]), c.stored) << c.name;
      EXPECT_EQ(base::EncodeJson(base::ToAnyJson((*notice)["metadata"])), c.stored) << c.name;
    }
  }

  auto group = service.DeliverGroupMessage(ctx_, "conv-1", ann.RunID, kAnn, "x", {{"need_reply", true}}, "silent", {}, "");
  ASSERT_TRUE(group) << group.error().Text();
  EXPECT_EQ(Json("mailbox_messages", "$.metadata", Is(group->GroupMessageID)), R"({"need_reply":true})")
      << "a group message is stored without the instruction";
}

// Ann and Cid are busy and Bob is idle, so a2 stands for the idle recipient and a3 for the busy
// one. Bob is made busy only for the steer part at the end.
TEST_F(AgentMessagesTest, UrgencyDecidesWhenTheRecipientNotices) {
  Service service(Deps());
  const UserMessageResult ann = Busy(service, "a1");
  const UserMessageResult cid = Busy(service, "a3");

  // Silent: stored for the next run, idle or busy, without a turn.
  auto to_idle = service.DeliverAgentMessage(ctx_, "conv-1", ann.RunID, kAnn, "a2", "x", {}, "silent", "");
  auto to_busy = service.DeliverAgentMessage(ctx_, "conv-1", ann.RunID, kAnn, "a3", "x", {}, "silent", "");
  ASSERT_TRUE(to_idle && to_busy);
  EXPECT_TRUE(to_idle->RunID.empty());
  EXPECT_TRUE(to_busy->RunID.empty());
  EXPECT_EQ(Inbox(), "a2|silent|employee_message\na3|silent|employee_message");
  EXPECT_EQ(Json("agent_inbox_messages", "$.content", "agent_id = 'a2'"), hint("silent", to_idle->MessageID));
  EXPECT_EQ(Count("conversation_turns", "agent_id = 'a2'"), 0);

  // Queued to the busy agent: the hints wait until its run has ended, then come in one turn whose
  // source the first one names.
  auto first = service.DeliverAgentMessage(ctx_, "conv-1", ann.RunID, kAnn, "a3", "one", {}, "urgent", "");
  // The urgencies "urgent" and "" both end up as queued, which the count of two below shows.
  auto second = service.DeliverAgentMessage(ctx_, "conv-1", ann.RunID, kAnn, "a3", "two", {}, "", "");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->RunID.empty());
  EXPECT_EQ(Count("agent_inbox_messages", "agent_id = 'a3' AND mode = 'queued'"), 2);
  FinishRunAndStartNextTurn(service, cid.RunID);
  // Ann's and Cid's first starts are the other two. The third is polled for, as it need not have
  // happened when the call above returns.
  ASSERT_TRUE(Eventually([&] { return recorder_.Count() == 3; }));
  const runcontract::RunInput cid_next = recorder_.Starts()[2].input;
  EXPECT_EQ(cid_next.AgentID, "a3");
  EXPECT_EQ(Json("conversation_turns", "$.source", Is(cid_next.TurnID)),
            R"({"kind":"agent","channel":"direct","sourceMessageId":")" + first->MessageID + R"(","parentTurnId":")" +
                ann.TurnID + R"(","senderAgentId":"a1","senderName":"Ann"})");
  auto content = base::ParseJson(Json("messages", "$.content", Is(cid_next.MessageID)));
  ASSERT_TRUE(content);
  // Two blocks, one for each queued hint in sending order. The silent hint sent to Cid earlier is
  // not among them.
  ASSERT_EQ(content->size(), 2u);
  EXPECT_EQ((*content)[0]["text"], hint("queued", first->MessageID));
  EXPECT_EQ((*content)[1]["text"], hint("queued", second->MessageID));
  // Polled as well, since the entries may leave the inbox only after the new run has been
  // recorded.
  ASSERT_TRUE(Eventually([&] { return Count("agent_inbox_messages", "mode = 'queued'") == 0; }));

  // Steer is kept for the running agent to take in.
  (void)Busy(service, "a2");
  auto steer = service.DeliverAgentMessage(ctx_, "conv-1", ann.RunID, kAnn, "a2", "快", {}, "steer", "");
  ASSERT_TRUE(steer);
  EXPECT_TRUE(steer->RunID.empty());
  EXPECT_EQ(Count("agent_inbox_messages", "agent_id = 'a2' AND mode = 'steer'"), 1);

  // Has stores but no inbox, so the call gets past a check for stores and fails on the inbox.
  auto no_inbox =
      Service({.Stores = ServiceStores::Of(store_), .StartRun = recorder_.Hook()})
          .QueueMailboxMessage(ctx_, "a2", "m", "queued", conversation_, "employee_message", "", {});
  EXPECT_EQ(no_inbox.error().Text(), "missing agent inbox");
}

TEST_F(AgentMessagesTest, OnlyABusyRecipientOfAWakingHintGetsAWakeGuardOnePerMode) {
  // The clock moves only as the test ends pauses, so a waiting guard can be counted without real
  // time passing.
  Service service(ManualClockDeps());
  const UserMessageResult ann = Busy(service, "a1");
  (void)Busy(service, "a3");
  // Neither silent message may lead to a guard, whether the recipient is busy like Cid or idle
  // like Bob. The two queued ones after them must share one.
  ASSERT_TRUE(service.DeliverAgentMessage(ctx_, "conv-1", ann.RunID, kAnn, "a3", "x", {}, "silent", ""));
  ASSERT_TRUE(service.DeliverAgentMessage(ctx_, "conv-1", ann.RunID, kAnn, "a2", "x", {}, "silent", ""));
  ASSERT_TRUE(service.DeliverAgentMessage(ctx_, "conv-1", ann.RunID, kAnn, "a3", "one", {}, "queued", ""));
  ASSERT_TRUE(service.DeliverAgentMessage(ctx_, "conv-1", ann.RunID, kAnn, "a3", "two", {}, "queued", ""));
  // A guard for a busy agent pauses before it can end (here until Close), so the pauses count the
  // guards: one pause at a time, pass after pass.
  ASSERT_TRUE(clock_.WaitForWaiters(1));
  EndPause(std::chrono::milliseconds(250));
  ASSERT_TRUE(clock_.WaitForWaiters(1));
  // A guard for a silent hint, or a second one for "two", would show up here as a further waiter.
  EXPECT_EQ(clock_.Waiters(), 1u);
  service.Close();
  // The two starts are those Busy made for Ann and Cid: the guard has started no run while Cid is
  // working.
  EXPECT_EQ(recorder_.Count(), 2u);
}

// Group messages use two kinds of ID: one gmsg- ID for the stored message, and a msg- ID per
// member for that member's notice.
TEST_F(AgentMessagesTest, AGroupMessageIsStoredOnceAndWakesOnlyTheNamedMembers) {
  Service service(Deps());
  const UserMessageResult ann = Busy(service, "a1");
  LiveEvents();

  // Nobody named: everyone takes it in silently with the next run.
  auto quiet = service.DeliverGroupMessage(tools::messaging::WithSourceToolCallID(ctx_, "call-2"), "conv-1",
                                           ann.RunID, kAnn, " 站会改到十点 ", {}, "queued", {}, "");
  ASSERT_TRUE(quiet) << quiet.error().Text();
  const domain::ID gid = quiet->GroupMessageID;
  ASSERT_TRUE(gid.starts_with("gmsg-"));
  EXPECT_TRUE(quiet->RunIDs.empty());
  // Three recipients share one row; who should read it is kept in the receipts below, which leave
  // out the sender a1.
  EXPECT_EQ(Sql("SELECT id, source_message_id, conversation_id, group_id, scope FROM mailbox_messages;"),
            gid + "|" + gid + "|conv-1|G0003|group");
  EXPECT_EQ(Sql("SELECT agent_id, state FROM mailbox_receipts ORDER BY agent_id;"), "a2|unread\na3|unread\na4|unread");
  EXPECT_EQ(Inbox(), "a2|silent|employee_message\na3|silent|employee_message\na4|silent|employee_message");
  EXPECT_EQ(recorder_.Count(), 1u);

  base::AnyJson payload = EventPayload("1");
  EXPECT_EQ(payload["scope"], "group");
  EXPECT_EQ(payload["messageId"], gid);
  EXPECT_EQ(payload["groupMessageId"], gid);
  EXPECT_EQ(payload["toAgentIds"], (base::AnyJson{"a2", "a3", "a4"}));
  EXPECT_EQ(payload["toAgentNames"], (base::AnyJson{"Bob", "Cid", "Dan"}));
  EXPECT_EQ(payload["content"], "站会改到十点");
  EXPECT_EQ(payload["toolCallId"], "call-2");
  // The single-recipient keys are absent. A group payload has lists of targets and maps keyed by
  // agent ID in their place.
  EXPECT_FALSE(payload.contains("toAgentId"));
  EXPECT_FALSE(payload.contains("noticeContent"));
  for (const char* member : {"a2", "a3", "a4"}) {
    // These per-member IDs appear in the event, not in mailbox_messages, which was just seen to
    // hold the gmsg- row alone.
    const std::string notice_id = payload["messageIds"][member].get<std::string>();
    EXPECT_TRUE(notice_id.starts_with("msg-")) << member;
    auto notice = base::ParseJson(payload["noticeContents"][member].get<std::string>());
    ASSERT_TRUE(notice) << member;
    EXPECT_EQ((*notice)["message_id"], notice_id) << member;
    EXPECT_EQ((*notice)["group_message_id"], gid) << member;
    EXPECT_EQ((*notice)["scope"], "group") << member;
    EXPECT_EQ((*notice)["system_message"], "群聊收到来自 \"Ann\" 的消息。") << member;
  }
  EXPECT_NE(payload["messageIds"]["a2"], payload["messageIds"]["a3"]);
  EXPECT_EQ(notices_->Notices().back(),
            (testing::NoticeRecorder::Notice{"group", "conv-1", ann.RunID, gid, "Ann", "", "站会改到十点"}));

  // Cid named: only he is woken as asked.
  auto named = service.DeliverGroupMessage(ctx_, "conv-1", ann.RunID, kAnn, "请 Cid 看", {}, "queued",
                                           {{.Kind = "employee", .EmployeeID = "0009"}}, "full_access");
  ASSERT_TRUE(named) << named.error().Text();
  const auto starts = recorder_.Starts();
  // Ann's start and Cid's; the first group message, with nobody named, added none although it was
  // sent as queued.
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(named->RunIDs, std::vector<domain::ID>{starts[1].run_id});
  EXPECT_EQ(starts[1].input.AgentID, "a3");
  EXPECT_EQ(starts[1].input.ToolPermissionMode, "full_access");
  // channelName is 研发部, not the team name 研发 given in SetUp. Unlike the source of a direct
  // message, this one also carries the sender's appearance.
  EXPECT_EQ(Json("conversation_turns", "$.source", Is(starts[1].input.TurnID)),
            R"({"kind":"agent","channel":"group","channelName":"研发部","sourceMessageId":")" +
                named->GroupMessageID + R"(","parentTurnId":")" + ann.TurnID +
                R"(","senderAgentId":"a1","senderName":"Ann","senderAppearance":"female-02"})");
  // The hint contains the message ID, so LIKE separates this message's entries from those of the
  // first. Four members less the sender and Cid leave two.
  EXPECT_EQ(Count("agent_inbox_messages", "mode = 'silent' AND json_extract(value_json, '$.content') LIKE '%" +
                                              named->GroupMessageID + "%'"),
            2)
      << "Bob and Dan get it silently";
}

TEST_F(AgentMessagesTest, RefusalsStoreNothing) {
  Service service(Deps());
  const UserMessageResult ann = Busy(service, "a1");
  // The sender is the sole participant, so a message to everyone has nobody left to reach.
  domain::Conversation solo = store::testing::MakeConversation("conv-solo");
  solo.Participants = {{.ID = "a1", .Name = "Ann", .JoinedAt = At(0)}};
  ASSERT_TRUE(store_->CreateConversation(ctx_, solo));
  // Has an inbox and a run hook but no stores, so the refusal must come from the check for stores.
  Service no_store({.Inbox = inbox_, .StartRun = recorder_.Hook()});
  const domain::MessageRecipient all{.Kind = "all"};
  const domain::MessageRecipient bob{.Kind = "employee", .EmployeeID = "0008"};
  const std::string& run = ann.RunID;

  // Returns a call to be made later in the loop. The strings are captured by value because the
  // parameters are gone by then; service and run outlive the table, so references do.
  const auto direct = [&](std::string conversation, std::string target, std::string content) {
    return [&service, &run, conversation, target, content] {
      return StatusOf(service.DeliverAgentMessage({}, conversation, run, kAnn, target, content, {}, "queued", ""));
    };
  };
  const auto group = [&](std::string conversation, std::string content, std::vector<domain::MessageRecipient> to) {
    return [&service, &run, conversation, content, to] {
      return StatusOf(service.DeliverGroupMessage({}, conversation, run, kAnn, content, {}, "queued", to, ""));
    };
  };
  // One bad recipient refuses the whole message: with Bob and a stranger named, Bob gets nothing
  // either. "all" next to an employee is refused too, though each of the two kinds is supported.
  const struct {
    std::string name;
    std::function<base::Status()> call;
    std::string text;
  } cases[] = {
      {"letter case counts", direct("conv-1", "A1", "x"), "Agent A1 is not in the current discussion"},
      {"blank target", direct("conv-1", "  ", "x"), "target_agent_id is required"},
      {"blank content", direct("conv-1", "a2", " \n "), "content is required"},
      {"unknown conversation", direct("conv-none", "a2", "x"), "not found"},
      {"group, blank content", group("conv-1", "  ", {}), "content is required"},
      {"group, a human", group("conv-1", "x", {{.Kind = "human", .UserID = "u1"}}),
       "本地公司群只支持 employee 或 all 收件人"},
      {"group, all and an employee", group("conv-1", "x", {all, bob}), "本地公司群只支持 employee 或 all 收件人"},
      {"group, a stranger", group("conv-1", "x", {bob, {.Kind = "employee", .EmployeeID = "0404"}}), "收件人不在当前群聊"},
      {"group, the sender alone", group("conv-solo", "x", {}), "group has no recipients"},
      {"no store",
       [&] { return StatusOf(no_store.DeliverAgentMessage({}, "conv-1", run, kAnn, "a2", "x", {}, "queued", "")); },
       "missing conversation gateway"},
      {"online group without a sender",
       [&] { return StatusOf(service.DeliverSocialGroupMessage({}, "og-1", "a1", "x", "queued", {})); },
       "在线群聊发送能力不可用"},
  };
  for (const auto& c : cases) {
    auto status = c.call();
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error().Text(), c.text) << c.name;
    // Counts the whole table. That works because Busy leaves no rows in these three tables; a row
    // left by one case would also fail the cases after it.
    EXPECT_EQ(Count("mailbox_messages"), 0) << c.name;
    EXPECT_EQ(Count("events"), 0) << c.name;
    EXPECT_EQ(Count("agent_inbox_messages"), 0) << c.name;
  }
  EXPECT_TRUE(notices_->Notices().empty());
}

TEST_F(AgentMessagesTest, AFailingEventLeavesTheMessageStoredWithoutHint) {
  Service service(Deps());
  // No run has this ID, so the event cannot be recorded. The mailbox message is written before the
  // event, the hint and the notice come after it, which is why only the first exists below.
  auto sent = service.DeliverAgentMessage(ctx_, "conv-1", "run-missing", kAnn, "a2", "x", {}, "queued", "");
  ASSERT_FALSE(sent);
  EXPECT_TRUE(base::Is(sent.error(), store::ErrNotFound)) << sent.error().Text();
  EXPECT_EQ(Count("mailbox_messages"), 1);
  EXPECT_EQ(Count("agent_inbox_messages"), 0);
  // Nobody was made busy in this test, so even a single start would be one too many.
  EXPECT_EQ(recorder_.Count(), 0u);
  EXPECT_TRUE(notices_->Notices().empty());
}

TEST_F(AgentMessagesTest, OnlineGroupMessagesPassToTheSenderUnchanged) {
  struct Call {
    std::string group, sender, content, urgency;
    std::vector<domain::MessageRecipient> recipients;
  };
  // Declared before the Service because the hook keeps a reference to it.
  std::vector<Call> calls;
  ServiceDeps deps = Deps();
  deps.SocialGroupSender = [&](const base::Context&, std::string_view group, std::string_view sender,
                               std::string_view content, std::string_view urgency,
                               const std::vector<domain::MessageRecipient>& recipients) -> base::Result<domain::ID> {
    // The views are copied into strings, as they need not stay valid after the call. Recording
    // comes before the failure below, so the failed send is counted too.
    calls.push_back({std::string(group), std::string(sender), std::string(content), std::string(urgency), recipients});
    if (group == "og-down") return base::Fail("在线群消息发送失败");
    return domain::ID("sgm-1");
  };
  Service service(deps);
  const std::vector<domain::MessageRecipient> to{{.Kind = "secretary", .OwnerUserID = "u1", .SecretaryID = "s1"}};
  auto sent = service.DeliverSocialGroupMessage(ctx_, " og-1 ", "a1", " 大家好 ", "Steer", to);
  ASSERT_TRUE(sent) << sent.error().Text();
  EXPECT_EQ(*sent, "sgm-1");
  auto failed = service.DeliverSocialGroupMessage(ctx_, "og-down", "a1", "x", "", {});
  EXPECT_EQ(failed.error().Text(), "在线群消息发送失败");
  ASSERT_EQ(calls.size(), 2u);
  // Blanks and the capital in "Steer" arrive untouched, whereas local messages are trimmed before
  // they are stored.
  EXPECT_EQ(calls[0].group, " og-1 ");
  EXPECT_EQ(calls[0].content, " 大家好 ");
  EXPECT_EQ(calls[0].urgency, "Steer");
  EXPECT_EQ(calls[0].recipients, to);
  // An online group message bypasses the local mailbox, even when the send succeeds.
  EXPECT_EQ(Count("mailbox_messages"), 0);
}

}  // namespace
}  // namespace velmar::gateway
