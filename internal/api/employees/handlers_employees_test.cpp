// The employee endpoints over a real loopback socket through the assembled API, with a real
// state.db behind them: the list's form and order, the edit's refusals and changes, the profile
// notices, the sub-path dispatch and the dismissal.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "internal/assembly/endpoint_test_util.h"
#include "internal/base/json.h"
#include "internal/roletools/policy.h"
#include "internal/store/conversation_test_util.h"
#include "tests/support/sqlite_cli.h"

namespace velmar::api::employees {
namespace {

using assembly::testing::Answer;

// The order matters as well as the names: the lists are compared element by element with what
// keysOf returns.
const std::vector<std::string> kEmployeeKeys = {
    "id",         "sourceTemplateId", "runtimeConfig",   "participantId",   "conversationId",
    "workspacePath", "teamId",        "teamName",        "name",            "title",
    "role",       "status",           "appearance",      "customAppearanceImage", "gender",
    "personality", "modelName",       "reasoningEffort", "toolboxOverride", "effectiveToolbox",
    "lockedToolNames", "description", "createdAt",       "updatedAt"};

std::vector<std::string> keysOf(const base::Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

std::string repeated(std::string_view piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Worked out from the policies instead of a fixed list, so the expectations follow when a role's
// required tools change.
std::vector<std::string> requiredTools(std::string_view role) {
  std::vector<std::string> names;
  for (const roletools::Policy& policy : roletools::Policies()) {
    if (roletools::Required(role, policy.Name)) names.push_back(policy.Name);
  }
  return names;
}

// Team "conv-a" (T0001 "乙队") led by 0001 ("p0"), with the female developer 0002 ("p1", style-02,
// on openai/gpt-5.4 with effort high); 0003 without a team or runtime configuration; the chairman
// 0000 and the assistant 0005 in the office "office" ("甲办公室").
class EmployeeEndpointsTest : public assembly::testing::EndpointTest {
 protected:
  // Builds the conversations and the employee records separately. The IDs "p0", "p1" and "a1" must
  // agree between the two, because the handlers find an employee's entry through them.
  void SetUp() override {
    EndpointTest::SetUp();
    domain::Conversation team = store::testing::MakeConversation("conv-a");
    team.TeamID = "T0001";
    team.Participants = {
        {.ID = "p0", .EmployeeID = "0001", .Type = "001", .Name = "老周", .Role = "team_leader", .IsLeader = true},
        {.ID = "p1", .EmployeeID = "0002", .Type = "004", .Name = "小林", .Role = "employee", .Appearance = "style-02",
         .Gender = "female"}};
    ASSERT_TRUE(store_->CreateConversation(ctx_, team));
    domain::Conversation office = store::testing::MakeConversation("office");
    office.Kind = std::string(domain::kConversationKindCompany);
    office.Participants = {{.ID = "a1", .EmployeeID = "0005", .Type = "005", .Name = "小秘", .Role = "executive_assistant"}};
    ASSERT_TRUE(store_->CreateConversation(ctx_, office));

    // Shared by 0001, 0002 and 0005. The model accepts an effort, so edits of 0002 start from a
    // valid pair that later cases can break.
    const domain::EmployeeRuntimeConfig config{.SystemPrompt = "你是开发。",
                                               .Toolbox = {.Tools = {"web_search"}},
                                               .ModelName = "openai/gpt-5.4",
                                               .ReasoningEffort = "high"};
    Create({.ID = "0001", .AgentType = "001", .RuntimeConfig = config, .ParticipantID = "p0", .ConversationID = "conv-a",
            .TeamID = "T0001", .TeamName = "乙队", .Name = "老周", .Role = "team_leader", .Appearance = "style-01",
            .Gender = "male"});
    Create({.ID = "0002", .AgentType = "004", .RuntimeConfig = config, .ParticipantID = "p1", .ConversationID = "conv-a",
            .TeamID = "T0001", .TeamName = "乙队", .Name = "小林", .Role = "employee", .Appearance = "style-02",
            .Gender = "female"});
    // Having no team, conversation or runtime configuration, it covers the first place in the list
    // and the edits that are refused with 409.
    Create({.ID = "0003", .AgentType = "004", .Name = "无队", .Role = "employee", .Status = "inactive"});
    // Belongs to a conversation but has no participant ID.
    Create({.ID = "0000", .ConversationID = "office", .TeamName = "甲办公室", .Name = "董事长", .Role = "chairman"});
    Create({.ID = "0005", .AgentType = "005", .RuntimeConfig = config, .ParticipantID = "a1", .ConversationID = "office",
            .TeamName = "甲办公室", .Name = "小秘", .Role = "executive_assistant", .Appearance = "style-02",
            .Gender = "female"});
  }

  void Create(domain::Employee employee) {
    // A record given its own status, like 0003, keeps it.
    if (employee.Status.empty()) employee.Status = std::string(domain::kEmployeeStatusActive);
    // A failing ASSERT leaves only this helper, not SetUp, so the remaining records are still
    // attempted.
    ASSERT_TRUE(store_->CreateEmployee(ctx_, employee));
  }

  Answer Patch(const std::string& id, const std::string& body) { return Call("PATCH", "/api/employees/" + id, body); }
  domain::Employee Stored(const std::string& id) { return store_->GetEmployee(ctx_, id).value(); }
  domain::ConversationAgent Participant(const std::string& conversation, const std::string& id) {
    const domain::Conversation stored = store_->GetConversation(ctx_, conversation).value();
    for (const auto& participant : stored.Participants) {
      if (participant.ID == id) return participant;
    }
    // An entry that is not found comes back with an empty ID, which InTeam reads as "not a
    // member".
    return {};
  }
  bool InTeam(const std::string& conversation, const std::string& id) { return !Participant(conversation, id).ID.empty(); }
  // The notices waiting in the participant's steering inbox, taken out of it.
  std::vector<domain::AgentInboxMessage> TakeNotices(const std::string& agent) {
    // Only "conv-a" is searched. Claiming takes the messages, so a second call returns just what
    // was queued since the first.
    auto batch = store_->ClaimAgentInboxMessages(ctx_, "conv-a", agent, "steer", base::Time::Now());
    EXPECT_TRUE(batch) << batch.error().Text();
    return batch ? batch->Entries : std::vector<domain::AgentInboxMessage>{};
  }

  base::Context ctx_ = base::Context::Background();
};

TEST_F(EmployeeEndpointsTest, BothListsGiveEveryEmployeeByTeamThenName) {
  for (const std::string route : {"/api/employees", "/v1/employees"}) {
    const Answer list = Get(route);
    ASSERT_EQ(list.status, 200) << list.body;
    // 0003 has no team and comes first. In UTF-8 "乙队" begins with E4 and "甲办公室" with E7, so the
    // team precedes the office. Within the office, "小秘" (E5) comes before "董事长" (E8).
    std::vector<std::string> ids;
    for (const base::Json& employee : list.json["employees"]) {
      EXPECT_EQ(keysOf(employee), kEmployeeKeys) << employee.dump();
      ids.push_back(employee["id"].get<std::string>());
    }
    // Names compare as bytes: "小林" before "老周".
    EXPECT_EQ(ids, (std::vector<std::string>{"0003", "0002", "0001", "0005", "0000"})) << route;
    std::map<std::string, base::Json> by_id;
    for (const base::Json& employee : list.json["employees"]) by_id[employee["id"].get<std::string>()] = employee;
    // Fixes the order for the checks below, apart from the list's own: index 0 is the employee
    // without a configuration, 1 the team leader, 2 the developer, 3 the assistant and 4 the
    // chairman.
    const base::Json members[] = {by_id["0003"], by_id["0001"], by_id["0002"], by_id["0005"], by_id["0000"]};
    EXPECT_EQ(members[0]["status"], "inactive");
    // Without a runtime configuration the keys are still present, with null or empty values, so
    // every element has the same form.
    EXPECT_TRUE(members[0]["runtimeConfig"].is_null());
    EXPECT_TRUE(members[0]["toolboxOverride"].is_null());
    EXPECT_EQ(members[0]["modelName"], "");
    EXPECT_EQ(members[2]["sourceTemplateId"], "004");
    EXPECT_EQ(members[2]["modelName"], "openai/gpt-5.4");
    EXPECT_EQ(members[2]["reasoningEffort"], "high");
    EXPECT_EQ(members[2]["runtimeConfig"]["systemPrompt"], "你是开发。");
    EXPECT_EQ(members[2]["lockedToolNames"], base::Json(requiredTools("employee")));
    // Guards the line before it, which would also hold if the role required nothing and both lists
    // were empty.
    EXPECT_FALSE(members[2]["lockedToolNames"].empty());
    EXPECT_EQ(members[1]["lockedToolNames"], base::Json(requiredTools("team_leader")));
    EXPECT_EQ(members[4]["lockedToolNames"], base::Json::array()) << "the chairman's";
    // What the employee gets: its own choice and every tool its role requires.
    std::vector<std::string> effective = members[2]["effectiveToolbox"]["tools"].get<std::vector<std::string>>();
    // "web_search" comes from the stored toolbox; "send_message" is not in it and can only have
    // been added for the role.
    EXPECT_NE(std::ranges::find(effective, "web_search"), effective.end());
    EXPECT_NE(std::ranges::find(effective, "send_message"), effective.end());
  }
}

TEST_F(EmployeeEndpointsTest, ARenameReachesTheParticipantAndLeavesTheAgentANotice) {
  // Two spaces pass as a sent name but are empty after trimming, so this is a refusal and not an
  // edit that does nothing.
  const Answer blank = Patch("0002", R"({"name":"  "})");
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(blank.Error(), "请输入有效的员工姓名");

  const Answer renamed = Patch("0002", R"({"name":"新名"})");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(renamed.json["employee"]["name"], "新名");
  EXPECT_EQ(keysOf(renamed.json["employee"]), kEmployeeKeys);
  EXPECT_EQ(Stored("0002").Name, "新名");
  EXPECT_EQ(Participant("conv-a", "p1").Name, "新名");
  // Taking the notices here also empties the inbox, which the check for no further notice below
  // depends on.
  const std::vector<domain::AgentInboxMessage> notices = TakeNotices("p1");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].Content, "<system message> 你的姓名已经更改为“新名”。");
  EXPECT_EQ(notices[0].Source, "profile_change");
  EXPECT_EQ(notices[0].Mode, "steer");
  EXPECT_EQ(notices[0].Role, "system");
  EXPECT_EQ(notices[0].EmployeeID, "0002");
  EXPECT_FALSE(notices[0].ContextOnly);
  EXPECT_TRUE(notices[0].ID.starts_with("inbox"));
  base::AnyJson metadata = base::AnyJson::object();
  // Gathers the entries into one object so that the comparison also fails on a key too many, not
  // just on a missing one.
  for (const auto& [key, value] : notices[0].Metadata) metadata[key] = value.Get();
  EXPECT_EQ(metadata, base::AnyJson::parse(R"({"field":"name","employeeId":"0002","name":"新名"})"));

  // The same name with spaces around it: stored trimmed, the participant rewritten, no notice.
  ASSERT_TRUE(store_->UpdateConversationParticipants(ctx_, "conv-a", [](domain::Conversation c) -> base::Result<domain::Conversation> {
    // Makes the entry of "p1" differ from the record; otherwise the entry would read "新名" whether
    // or not the next request rewrote it.
    c.Participants[1].Name = "旧的";
    return c;
  }));
  const Answer same = Patch("0002", R"({"name":" 新名 "})");
  ASSERT_EQ(same.status, 200) << same.body;
  EXPECT_EQ(Participant("conv-a", "p1").Name, "新名");
  // The trimmed name equals the stored one, so name_changed stays false although the conversation
  // was written.
  EXPECT_TRUE(TakeNotices("p1").empty());
  EXPECT_EQ(Patch("0002", R"({"name":null})").status, 200);
  EXPECT_EQ(Stored("0002").Name, "新名") << "null leaves the name alone";
}

TEST_F(EmployeeEndpointsTest, EditsAreCheckedAndApplied) {
  const std::string image_prefix = "data:image/png;base64,";
  // The prefix takes 22 of the 2097152 bytes, which puts the text exactly on the limit; the row
  // that appends one "A" is then refused.
  const std::string at_limit = image_prefix + std::string((size_t{2} << 20) - image_prefix.size(), 'A');
  struct Case {
    std::string employee;
    std::string body;
    int status;
    std::string error;                                  // "" for a 200
    std::function<void(const domain::Employee&)> check;  // the stored record after the request
  };
  // The rows run in order against the same stored records, and later ones build on earlier ones.
  // The change to "male" is why style-02 is refused next and style-04 accepted, and the stored
  // custom image is what style-05 then clears. Moving or removing a row can change the result of
  // those after it.
  const std::vector<Case> cases = {
      {"0002", R"({"reasoning_effort":"HIGH"})", 400, "思考强度仅支持低、中、高、很高或继承默认", nullptr},
      {"0002", R"({"reasoning_effort":"high","model_name":"deepseek/x"})", 400,
       "当前模型不支持配置思考强度，请选择继承默认", nullptr},
      {"0002", R"({"reasoning_effort":"xhigh","model_name":"openai/gpt-5.4"})", 200, "",
       [](const domain::Employee& e) { EXPECT_EQ(e.RuntimeConfig->ReasoningEffort, "xhigh"); }},
      {"0002", R"({"model_name":"deepseek/x"})", 200, "",
       [](const domain::Employee& e) {
         EXPECT_EQ(e.RuntimeConfig->ModelName, "deepseek/x");
         // The row before stored "xhigh", so there is an effort to clear when only the model is
         // sent.
         EXPECT_EQ(e.RuntimeConfig->ReasoningEffort, "") << "a model without effort clears it";
       }},
      {"0002", R"({"reasoning_effort":""})", 200, "",
       [](const domain::Employee& e) { EXPECT_EQ(e.RuntimeConfig->ReasoningEffort, ""); }},
      {"0003", R"({"model_name":"openai/gpt-5.4"})", 409, "员工运行配置缺失，请先完成数据升级", nullptr},
      {"0003", R"({"toolbox_override":{"tools":["web_search"]}})", 409, "员工运行配置缺失，请先完成数据升级", nullptr},
      {"0002", R"({"gender":"unknown"})", 400, "请选择有效的员工性别", nullptr},
      {"0005", R"({"gender":"male"})", 400, "当前岗位没有可用的对应性别形象", nullptr},
      {"0002", R"({"gender":"male"})", 200, "",
       [](const domain::Employee& e) {
         EXPECT_EQ(e.Gender, "male");
         // The stored style-02 is not offered for "male", so the first option takes its place
         // without being asked for.
         EXPECT_EQ(e.Appearance, "style-01");
       }},
      {"0002", R"({"appearance":"style-02"})", 400, "请选择同性别的员工形象", nullptr},
      {"0002", R"({"appearance":"style-04"})", 200, "", [](const domain::Employee& e) { EXPECT_EQ(e.Appearance, "style-04"); }},
      {"0002", R"({"custom_appearance_image":")" + at_limit + "\"}", 200, "",
       [&](const domain::Employee& e) { EXPECT_EQ(e.CustomAppearanceImage, at_limit); }},
      {"0002", R"({"custom_appearance_image":")" + at_limit + "A\"}", 400, "自定义形象图片不能超过 2MB", nullptr},
      {"0002", R"({"custom_appearance_image":"data:text/plain;base64,AA"})", 400, "请选择有效的图片文件", nullptr},
      {"0002", R"({"appearance":"style-05"})", 200, "",
       [](const domain::Employee& e) { EXPECT_EQ(e.CustomAppearanceImage, "") << "a chosen appearance ends the custom one"; }},
      {"0002", R"({"personality":")" + repeated("好", 501) + "\"}", 400, "性格描述不能超过 500 个字", nullptr},
      {"0002", R"({"personality":" 细心 "})", 200, "", [](const domain::Employee& e) { EXPECT_EQ(e.Personality, "细心"); }},
      {"0002", R"({"toolbox_override":{"tools":[" web_search ","web_search","","send_message"]}})", 200, "",
       [](const domain::Employee& e) {
         // The repeat and the blank are dropped by the cleaning. "send_message" is sent too but is
         // not stored among the employee's own tools.
         EXPECT_EQ(e.RuntimeConfig->Toolbox.Tools, std::vector<std::string>{"web_search"});
       }},
      {"0002", R"({"use_default_toolbox":true,"name":"不该改"})", 400, "员工入职后使用独立能力配置，不能恢复为岗位模板",
       nullptr},
      {"0002", R"({"use_default_toolbox":false})", 200, "", nullptr},
  };
  for (const Case& c : cases) {
    // Read afresh for each row, since an accepted row before it has changed the record.
    const domain::Employee before = Stored(c.employee);
    // Employees outside "conv-a" give an empty entry both before and after, so for them the
    // comparison below shows nothing.
    const domain::ConversationAgent participant_before = Participant("conv-a", before.ParticipantID);
    const Answer answer = Patch(c.employee, c.body);
    // Shortened because the image rows carry bodies of about 2 MiB.
    const std::string label = c.body.substr(0, 80);
    // Stops the whole test rather than the row, as the rows after it rely on the state this one
    // leaves.
    ASSERT_EQ(answer.status, c.status) << label << ": " << answer.body.substr(0, 200);
    if (c.status != 200) {
      EXPECT_EQ(answer.Error(), c.error) << label;
      // Compares whole records, so a partly applied edit or a new update time would show as well.
      EXPECT_EQ(Stored(c.employee), before) << label << ": a refusal changes nothing";
      EXPECT_EQ(Participant("conv-a", before.ParticipantID), participant_before) << label;
      continue;
    }
    const domain::Employee after = Stored(c.employee);
    if (c.check) c.check(after);
    EXPECT_EQ(answer.json["employee"]["appearance"], after.Appearance) << label;
  }
  // The gender change reached the participant and the agent.
  const domain::ConversationAgent participant = Participant("conv-a", "p1");
  EXPECT_EQ(participant.Gender, "male");
  // The last accepted appearance, two edits after the gender change; each of them was copied to
  // the entry.
  EXPECT_EQ(participant.Appearance, "style-05");
  std::vector<std::string> texts;
  for (const auto& notice : TakeNotices("p1")) texts.push_back(notice.Content);
  // Just one notice after all the rows: the gender changed once, and edits of model, appearance,
  // image, personality and toolbox send none.
  EXPECT_EQ(texts, std::vector<std::string>{"<system message> 你的性别已经更改为“男”。"});
  // The row with use_default_toolbox also sent a name, and the refusal kept it from being stored.
  EXPECT_EQ(Stored("0002").Name, "小林");
}

