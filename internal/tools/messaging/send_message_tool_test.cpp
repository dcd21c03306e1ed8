/*
 * Runs send_message against the fixture's store and a gateway that only records, then compares the
 * text the tool returns with the delivery it asked for. One FullGateway object stands behind all
 * three gateway interfaces the tool accepts, so every path ends in the same list and Last() reads
 * the newest entry. Refusals are checked by their exact error text, which also shows which check
 * fired. Message IDs differ by path (msg-1, msg-2, gmsg-1, smsg-1), so the reply itself tells
 * where a message went.
 */
#include "internal/tools/messaging/send_message_tool.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "internal/domain/turn.h"
#include "internal/toolapi/permission_required.h"
#include "internal/tools/messaging/source_tool_call.h"
#include "internal/tools/team/company_test_util.h"

namespace velmar::tools::messaging {
namespace {

using store::testing::At;

// A gateway that records what it is asked and answers with fixed IDs.
struct Delivery {
  // "agent", "group", "company" or "social": which gateway method made the entry, since all four
  // share one list.
  std::string operation;
  std::string target;  // participant, employee or online group
  std::string content;
  // Stays empty for an online group, whose gateway method takes no metadata.
  AgentMessageMetadata metadata;
  std::string urgency;
  std::vector<domain::MessageRecipient> recipients;
  std::string tool_call_id;
  std::string permission_mode;
};

// Implements only the conversation interface, so a test can also build a tool that lacks the
// company and online-group paths.
class RecordingGateway : public MessageGateway {
 public:
  base::Result<SentAgentMessage> DeliverAgentMessage(const base::Context& ctx, std::string_view, std::string_view,
                                                     const domain::AgentConfig&, std::string_view target,
                                                     std::string_view content, const AgentMessageMetadata& metadata,
                                                     std::string_view urgency, std::string_view mode) override {
    // The call's ID is no parameter of the gateway; reading it back from ctx proves the tool put
    // it there. The values are positional and must follow the field order of Delivery.
    Record({"agent", std::string(target), std::string(content), metadata, std::string(urgency), {},
            sourceToolCallIDFromContext(ctx), std::string(mode)});
    // run_id is whatever the test set last; left empty, it stands for a delivery that started no
    // run.
    return SentAgentMessage{.MessageID = "msg-1", .RunID = run_id};
  }
  base::Result<SentGroupMessage> DeliverGroupMessage(const base::Context& ctx, std::string_view, std::string_view,
                                                     const domain::AgentConfig&, std::string_view content,
                                                     const AgentMessageMetadata& metadata, std::string_view urgency,
                                                     const std::vector<domain::MessageRecipient>& recipients,
                                                     std::string_view mode) override {
    Record({"group", "", std::string(content), metadata, std::string(urgency), recipients,
            sourceToolCallIDFromContext(ctx), std::string(mode)});
    return SentGroupMessage{.GroupMessageID = "gmsg-1", .RunIDs = group_runs};
  }

  // Takes the lock because one test executes the tool from two threads at once.
  void Record(Delivery d) {
    std::lock_guard lock(mu);
    deliveries.push_back(std::move(d));
  }

