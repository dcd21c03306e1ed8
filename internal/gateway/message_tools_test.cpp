/*
 * Runs the bound send_message tool against a real Service and store, then compares the tool's
 * reply with the rows that the delivery wrote. The fixture gives the conversation a group ID and
 * employee IDs, and a helper wraps each call in the execution record that the tool reads its
 * caller from.
 */
#include "internal/gateway/message_tools.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"
#include "internal/gateway/gateway_test_util.h"
#include "internal/store/store.h"
#include "internal/toolapi/execution.h"

namespace velmar::gateway {
namespace {

using testing::At;

// send_message as start-up binds it, over the real gateway and store: Lead (a1, 0001) writes to
// Dev (a2, 0002) and to the group G0001.
class BoundSendMessageTest : public testing::GatewayTest {
 protected:
  // The base set-up has to come first, as it fills the conversation and store that are changed
  // here. The update is saved because the Service works from the store, while the tool gets the
  // copy held in the fixture.
  void SetUp() override {
    GatewayTest::SetUp();
    conversation_.GroupID = "G0001";
    conversation_.Participants[0].EmployeeID = "0001";
    conversation_.Participants[1].EmployeeID = "0002";
    ASSERT_TRUE(store_->UpdateConversation(ctx_, conversation_));
  }

  // Sends as Lead under the given run, with the fixed call ID that the event is later checked for.
  base::Result<domain::ToolResult> Send(const toolapi::Tool& tool, base::AnyJson arguments,
                                        const domain::ID& run_id) {
    toolapi::Execution execution;
    execution.Call = {.ID = "call-7", .Name = "send_message"};
    for (auto& [key, value] : arguments.items()) execution.Call.Arguments[key] = value;
    execution.Conversation = conversation_;
    execution.AgentConfig = {.ID = "a1", .Name = "Lead"};
    execution.RunID = run_id;
    return tool.Execute(ctx_, execution);
  }
};

TEST_F(BoundSendMessageTest, TheDeliveredEventNamesTheToolCall) {
  auto service = std::make_shared<Service>(Deps());
  const toolapi::ToolList bound = GatewayBoundTools(service, tools::team::OrganisationStores::Of(store_));
  ASSERT_EQ(bound.size(), 1u);
  ASSERT_EQ(bound[0]->Spec().Name, "send_message");
  // The sender needs a run of its own first, since both sends below name it as their origin.
  auto sender = service->DeliverUserMessage(ctx_, "conv-1", "a1", "", {{.Type = "text", .Text = "开始"}}, "");
  ASSERT_TRUE(sender && !sender->RunID.empty());

  auto sent = Send(*bound[0], {{"target_id", "0002"}, {"content", "请看日志"}, {"urgency", "silent"}}, sender->RunID);
  ASSERT_TRUE(sent) << sent.error().Text();
  // The query has no filter, so it must run while the direct message is the sole mailbox row; the
  // group send below adds more.
  const std::string id = Sql("SELECT id FROM mailbox_messages;");
  EXPECT_EQ(sent->Content, "已发送给 Dev，message_id=" + id);
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.payload.toolCallId') FROM events "
                "WHERE type = 'agent.message_delivered';"),
            "call-7");

  auto group = Send(*bound[0], {{"target_id", "G0001"}, {"content", "大家好"}, {"urgency", "silent"}}, sender->RunID);
  ASSERT_TRUE(group) << group.error().Text();
  const std::string group_id = Sql("SELECT id FROM mailbox_messages WHERE scope = 'group';");
  ASSERT_TRUE(group_id.starts_with("gmsg-")) << group_id;
  EXPECT_EQ(group->Content, "已发送到群聊，message_id=" + group_id) << "silent hints start no run";
}

}  // namespace
}  // namespace velmar::gateway
