/*
 * Runs company messages through a real Service on the fixture's store and reads the stored rows
 * back with SQL, while recorders catch started runs and chairman notices. The first test follows a
 * message through mailbox, turn, event and notice, then sends one to the now busy target. The
 * second fixes the order of the steps by making the event fail. The third goes through the
 * refusals and checks that nothing was stored or started.
 */
#include <gtest/gtest.h>

#include <functional>

#include "internal/base/json.h"
#include "internal/gateway/gateway_test_util.h"
#include "internal/gateway/service.h"
#include "internal/tools/messaging/source_tool_call.h"

namespace velmar::gateway {
namespace {

using testing::At;

const std::vector<domain::ContentBlock> kHello{{.Type = "text", .Text = "你好"}};
// Only the ID is set, so the name "Dev" and the employee number expected below must come from
// stored data and not from this config.
const domain::AgentConfig kDev{.ID = "a2"};

// Three conversations of one company: the team conv-1 (Lead 0001, Dev 0002, Test without employee
// number), the chairman's office with the executive assistant Ann (0003), and the team conv-ops
// with Eve (0007). Gone (0008) is dismissed; Lost (0009) belongs to conv-1 without a participant.
class CompanyMessagesTest : public testing::GatewayTest {
 protected:
  // The base set-up comes first: it provides the store and the conversation that is changed and
  // saved here. Employees and participants are separate records, and the tests rely on the places
  // where the two disagree.
  void SetUp() override {
    GatewayTest::SetUp();
    conversation_.TeamID = "T0001";
    conversation_.Team.Name = "研发";
    conversation_.Participants = {
        {.ID = "a1", .EmployeeID = "0001", .Type = "001", .Name = "Lead", .Role = "team_leader", .JoinedAt = At(0)},
        {.ID = "a2", .EmployeeID = "0002", .Type = "002", .Name = "Dev", .Role = "employee", .JoinedAt = At(0)},
        {.ID = "a3", .EmployeeID = "  ", .Type = "003", .Name = "Test", .JoinedAt = At(0)}};
    ASSERT_TRUE(store_->UpdateConversation(ctx_, conversation_));

    // The office has no team of its own here, unlike conv-ops, whose employee is used for the
    // permission refusals.
    domain::Conversation office = store::testing::MakeConversation("conv-office");
    office.Kind = domain::kConversationKindCompany;
    office.Participants = {{.ID = "ea", .EmployeeID = "0003", .Type = "005", .Name = "Ann",
                            .Role = "executive_assistant", .JoinedAt = At(0)}};
    ASSERT_TRUE(store_->CreateConversation(ctx_, office));
    domain::Conversation ops = store::testing::MakeConversation("conv-ops");
    ops.TeamID = "T0002";
    ops.Team.Name = "运维";
    ops.Participants = {{.ID = "o1", .EmployeeID = "0007", .Type = "002", .Name = "Eve", .JoinedAt = At(0)}};
    ASSERT_TRUE(store_->CreateConversation(ctx_, ops));

    AddEmployee("0001", "Lead", "team_leader", "conv-1");
    AddEmployee("0002", "Dev", "employee", "conv-1");
    AddEmployee("0003", "Ann", "executive_assistant", "conv-office");
    AddEmployee("0007", "Eve", "employee", "conv-ops");
    // Has a valid number and name and differs from the others in status, so only the status check
    // can refuse it.
    AddEmployee("0008", "Gone", "employee", "conv-ops", "inactive");
    AddEmployee("0009", "Lost", "employee", "conv-1");
  }

  void AddEmployee(std::string id, std::string name, std::string role, std::string conversation,
                   std::string status = "active") {
    ASSERT_TRUE(store_->CreateEmployee(ctx_, {.ID = std::move(id),
                                              .ConversationID = std::move(conversation),
                                              .Name = std::move(name),
                                              .Role = std::move(role),
                                              .Status = std::move(status)}));
  }

