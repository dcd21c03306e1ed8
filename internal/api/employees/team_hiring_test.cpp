// The draft and the hire of a team's new member through both conversation entries, over a real
// loopback socket and a real state.db: the draft's proposal, the hire's answer and join message,
// and the refusals, each of which leaves the store as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/assembly/endpoint_test_util.h"
#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"

namespace velmar::api::employees {
namespace {

using assembly::testing::Answer;

// Team "conv-t" led by "Alice" (employee 0001), the empty team "conv-e" and the office "office".
class TeamHiringTest : public assembly::testing::EndpointTest {
 protected:
  // The base fixture goes first, because the seeding below writes through store_, which this class
  // does not create itself.
  void SetUp() override {
    EndpointTest::SetUp();
    domain::Conversation team = store::testing::MakeConversation("conv-t");
    team.TeamID = "T0001";
    // Alice is stored twice, as participant p0 and as employee 0001, and each record names the
    // other's ID. Keep the two in step when changing either.
    team.Participants = {
        {.ID = "p0", .EmployeeID = "0001", .Type = "001", .Name = "Alice", .Role = "team_leader", .IsLeader = true}};
    ASSERT_TRUE(store_->CreateConversation(ctx_, team));
    ASSERT_TRUE(store_->CreateEmployee(ctx_, {.ID = "0001", .AgentType = "001", .ParticipantID = "p0",
                                              .ConversationID = "conv-t", .Name = "Alice", .Role = "team_leader",
                                              .Status = "active"}));
    domain::Conversation empty = store::testing::MakeConversation("conv-e");
    empty.TeamID = "T0002";
    // Clears whatever participants the helper may have filled in, since an empty roster is what
    // makes the next hire the leader.
    empty.Participants.clear();
    ASSERT_TRUE(store_->CreateConversation(ctx_, empty));
    domain::Conversation office = store::testing::MakeConversation("office");
    // The kind is what makes the handlers refuse this conversation; the ID "office" has no meaning
    // to them.
    office.Kind = std::string(domain::kConversationKindCompany);
    office.Participants.clear();
    ASSERT_TRUE(store_->CreateConversation(ctx_, office));
  }

  // The conversations and employees as stored, to compare before and after a request.
  std::string State() {
    // Joins the JSON of all listed conversations and employees into one string, so that a single
    // comparison notices a changed field as well as an added record.
    std::string state;
    const auto conversations = store_->ListConversations(ctx_).value();
    for (const auto& c : conversations) state += base::EncodeJson(base::ToJson(c));
    const auto employees = store_->ListEmployees(ctx_).value();
    for (const auto& e : employees) state += base::EncodeJson(base::ToJson(e));
    // Messages enter as counts for the two teams, which is enough to notice a join message that
    // should not have been stored.
    for (const std::string id : {"conv-t", "conv-e"}) state += std::to_string(store_->ListMessages(ctx_, id)->size());
    return state;
  }