  // Guards deliveries during Record only. run_id, group_runs and the reads in Last() rely on the
  // test touching them while no call is running.
  std::mutex mu;
  std::vector<Delivery> deliveries;
  std::string run_id;
  // May hold empty IDs, which the tool has to leave out of its reply.
  std::vector<domain::ID> group_runs;
};

// Adds the two optional paths to the recorder, so one object can be passed as each interface and
// keep a single list.
class FullGateway final : public RecordingGateway, public CompanyMessageGateway, public SocialGroupMessageGateway {
 public:
  base::Result<SentAgentMessage> DeliverCompanyMessageToEmployee(const base::Context& ctx, std::string_view,
                                                                 std::string_view, const domain::AgentConfig&,
                                                                 std::string_view target, std::string_view name,
                                                                 std::string_view content,
                                                                 const AgentMessageMetadata& metadata,
                                                                 std::string_view urgency,
                                                                 std::string_view mode) override {
    // Employee number and name are joined so that one comparison covers both, as in "0005/Max".
    Record({"company", std::string(target) + "/" + std::string(name), std::string(content), metadata,
            std::string(urgency), {}, sourceToolCallIDFromContext(ctx), std::string(mode)});
    return SentAgentMessage{.MessageID = "msg-2", .RunID = run_id};
  }
  base::Result<domain::ID> DeliverSocialGroupMessage(const base::Context& ctx, std::string_view group_id,
                                                     std::string_view sender, std::string_view content,
                                                     std::string_view urgency,
                                                     const std::vector<domain::MessageRecipient>& recipients) override {
    // Group and sender are joined, as in "grp-7/lead". Metadata and permission mode are left empty
    // because this interface passes neither.
    Record({"social", std::string(group_id) + "/" + std::string(sender), std::string(content), {},
            std::string(urgency), recipients, sourceToolCallIDFromContext(ctx), ""});
    return domain::ID("smsg-1");
  }
};

class SendMessageTest : public team::testing::CompanyFixture {
 protected:
  void SetUp() override {
    // Has to come first: the tool below is built from store_, which is open only after the base
    // SetUp.
    CompanyFixture::SetUp();
    tool_ = SendMessageTool({.Stores = team::OrganisationStores::Of(store_),
                             .Gateway = gateway_,
                             .Company = gateway_,
                             .SocialGroups = gateway_});
  }

  std::shared_ptr<FullGateway> gateway_ = std::make_shared<FullGateway>();
  // Built from empty dependencies only so that the member exists; SetUp replaces it before a test
  // body runs.
  SendMessageTool tool_{{}};  // over the store once it is open