  // The query has no filter, so it suits a moment when exactly one event is stored. Text that does
  // not parse is recorded as a failure and gives an empty value instead of stopping the test.
  base::AnyJson EventPayload() {
    auto parsed = base::ParseJson(Sql("SELECT json_extract(value_json, '$.payload') FROM events;"));
    EXPECT_TRUE(parsed) << parsed.error().Text();
    return parsed ? base::ToAnyJson(*parsed) : base::AnyJson();
  }
};

TEST_F(CompanyMessagesTest, AMessageToTheAssistantIsDeliveredIntoItsOwnConversation) {
  Service service(Deps());
  // Starts a turn for the sender first, because the delivery event belongs to the sender's run and
  // that run must exist in the store.
  auto dev = service.DeliverUserMessage(ctx_, "conv-1", "a2", "", kHello, "");
  ASSERT_TRUE(dev);

  // The name differs in case and blanks, and the content has outer blanks; the name must still
  // match and the content arrive trimmed.
  auto sent = service.DeliverCompanyMessageToEmployee(
      tools::messaging::WithSourceToolCallID(ctx_, "call-3"), "conv-1", dev->RunID, kDev, "0003", " ann ",
      " 周报已交 ", {{"need_reply", true}}, "queued", "default");
  ASSERT_TRUE(sent) << sent.error().Text();
  const domain::ID id = sent->MessageID;
  ASSERT_TRUE(id.starts_with("msg-"));
  // The keys stand in alphabetical order, as the encoded text is compared literally. The caller
  // gave only need_reply; the rest was added on the way, with the stored name "Ann" in place of "
  // ann ".
  const std::string metadata =
      R"({"company_channel":true,"instruction":"必须使用 send_message 回复发送方，target_id=0002。)"
      R"(普通文本只会显示给董事长，发送方员工收不到。","need_reply":true,"source_employee_id":"0002",)"
      R"("source_team_id":"T0001","source_team_name":"研发","target_employee_id":"0003","target_employee_name":"Ann"})";
  EXPECT_EQ(Sql("SELECT conversation_id, scope, group_id, json_extract(value_json, '$.sender'), "
                "json_extract(value_json, '$.content[0].text'), json_extract(value_json, '$.metadata') "
                "FROM mailbox_messages;"),
            R"(conv-office|company||{"kind":"agent","agentId":"a2","employeeId":"0002","name":"Dev"}|周报已交|)" +
                metadata);
  // The receipt names the participant's agent ID "ea", not the employee number 0003 the message
  // was addressed to.
  EXPECT_EQ(Sql("SELECT message_id, conversation_id, agent_id, state FROM mailbox_receipts;"),
            id + "|conv-office|ea|unread");

  // The assistant was idle: its turn started at once, and the chairman's notice names that run.
  const auto starts = recorder_.Starts();
  // The first start is the sender's own turn from the top of the test, the second the assistant's.
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(sent->RunID, starts[1].run_id);
  EXPECT_EQ(starts[1].input.ConversationID, "conv-office");
  EXPECT_EQ(starts[1].input.AgentID, "ea");
  EXPECT_EQ(starts[1].input.ToolPermissionMode, "default");
  // The parent is the turn behind the sender's run, which links the assistant's turn to the one
  // that caused it.
  EXPECT_EQ(Json("conversation_turns", "$.source", Is(starts[1].input.TurnID)),
            R"({"kind":"agent","channel":"company","sourceMessageId":")" + id + R"(","parentTurnId":")" +
                dev->TurnID + R"(","senderAgentId":"a2","senderName":"Dev"})");
  EXPECT_EQ(notices_->Notices(), (std::vector<testing::NoticeRecorder::Notice>{
                                     {"company", "conv-office", sent->RunID, id, "Dev", "ea", "周报已交"}}));

  // The sender's conversation shows the delivery.
  EXPECT_EQ(Sql("SELECT run_id, conversation_id FROM events;"), dev->RunID + "|conv-1");
  base::AnyJson payload = EventPayload();
  EXPECT_EQ(payload["scope"], "company");
  EXPECT_EQ(payload["direction"], "outbound");
  EXPECT_EQ(payload["messageId"], id);
  EXPECT_EQ(payload["toAgentId"], "ea");
  EXPECT_EQ(payload["toAgentName"], "Ann");
  EXPECT_EQ(payload["toolCallId"], "call-3");
  EXPECT_EQ(payload["fromEmployeeId"], "0002");
  EXPECT_EQ(base::EncodeJson(payload["metadata"]), metadata);
  // The notice is JSON held as a string inside the payload, so it needs a parse of its own. Its
  // metadata must equal that of the mailbox entry and the event.
  auto notice = base::ParseJson(payload["noticeContent"].get<std::string>());
  ASSERT_TRUE(notice);
  EXPECT_EQ((*notice)["system_message"], "收到来自 \"Dev\" 的消息。");
  EXPECT_EQ(base::EncodeJson(base::ToAnyJson((*notice)["metadata"])), metadata);

  // Busy now, the assistant finds the next one as a company hint; nothing was started for it.
  auto later = service.DeliverCompanyMessageToEmployee(ctx_, "conv-1", dev->RunID, kDev, "0003", "Ann", "再看", {},
                                                       "queued", "");
  ASSERT_TRUE(later) << later.error().Text();
  EXPECT_TRUE(later->RunID.empty());
  EXPECT_EQ(Sql("SELECT conversation_id, agent_id, mode, source FROM agent_inbox_messages;"),
            "conv-office|ea|queued|company_message");
  // The chairman is told of a queued message too, with an empty run ID because no turn was started
  // for it.
  EXPECT_EQ(notices_->Notices().back().run_id, "");
}