TEST_F(EmployeeEndpointsTest, PathsOtherThanOneEmployeeAreNotServed) {
  // The rows cover a method that is not served, a second segment, a missing ID, an ID that decodes
  // to a blank, one that does not decode, and five segments where four is the limit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"GET", "/api/employees/0001"},       {"GET", "/v1/employees/0002"},    {"PATCH", "/api/employees/0001/x"},
      {"DELETE", "/api/employees/"},        {"DELETE", "/v1/employees/"},     {"PATCH", "/api/employees/%2520"},
      {"PATCH", "/api/employees/%25zz"},    {"DELETE", "/api/employees/a/b/c/d/e"},
  };
  for (const auto& [method, target] : cases) {
    // PATCH gets a valid body, so that the 404 can only come from the path.
    const Answer answer = Call(method, target, method == "PATCH" ? R"({"name":"x"})" : "");
    EXPECT_EQ(answer.status, 404) << method << " " << target;
    // The plain text of an unserved path, unlike the JSON error that an unknown employee gets
    // below.
    EXPECT_EQ(answer.body, "404 page not found\n") << method << " " << target;
  }
  // An ID escaped twice reaches the handler decoded twice.
  ASSERT_TRUE(store_->CreateEmployee(ctx_, {.ID = "a b", .Name = "空格", .Role = "employee", .Status = "active"}));
  // "a%2520b" becomes "a%20b" in the router and "a b" in the handler, which is the ID just
  // created.
  EXPECT_EQ(Call("PATCH", "/api/employees/a%2520b", R"({"personality":"x"})").status, 200);
  EXPECT_EQ(Call("PATCH", "/v1/employees/nobody", R"({"name":"x"})").Error(), "not found");
}