  // The reference points into the vector, so it holds only until the next delivery is recorded.
  // With nothing recorded, the expectation fails and an empty Delivery is returned, because back()
  // on an empty vector is undefined.
  const Delivery& Last() {
    EXPECT_FALSE(gateway_->deliveries.empty());
    static const Delivery none;
    return gateway_->deliveries.empty() ? none : gateway_->deliveries.back();
  }
};

// Each row gives arguments and the one error they must produce. The empty object lacks both fields
// and reports content, so content is checked before target_id. The number 2 is not converted to a
// target. On a direct target even an empty recipients array is refused, so its presence counts and
// not its length, while null for a group is refused as no array.
TEST_F(SendMessageTest, ArgumentsAreCheckedBeforeAnythingIsDelivered) {
  const struct {
    const char* name;
    base::AnyJson arguments;
    std::string want;
  } cases[] = {
      {"nothing at all", base::AnyJson::object(), "content is required"},
      {"numeric target", {{"target_id", 2}, {"content", "hi"}}, "target_id is required"},
      {"unknown urgency", {{"target_id", "0002"}, {"content", "hi"}, {"urgency", "loud"}},
       "urgency 必须是 queued、steer 或 silent"},
      {"recipients on a direct target", {{"target_id", "0002"}, {"content", "hi"}, {"recipients", base::AnyJson::array()}},
       "recipients 仅支持群聊消息"},
      {"recipients not a list", {{"target_id", "G0001"}, {"content", "hi"}, {"recipients", nullptr}},
       "recipients 必须是数组"},
      {"two all", {{"target_id", "G0001"}, {"content", "hi"}, {"recipients", {{{"kind", "all"}}, {{"kind", "all"}}}}},
       "all 不能与其他收件人同时使用"},
      {"human without user", {{"target_id", "G0001"}, {"content", "hi"}, {"recipients", {{{"kind", "human"}}}}},
       "human 收件人缺少 user_id"},
      {"empty kind", {{"target_id", "G0001"}, {"content", "hi"}, {"recipients", {{{"kind", ""}}}}},
       "未知 recipients.kind"},
      {"element not an object", {{"target_id", "G0001"}, {"content", "hi"}, {"recipients", {"all"}}},
       "recipients 的每一项必须是对象"},
      {"another conversation's group", {{"target_id", "G0002"}, {"content", "hi"}}, "群号不属于当前会话"},
      {"the online-group prefix alone", {{"target_id", "social-group:"}, {"content", "hi"}}, "在线群聊发送能力不可用"},
      {"an employee in an online group",
       {{"target_id", "social-group:x"}, {"content", "hi"}, {"recipients", {{{"kind", "employee"}, {"employee_id", "0002"}}}}},
       "在线群聊不支持 employee 收件人"},
      {"nobody of that ID", {{"target_id", "0777"}, {"content", "hi"}}, "not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(Error(tool_, c.arguments, "lead"), c.want) << c.name;
  // One look after the loop covers the whole table, since the fixture and its gateway are new for
  // each test.
  EXPECT_TRUE(gateway_->deliveries.empty());
}

TEST_F(SendMessageTest, ReadsUrgencyAndTheReplyFlagLeniently) {
  // " STEER " is trimmed and lower-cased, " hi " is trimmed, and "Y" counts as true.
  Content(tool_, {{"target_id", "0002"}, {"content", " hi "}, {"urgency", " STEER "}, {"need_reply", "Y"}}, "lead");
  EXPECT_EQ(Last().urgency, "steer");
  EXPECT_EQ(Last().content, "hi");
  EXPECT_EQ(Last().metadata, (AgentMessageMetadata{{"need_reply", true}}));

  // An urgency that is not a string falls back to "queued", unlike the unknown string "loud",
  // which is an error in the test above.
  Content(tool_, {{"target_id", "0002"}, {"content", "hi"}, {"urgency", 3}, {"need_reply", 1}}, "lead");
  EXPECT_EQ(Last().urgency, "queued");
  EXPECT_TRUE(Last().metadata.empty()) << "a number is no reply flag";

  // "maybe" cannot be read as a flag, so the second spelling, needReply, decides. Its false is
  // recorded: an explicit no is different from no flag, which leaves the metadata empty.
  Content(tool_, {{"target_id", "0002"}, {"content", "hi"}, {"need_reply", "maybe"}, {"needReply", false}}, "lead");
  EXPECT_EQ(Last().metadata, (AgentMessageMetadata{{"need_reply", false}}));
}

TEST_F(SendMessageTest, ResolvesEachKindOfTargetAndNamesTheCall) {
  // Stays set for the direct and the company send that follow, so both replies must name the run.
  gateway_->run_id = "run-9";
  EXPECT_EQ(Content(tool_, {{"target_id", "0002"}, {"content", "hi"}}, "lead"), "已发送给 Dev，message_id=msg-1，run_id=run-9");
  EXPECT_EQ(Last().operation, "agent");
  // The gateway is handed "dev" and not the employee number the model wrote.
  EXPECT_EQ(Last().target, "dev");
  EXPECT_EQ(Last().tool_call_id, "call-1");
  EXPECT_EQ(Last().permission_mode, "default");

  // 0005 takes the company path instead of the conversation's, so the reply names the employee
  // with the number and carries msg-2.
  EXPECT_EQ(Content(tool_, {{"target_id", "0005"}, {"content", "hi"}}, "lead"),
            "已发送给员工 Max(0005)，message_id=msg-2，run_id=run-9");
  EXPECT_EQ(Last().target, "0005/Max");

  // Without a run ID the whole "，run_id=" part disappears from the reply, not just its value.
  gateway_->run_id.clear();
  EXPECT_EQ(Content(tool_, {{"target_id", "0005"}, {"content", "hi"}}, "lead"), "已发送给员工 Max(0005)，message_id=msg-2");

  // The empty ID in the middle must be skipped without leaving a double comma: "run-a", "",
  // "run-b" becomes "run-a,run-b". The call also checks loose spelling: "g0001" finds G0001,
  // "Employee" is lower-cased, employeeId is accepted and " 0002 " is trimmed.
  gateway_->group_runs = {"run-a", "", "run-b"};
  EXPECT_EQ(Content(tool_, {{"target_id", "g0001"}, {"content", "hi"}, {"recipients",
                                                                        {{{"kind", "Employee"}, {"employeeId", " 0002 "}}}}},
                    "lead"),
            "已发送到群聊，message_id=gmsg-1，run_ids=run-a,run-b");
  // Has to be an assertion, because the next line indexes the first element.
  ASSERT_EQ(Last().recipients.size(), 1u);
  EXPECT_EQ(Last().recipients[0], (domain::MessageRecipient{.Kind = "employee", .EmployeeID = "0002"}));
  // When no ID is left after skipping the empty ones, the run_ids part goes as well.
  gateway_->group_runs = {"", ""};
  EXPECT_EQ(Content(tool_, {{"target_id", "G0001"}, {"content", "hi"}}, "lead"), "已发送到群聊，message_id=gmsg-1");

  // What follows the prefix is trimmed, so " grp-7 " reaches the gateway as "grp-7".
  EXPECT_EQ(Content(tool_, {{"target_id", "social-group: grp-7 "}, {"content", "hi"}}, "lead"),
            "已发送到在线群聊，message_id=smsg-1");
  EXPECT_EQ(Last().target, "grp-7/lead");
  EXPECT_EQ(Last().tool_call_id, "call-1");
}

TEST_F(SendMessageTest, AColleagueIsFoundByItsTrimmedEmployeeNumber) {
  // Puts the spaces into the stored number, so trimming only the argument would not find the
  // colleague.
  ASSERT_TRUE(store_->UpdateConversationParticipants(ctx_, "conv-a", [](domain::Conversation c) {
    c.Participants[1].EmployeeID = " 0002 ";
    return base::Result<domain::Conversation>(c);
  }));
  EXPECT_EQ(Content(tool_, {{"target_id", "0002"}, {"content", "hi"}}, "lead"), "已发送给 Dev，message_id=msg-1");
  // "agent" shows that the match was made among the conversation's participants; the company path
  // would have recorded "company".
  EXPECT_EQ(Last().operation, "agent");
}

TEST_F(SendMessageTest, AGatewayWithoutAPathRefusesOnlyThatPath) {
  auto plain = std::make_shared<RecordingGateway>();
  // Company and SocialGroups are left unset. Only the sends that need them fail, each with its own
  // text, and the direct send below still works.
  SendMessageTool tool({.Stores = team::OrganisationStores::Of(store_), .Gateway = plain});
  EXPECT_EQ(Error(tool, {{"target_id", "0005"}, {"content", "hi"}}, "lead"), "missing company message gateway");
  EXPECT_EQ(Error(tool, {{"target_id", "social-group:x"}, {"content", "hi"}}, "lead"), "在线群聊发送能力不可用");
  EXPECT_EQ(Content(tool, {{"target_id", "0002"}, {"content", "hi"}}, "lead"), "已发送给 Dev，message_id=msg-1");
  // With no gateway at all, even a colleague in the same conversation cannot be reached.
  EXPECT_EQ(Error(SendMessageTool({.Stores = team::OrganisationStores::Of(store_)}),
                  {{"target_id", "0002"}, {"content", "hi"}}, "lead"),
            "missing conversation gateway");
}

// Both calls find the stored conversation without participants, and each would have to add a
// leader before sending. The test requires that both succeed and that only one leader exists
// afterwards, in the conversation as well as in the employees table.
TEST_F(SendMessageTest, TwoCallsMeetingATeamWithoutParticipantsAddOneLeader) {
  domain::Conversation empty = store::testing::MakeConversation("conv-empty");
  empty.GroupID = "G0004";
  empty.Participants.clear();
  ASSERT_TRUE(store_->CreateConversation(ctx_, empty));
  // Built once and shared by both threads, which only read it.
  const toolapi::Execution execution =
      Call(tool_, {{"target_id", "G0004"}, {"content", "hi"}}, "someone", "conv-empty");

  // Sized before the threads start, so each writes its own element and no lock is needed. The
  // initial failure would show up if a call never stored its result.
  std::vector<base::Result<domain::ToolResult>> results(2, base::Fail("not run"));
  {
    // A jthread joins in its destructor, so both calls have ended when the block closes and
    // results can be read.
    std::jthread first([&] { results[0] = tool_.Execute(ctx_, execution); });
    std::jthread second([&] { results[1] = tool_.Execute(ctx_, execution); });
  }
  for (const auto& result : results) EXPECT_TRUE(result) << result.error().Text();
  // Reads the stored JSON directly, so a second participant would show whatever the loading code
  // does with it.
  EXPECT_EQ(Sql("SELECT json_array_length(value_json, '$.participants') FROM conversations WHERE id = 'conv-empty';"),
            "1\n");
  EXPECT_EQ(Sql("SELECT id, role FROM employees WHERE conversation_id = 'conv-empty';"), "0006|team_leader\n");
  const domain::Conversation repaired = Conversation("conv-empty");
  ASSERT_EQ(repaired.Participants.size(), 1u);
  EXPECT_TRUE(repaired.Participants[0].IsLeader);
  // The participant must carry the number of the one employee row; two separately made leaders
  // would not agree here.
  EXPECT_EQ(repaired.Participants[0].EmployeeID, "0006");
  EXPECT_EQ(repaired.Participants[0].Type, "001");
}

// An outsider's turn answers its own online group at once; another online group waits for the
// chairman; the company's own chats are not outside ones.
TEST_F(SendMessageTest, ATurnFromAnOnlineGroupAsksBeforeWritingIntoAnotherOne) {
  const struct {
    const char* name;
    std::string target;
    std::string mode;
    bool asks;
  } cases[] = {
      {"its own group", "social-group: grp-7 ", "default", false},
      {"another group", "social-group:grp-8", "default", true},
      {"another group in full access", "social-group:grp-8", "full_access", false},
      {"a colleague", "0002", "default", false},
      {"its team's group", "G0001", "default", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toolapi::Execution execution = Call(tool_, {{"target_id", c.target}, {"content", "hi"}}, "lead");
    execution.ToolPermissionMode = c.mode;
    // ReplyTargetID is the group the turn came from. The first case writes the same group with
    // extra spaces and must still count as its own.
    execution.TurnSource = {.Kind = std::string(domain::kTurnSourceExternal),
                            .Channel = "social_group",
                            .ReplyTargetID = "social-group:grp-7"};
    // Earlier cases may already have delivered, so the count is compared with this value and not
    // with zero.
    const size_t before = gateway_->deliveries.size();
    auto result = tool_.Execute(ctx_, execution);
    if (!c.asks) {
      EXPECT_TRUE(result) << result.error().Text();
      continue;
    }
    ASSERT_FALSE(result);
    // The request travels inside the error; this unpacks it, and an ordinary failure would not
    // pass the assertion below.
    auto request = toolapi::RequiredPermissions(result.error());
    ASSERT_TRUE(request);
    // The request names the tool and not the group it wants to write to.
    EXPECT_EQ(request->Resources,
              (std::vector<domain::PermissionResource>{{.Kind = "tool", .Tool = "send_message"}}));
    EXPECT_EQ(request->Justification, "这条消息来自公司外部，发送消息到其他在线群前需要你的确认。");
    EXPECT_EQ(gateway_->deliveries.size(), before) << "nothing was sent";

    // Runs the same execution again with exactly what was asked for as its grants, so request and
    // grant have to match for the send to go through.
    execution.PermissionGrants = request->Resources;
    EXPECT_TRUE(tool_.Execute(ctx_, execution)) << "approved, it is sent";
    EXPECT_EQ(Last().target, "grp-8/lead");
  }
}

}  // namespace
}  // namespace velmar::tools::messaging