  base::Context ctx_ = base::Context::Background();
};

// Runs the same requests through both prefixes against one store and compares the state once at
// the end, so the final check covers the accepted drafts and the refused ones together.
TEST_F(TeamHiringTest, ADraftProposesAMemberAndStoresNothing) {
  const std::string before = State();
  for (const std::string prefix : {"/api/conversations/", "/v1/conversations/"}) {
    const Answer custom = Get(prefix + "conv-t/employees/draft");
    ASSERT_EQ(custom.status, 200) << custom.body;
    const base::Json& draft = custom.json["draft"];
    // Without a template_id the built-in custom draft answers, so these texts are its name and
    // description.
    EXPECT_EQ(draft["title"], "新员工");
    EXPECT_EQ(draft["description"], "根据岗位职责完成任务，并主动与主管和同事协作。");
    EXPECT_EQ(draft["personality"], "");
    EXPECT_EQ(draft["role"], "employee");
    EXPECT_FALSE(draft["name"].get<std::string>().empty());
    // The name and the portrait may differ from draft to draft, so the test pins only what must
    // hold: a name that is present and not yet taken, one of the two genders, and a portrait from
    // the style series.
    EXPECT_NE(draft["name"], "Alice");
    EXPECT_TRUE(draft["gender"] == "male" || draft["gender"] == "female") << draft.dump();
    EXPECT_TRUE(draft["appearance"].get<std::string>().starts_with("style-0")) << draft.dump();
    EXPECT_EQ(draft["runtimeConfig"]["systemPrompt"],
              "你是团队中的员工。根据岗位职责完成任务，主动向主管同步进度；需要其他员工看到或处理的内容，使用团队消息工具发送。");
    // JSON arrays compare in order, so rearranging the default tools fails here too.
    EXPECT_EQ(draft["runtimeConfig"]["toolbox"]["tools"],
              base::Json({"send_message", "read_messages", "list_positions", "list_employees", "register_reminder"}));

    // The encoded blanks around 002 show that the ID is trimmed, and the empty team shows that the
    // first member is proposed as leader.
    const Answer leader = Get(prefix + "conv-e/employees/draft?template_id=%20002%20");
    ASSERT_EQ(leader.status, 200) << leader.body;
    EXPECT_EQ(leader.json["draft"]["role"], "team_leader");
    EXPECT_EQ(leader.json["draft"]["title"], "设计师");

    // The three template cases expect the same text, because the answer does not say why a
    // position is unavailable. The last two are refused for the conversation itself, before any
    // position is looked at.
    const std::vector<std::tuple<std::string, int, std::string>> refusals = {
        {"conv-t/employees/draft?template_id=001", 400, "所选岗位模版当前不可用"},
        {"conv-t/employees/draft?template_id=005", 400, "所选岗位模版当前不可用"},
        {"conv-t/employees/draft?template_id=nope", 400, "所选岗位模版当前不可用"},
        {"office/employees/draft", 400, "董事长办公室不能添加普通员工"},
        {"nobody/employees/draft", 404, "团队不存在"},
    };
    for (const auto& [target, status, text] : refusals) {
      const Answer refused = Get(prefix + target);
      EXPECT_EQ(refused.status, status) << prefix << target;
      EXPECT_EQ(refused.Error(), text) << prefix << target;
    }
    // A path that goes on after "draft" must not be taken for a draft.
    EXPECT_EQ(Get(prefix + "conv-t/employees/draft/x").status, 404);
  }
  EXPECT_EQ(State(), before);
}

// Hires through both entries: a template member into a team that has a leader, then a custom
// member into an empty team, so both sources and both roles are covered.
TEST_F(TeamHiringTest, AHireJoinsTheTeamAndTellsTheNewcomer) {
  // Neither a title nor an appearance is sent, so the 设计师 and style-02 expected below are the
  // defaults, the position's name and the first portrait for a woman.
  const Answer hired = Post("/api/conversations/conv-t/employees",
                            {{"source", "template"}, {"template_id", "002"}, {"name", "测试"}, {"gender", "female"}});
  ASSERT_EQ(hired.status, 201) << hired.body;
  const base::Json& employee = hired.json["employee"];
  const base::Json& participant = hired.json["participant"];
  EXPECT_EQ(employee["name"], "测试");
  EXPECT_EQ(employee["title"], "设计师");
  EXPECT_EQ(employee["sourceTemplateId"], "002");
  EXPECT_EQ(employee["appearance"], "style-02");
  EXPECT_EQ(employee["role"], "employee");
  EXPECT_EQ(employee["status"], "active");
  // Pins the number of fields in the employee's payload. Adding or removing one has to be matched
  // here.
  EXPECT_EQ(employee.size(), 24u);
  EXPECT_EQ(participant["appearance"], "style-02");
  // The hire creates a participant and an employee, and this link is what ties the two together.
  EXPECT_EQ(participant["employeeId"], employee["id"]);
  EXPECT_EQ(hired.json["conversation"]["participants"].size(), 2u);

  const std::vector<domain::Message> messages = store_->ListMessages(ctx_, "conv-t").value();
  // The team starts without messages, so the only one must be the join message. The assertion
  // stops the test before index 0 is read from an empty list.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].ID.starts_with("msg"));
  // The message is addressed by participant ID; the employee's ID would be wrong here.
  EXPECT_EQ(messages[0].AgentID, participant["id"].get<std::string>());
  EXPECT_EQ(messages[0].Role, "system");
  EXPECT_TRUE(messages[0].ContextOnly);
  ASSERT_EQ(messages[0].Content.size(), 1u);
  EXPECT_EQ(messages[0].Content[0].Text, "<system message> 你已加入团队。你的姓名：测试，岗位：设计师。");

  // A custom member through the client API: its runtime configuration as sent, no template.
  const Answer custom = Post("/v1/conversations/conv-e/employees",
                             base::Json::parse(R"({"source":" custom ","name":"自定","gender":"male","title":"顾问",
                               "runtime_config":{"systemPrompt":"你是顾问。","modelName":"any/model",
                               "reasoningEffort":"high","toolbox":{"tools":["web_search"]}}})"));
  // The source was sent as " custom " with blanks, so this status also shows that it is trimmed.
  ASSERT_EQ(custom.status, 201) << custom.body;
  EXPECT_EQ(custom.json["employee"]["sourceTemplateId"], "");
  EXPECT_EQ(custom.json["employee"]["role"], "team_leader") << "the first member leads";
  // No appearance was sent, so this is the first portrait offered for a man.
  EXPECT_EQ(custom.json["employee"]["appearance"], "style-01");
  EXPECT_EQ(custom.json["employee"]["modelName"], "any/model");
  EXPECT_EQ(custom.json["employee"]["reasoningEffort"], "high");
  EXPECT_EQ(custom.json["employee"]["title"], "顾问");
  // The type is the ID made for this member's own position, so only its prefix can be known in
  // advance.
  EXPECT_TRUE(custom.json["participant"]["type"].get<std::string>().starts_with("custom-"));
}

// Covers refusals made by the handler's own checks and one made inside HireEmployee, and expects
// the store to be unchanged by either.
TEST_F(TeamHiringTest, RefusedHiresLeaveNothingStored) {
  const std::string before = State();
  // The body is kept as raw JSON text and sent as it stands, and it is printed when a case fails.
  struct Case {
    std::string target;
    std::string body;
    int status;
    std::string error;
  };
  // Each case breaks one rule and is otherwise acceptable, so the expected text shows which check
  // refused it. The first sends "alice" against the stored "Alice", which only the letter case
  // separates. The personality case builds 501 characters, one over the limit.
  const std::vector<Case> cases = {
      {"conv-t", R"({"source":"template","template_id":"002","name":"alice","gender":"female"})", 400,
       "团队中已存在员工：alice"},
      {"conv-t", R"({"source":"Template","template_id":"002","name":"测试","gender":"female"})", 400,
       "请选择从岗位模版创建或自定义员工"},
      {"conv-t", R"({"source":"custom","name":"测试","gender":"female","title":"顾问"})", 400,
       "请配置员工的模型、提示词和工具能力"},
      {"conv-t", R"({"source":"custom","name":"测试","gender":"female","runtime_config":{"systemPrompt":"x"}})", 400,
       "请输入员工岗位"},
      {"conv-t", R"({"source":"custom","name":"测试","gender":"female","title":"顾问","runtime_config":{"systemPrompt":" "}})",
       400, "请输入员工系统提示词"},
      {"conv-t", R"({"source":"template","template_id":"002","name":"测试","gender":"female","appearance":"style-01"})",
       400, "请选择与员工性别匹配的形象"},
      {"conv-t", R"({"source":"template","template_id":"001","name":"测试","gender":"female"})", 400,
       "所选岗位模版当前不可用"},
      {"conv-t", R"({"source":"template","template_id":"002","name":" ","gender":"female"})", 400, "请输入员工姓名"},
      {"conv-t", R"({"source":"template","template_id":"002","name":"测试","gender":"男"})", 400, "请选择员工性别"},
      {"conv-t",
       R"({"source":"template","template_id":"002","name":"测试","gender":"female","personality":")" +
           std::string(501, 'x') + "\"}",
       400, "性格描述不能超过 500 个字"},
      {"office", R"({"source":"template","template_id":"002","name":"测试","gender":"female"})", 400,
       "董事长办公室不能添加普通员工"},
      {"nobody", R"({"source":"template","template_id":"002","name":"测试","gender":"female"})", 404, "团队不存在"},
  };
  // Since no case may store anything, the second prefix meets the same store as the first and must
  // give the same answers.
  for (const std::string prefix : {"/api/conversations/", "/v1/conversations/"}) {
    for (const Case& c : cases) {
      const Answer refused = Call("POST", prefix + c.target + "/employees", c.body);
      EXPECT_EQ(refused.status, c.status) << c.body;
      EXPECT_EQ(refused.Error(), c.error) << c.body;
    }
  }
  // One comparison after all the requests is enough, as anything stored by one of them would still
  // be there.
  EXPECT_EQ(State(), before);
}

}  // namespace
}  // namespace velmar::api::employees