TEST_F(CompanyMessagesTest, TheHintGoesOutBeforeTheEvent) {
  Service service(Deps());
  // An event of a run the store does not know cannot be kept: the delivery fails after the hint.
  auto sent = service.DeliverCompanyMessageToEmployee(ctx_, "conv-1", "run-missing", kDev, "0003", "Ann", "x", {},
                                                      "queued", "");
  // The failure comes from the event, the third step. One mailbox message and one started run show
  // that the first two steps were done and kept; no event and no notice show that the call ended
  // there.
  ASSERT_FALSE(sent);
  EXPECT_TRUE(base::Is(sent.error(), store::ErrNotFound)) << sent.error().Text();
  EXPECT_EQ(Count("mailbox_messages"), 1);
  ASSERT_EQ(recorder_.Count(), 1u);
  EXPECT_EQ(recorder_.Starts()[0].input.AgentID, "ea");
  EXPECT_EQ(Count("events"), 0);
  EXPECT_TRUE(notices_->Notices().empty());
}

TEST_F(CompanyMessagesTest, RefusalsStoreNothing) {
  Service service(Deps());
  // Has an inbox and a start hook but no stores, so the refusal can come only from the stores
  // check.
  Service no_store({.Inbox = inbox_, .StartRun = recorder_.Hook()});
  // Builds a call to be run later by the loop. The service is captured by reference and must
  // outlive the cases; the strings are copied, as the arguments are gone by then. The unknown run
  // "run-x" does no harm, because a refusal comes before the run is used.
  const auto to = [&](Service& via, std::string sender, std::string id, std::string name, std::string content = "x") {
    return [&via, sender, id, name, content] {
      return store::testing::StatusOf(via.DeliverCompanyMessageToEmployee({}, "conv-1", "run-x", {.ID = sender}, id,
                                                                           name, content, {}, "queued", ""));
    };
  };
  // The rows follow the order of the checks, and each passes the checks before its own. Employee
  // 0008 is given a wrong name as well, to show that status is judged first. "lost" matches "Lost"
  // despite its case and passes the policy for the leader a1, so only the absent participant is
  // left to refuse it.
  const struct {
    std::string name;
    std::function<base::Status()> call;
    std::string text;
  } cases[] = {
      {"no target ID", to(service, "a2", "", "Ann"), "target_employee_id is required"},
      {"a blank name", to(service, "a2", "0003", "  "), "target_employee_name is required"},
      {"a blank content", to(service, "a2", "0003", "Ann", " "), "content is required"},
      {"no store", to(no_store, "a2", "0003", "Ann"), "missing conversation gateway"},
      {"a sender outside the conversation", to(service, "x9", "0003", "Ann"), "当前 Agent 不在源会话中"},
      {"a sender without employee number", to(service, "a3", "0003", "Ann"), "当前 Agent 尚未绑定员工工号"},
      {"an unknown employee", to(service, "a2", "0404", "Ann"), "not found"},
      {"a dismissed employee, before its name", to(service, "a2", "0008", "Nobody"), "目标员工已停用，无法发送消息"},
      {"a name missing a letter", to(service, "a2", "0003", "An"), "目标员工姓名和工号不匹配"},
      {"a leader to another team's employee", to(service, "a1", "0007", "Eve"), "无权限向员工 0007 发送消息"},
      {"an employee to another team's employee", to(service, "a2", "0007", "Eve"), "无权限向员工 0007 发送消息"},
      {"oneself", to(service, "a2", "0002", "Dev"), "无权限向员工 0002 发送消息"},
      {"no participant to deliver to", to(service, "a1", "0009", "lost"), "目标员工 0009 当前没有可投递的会话参与者"},
  };
  // Counting after each case, with its name attached, shows which refusal wrote something; the
  // starts are counted once for all of them.
  for (const auto& c : cases) {
    auto status = c.call();
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error().Text(), c.text) << c.name;
    EXPECT_EQ(Count("mailbox_messages"), 0) << c.name;
    EXPECT_EQ(Count("agent_inbox_messages"), 0) << c.name;
  }
  EXPECT_EQ(recorder_.Count(), 0u);
}

}  // namespace
}  // namespace velmar::gateway