// A record that no longer decodes fails the list as the store failure it is, while the edit and the
// dismissal of that employee answer it as unknown; each with the store's own text.
TEST_F(EmployeeEndpointsTest, ARecordThatDoesNotDecodeIsAStoreFailureForTheListAndUnknownForItsEdits) {
  // Written past the store, whose typed record could not hold a number as the name. The number 7
  // is what keeps the row from decoding.
  testsupport::RunSqliteCli(state_.File("state.db"),
                            "INSERT INTO employees VALUES ('bad', '{\"id\":\"bad\",\"name\":7}', 'active', "
                            "'employee', '', '', '', '2025-03-02T00:00:00.000000000Z');");
  const struct {
    std::string method, target, body;
    int status;
  } cases[] = {
      {"GET", "/api/employees", "", 500},
      {"PATCH", "/api/employees/bad", R"({"name":"x"})", 404},
      {"DELETE", "/v1/employees/bad", "", 404},
  };
  for (const auto& c : cases) {
    const Answer answer = Call(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.target;
    EXPECT_NE(answer.Error(), "") << c.method << " " << c.target;
    // "not found" is the answer for an ID that has no row; any other text shows that the store's
    // own error came through, even under status 404.
    EXPECT_NE(answer.Error(), "not found") << c.method << " " << c.target;
  }
}

TEST_F(EmployeeEndpointsTest, ADismissalTakesTheMemberOutAndKeepsTheRecord) {
  // One employee for each role that cannot be dismissed, each answered with its own label.
  const std::vector<std::pair<std::string, std::string>> undismissable = {
      {"0001", "团队负责人不能被开除"}, {"0005", "董事长助理不能被开除"}, {"0000", "董事长不能被开除"}};
  for (const auto& [id, text] : undismissable) {
    const Answer refused = Call("DELETE", "/api/employees/" + id);
    EXPECT_EQ(refused.status, 400) << id;
    EXPECT_EQ(refused.Error(), text);
  }
  EXPECT_TRUE(InTeam("conv-a", "p0"));

  // The second round dismisses an employee who is already inactive and out of the team, and must
  // give the same answer through the other prefix.
  for (const std::string route : {"/api/employees/0002", "/v1/employees/0002"}) {
    const Answer fired = Call("DELETE", route);
    ASSERT_EQ(fired.status, 200) << route << ": " << fired.body;
    EXPECT_EQ(fired.json["employee"]["status"], "inactive");
  }
  EXPECT_FALSE(InTeam("conv-a", "p1"));
  EXPECT_TRUE(InTeam("conv-a", "p0"));
  EXPECT_EQ(Stored("0002").Status, "inactive");
  // The record keeps its participant ID although the conversation no longer has that entry.
  EXPECT_EQ(Stored("0002").ParticipantID, "p1");
  const Answer list = Get("/api/employees");
  // Index 1 follows 0003, the same place as before the dismissal: the order depends on team and
  // name, not on status.
  EXPECT_EQ(list.json["employees"][1]["id"], "0002");
  EXPECT_EQ(list.json["employees"][1]["status"], "inactive");
  EXPECT_EQ(Call("DELETE", "/api/employees/nobody").status, 404);
}

}  // namespace
}  // namespace velmar::api::employees
