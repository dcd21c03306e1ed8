/*
 * Runs the four team tools against the store the fixture provides and compares whole answers,
 * refusal texts and the rows left behind. Tests build a tool over store_, then call it through
 * Content when it should succeed or Error when it should refuse; both go through Run, which poses
 * as a call from the office conversation. SetUp stores that office first, so it holds T0001 and
 * the first team a test creates is T0002. The delete hooks write into two vectors of the fixture,
 * which the delete test reads after the call. The last test looks only at specs and needs no
 * store.
 */
#include "internal/tools/team/team_management.h"

#include <gtest/gtest.h>

#include "internal/application/teamcreation/creation.h"
#include "internal/base/json.h"
#include "internal/store/errors.h"
#include "internal/teammanager/organisation_test_util.h"
#include "internal/toolapi/execution.h"

namespace velmar::tools::team {
namespace {

using store::testing::At;
using teammanager::testing::MakeTemplate;

// Adds an office, a clock and recorders for the delete hooks to the organisation fixture, which
// supplies store_, ctx_ and the SQL helpers.
class TeamToolsTest : public teammanager::testing::OrganisationFixture {
 protected:
  // The base SetUp has to run first, because the office is written through its store_ and ctx_.
  // ASSERT_TRUE stops SetUp if the write fails, since the expected team numbers and row counts
  // rest on the office being there.
  void SetUp() override {
    OrganisationFixture::SetUp();
    domain::Conversation office = store::testing::MakeConversation("conv-office");
    office.Kind = domain::kConversationKindCompany;
    office.TeamID = "T0001";
    ASSERT_TRUE(store_->CreateConversation(ctx_, office));
  }

  // Runs the tool as the executive assistant does from the office, unless another conversation is given.
  base::Result<domain::ToolResult> Run(const toolapi::Tool& tool, base::AnyJson arguments,
                                       const std::string& conversation_id = "conv-office") {
    toolapi::Execution execution;
    execution.Call = {.ID = "call-1", .Name = tool.Spec().Name};
    // Arguments are copied key by key with their JSON type kept, so a test can pass a number where
    // a tool wants a string.
    for (auto& [key, value] : arguments.items()) execution.Call.Arguments[key] = value;
    execution.Conversation.ID = conversation_id;
    return tool.Execute(ctx_, execution);
  }

  // delete_team over the test's store, with hooks that note what they were called with.
  DeleteTeamTool DeleteTeam() {
    // One store serves as all three views. The hooks capture the fixture, so the tool must not
    // outlive the test; they copy the ID out of the string_view, whose text need not last beyond
    // the call.
    return DeleteTeamTool({.Conversations = store_,
                           .Employees = store_,
                           .Runs = store_,
                           .DropSession = [this](std::string_view id) { deleted_sessions_.emplace_back(id); },
                           .CancelConversationRuns =
                               [this](std::string_view id, const std::vector<domain::ID>& runs) {
                                 cancelled_.emplace_back(id, runs);
                               }});
  }

  // Returns the answer's JSON text after checking that it carries the call's ID and the tool's
  // name. On a refusal it records a failure and returns "", so the result is not read when it
  // holds an error.
  std::string Content(const toolapi::Tool& tool, base::AnyJson arguments = base::AnyJson::object()) {
    auto result = Run(tool, std::move(arguments));
    EXPECT_TRUE(result) << result.error().Text();
    if (!result) return "";
    EXPECT_EQ(result->ToolCallID, "call-1");
    EXPECT_EQ(result->Name, tool.Spec().Name);
    EXPECT_FALSE(result->IsError);
    return result->Content;
  }

  // The mirror of Content: an unexpected success is the failure here, and it yields "" instead of
  // an error text.
  std::string Error(const toolapi::Tool& tool, base::AnyJson arguments,
                    const std::string& conversation_id = "conv-office") {
    auto result = Run(tool, std::move(arguments), conversation_id);
    EXPECT_FALSE(result) << result->Content;
    return result ? "" : result.error().Text();
  }

  // Creates a team through the application service, not through the tool, so listing and deleting
  // are tested apart from create_team. Mode "empty" names no template, which is why these teams
  // show "" as their team_template_id.
  domain::Conversation CreateTeam(const std::string& name, const std::string& path) {
    auto created = application::teamcreation::Create(
        ctx_, store_.get(), {.WorkspacePath = path, .Name = name, .Mode = "empty"}, clock_);
    EXPECT_TRUE(created) << created.error().Text();
    return created ? *created : domain::Conversation();
  }

  base::ManualClock clock_{At(10)};

  // What the hooks received, in call order: the conversation IDs given to DropSession, and the ID
  // with its run IDs given to CancelConversationRuns.
  std::vector<std::string> deleted_sessions_;
  std::vector<std::pair<std::string, std::vector<domain::ID>>> cancelled_;
};

TEST_F(TeamToolsTest, ListTeamTemplates) {
  EXPECT_EQ(
      Content(ListTeamTemplatesTool(store_)),
      R"({"team_templates":[{"team_template_id":"dev","name":"内置团队","description":")"
      R"(面向软件项目的研发团队：负责人统筹，设计师、研发工程师、测试工程师和研究员分工协作。","is_default":true}]})");

  // Both IDs would sort ahead of the others ("-" comes before "<"), so a template that slipped
  // through the filter would head the list.
  domain::TeamConfig hidden = MakeTemplate("a-hidden", "001", {{.Type = "001"}});
  hidden.UserVisible = false;
  domain::TeamConfig disabled = MakeTemplate("a-off", "001", {{.Type = "001"}});
  disabled.Enabled = false;
  // The padded ID is expected back as "b-ops" and in second place. Sorted with its leading space
  // it would come before "a<&>", so the order goes by the trimmed ID. The name keeps both of its
  // inner spaces.
  AddTemplate(MakeTemplate(" b-ops ", "001", {{.Type = "001"}}));
  AddTemplate(hidden);
  AddTemplate(disabled);
  AddTemplate(MakeTemplate("a<&>", "001", {{.Type = "001"}}));
  // Moving the default must turn is_default on for this template and off for "dev", which had it
  // in the first listing.
  ChangeSettings([](domain::Settings& s) { s.Teams.DefaultTeamTemplateID = "a<&>"; });
  EXPECT_EQ(
      Content(ListTeamTemplatesTool(store_)),
      R"({"team_templates":[)"
      R"({"team_template_id":"a\u003c\u0026\u003e","name":"模版 a\u003c\u0026\u003e","description":"测试模版","is_default":true},)"
      R"({"team_template_id":"b-ops","name":"模版  b-ops","description":"测试模版","is_default":false},)"
      R"({"team_template_id":"dev","name":"内置团队","description":")"
      R"(面向软件项目的研发团队：负责人统筹，设计师、研发工程师、测试工程师和研究员分工协作。","is_default":false}]})");

  ChangeSettings([](domain::Settings& s) {
    for (domain::TeamConfig& t : s.Teams.Items) t.Enabled = false;
  });
  // With nothing left to list the answer is still an empty array, not null or a missing key.
  EXPECT_EQ(Content(ListTeamTemplatesTool(store_)), R"({"team_templates":[]})");
}

TEST_F(TeamToolsTest, ListTeamsNeverListsTheOffice) {
  // The office is already stored at this point, so an empty list shows that it was filtered out.
  EXPECT_EQ(Content(ListTeamsTool(store_)), R"({"teams":[]})");
  // The spaces around the path are gone in the listing below.
  CreateTeam("研发部", " /work/app ");
  CreateTeam("市场部", "/work/market");
  EXPECT_EQ(
      Content(ListTeamsTool(store_)),
      R"({"teams":[{"team_id":"T0002","team_name":"研发部","team_template_id":"","workspace_path":"/work/app"},)"
      R"({"team_id":"T0003","team_name":"市场部","team_template_id":"","workspace_path":"/work/market"}]})");
}

TEST_F(TeamToolsTest, CreateTeam) {
  // Each row pins one refusal. The first has two faults, a blank path and an unknown template, and
  // expects the path's text, which fixes the order of the checks. The number 7 counts as no
  // template chosen; it is not turned into the ID "7".
  const struct {
    const char* name;
    base::AnyJson arguments;
    std::string want;
  } refusals[] = {
      {"blank path even for a template that does not exist",
       {{"team_template_id", "nope"}, {"team_name", "A"}, {"workspace_path", " "}}, "请输入团队工作路径"},
      {"numeric template", {{"team_template_id", 7}, {"team_name", "A"}, {"workspace_path", "/w"}}, "请选择团队模版"},
      {"no automatic name", {{"team_template_id", "dev"}, {"workspace_path", "/w"}}, "请输入团队名称"},
      {"hidden template", {{"team_template_id", "company_office"}, {"team_name", "A"}, {"workspace_path", "/w"}},
       "创建团队不能选择隐藏团队模版"},
      {"unknown template", {{"team_template_id", "nope"}, {"team_name", "A"}, {"workspace_path", "/w"}},
       "未知团队模版: nope"},
  };
  for (const auto& c : refusals)
    EXPECT_EQ(Error(CreateTeamTool(OrganisationStores::Of(store_)), c.arguments), c.want) << c.name;
  // The one row is the office: no refused call may leave a conversation behind.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM conversations"), "1\n");

  EXPECT_EQ(
      Content(CreateTeamTool(OrganisationStores::Of(store_)),
              {{"team_template_id", " dev "}, {"team_name", " 研发部 "}, {"workspace_path", " /work/app "}}),
      R"({"team":{"team_id":"T0002","team_name":"研发部","team_template_id":"dev","workspace_path":"/work/app"}})");
  // Sql gives the columns split by "|" and ends the row with a newline. A name given to the tool
  // is stored as "manual", and the "dev" template yields six participants.
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.nameSource'), json_array_length(value_json, '$.participants') "
                "FROM conversations WHERE id != 'conv-office'"),
            "manual|6\n");
  // Name and path both repeat the team just created; the refusal is about the name.
  EXPECT_EQ(Error(CreateTeamTool(OrganisationStores::Of(store_)),
                  {{"team_template_id", "dev"}, {"team_name", "研发部"}, {"workspace_path", "/work/app"}}),
            "团队名称已存在：研发部");
}

TEST_F(TeamToolsTest, DeleteTeam) {
  const domain::Conversation team = CreateTeam("研发部", "/work/app");
  // The calls below address the team by this number, so the test stops here if it differs.
  ASSERT_EQ(team.TeamID, "T0002");
  AddWork(team);

  // The call runs in the team's own conversation, the only one in this test not made from the
  // office.
  EXPECT_EQ(Error(DeleteTeam(), {{"team_id", "T0002"}}, team.ID),
            "不能在当前团队会话中删除自身团队，请从其他会话执行");
  EXPECT_EQ(Error(DeleteTeam(), {{"team_id", "T0099"}}), "not found: 找不到团队 T0099");
  // Trimming and ignoring case turn " t0001 " into the office's number, so the refusal comes from
  // the office rule and not from a failed lookup.
  EXPECT_EQ(Error(DeleteTeam(), {{"team_id", " t0001 "}}), "不能删除董事长办公室");
  EXPECT_EQ(Error(DeleteTeam(), {{"team_id", 2}}), "请输入团队编号");
  // After four refusals the work rows are still there and neither hook has run, so a refused
  // delete has no side effects.
  EXPECT_EQ(WorkRows(team.ID), "1|1|1|2|1|1\n");
  EXPECT_TRUE(deleted_sessions_.empty());
  EXPECT_TRUE(cancelled_.empty());

  EXPECT_EQ(Content(DeleteTeam(), {{"team_id", "t0002"}}),
            R"({"deleted":true,"team":{"team_id":"T0002","team_name":"研发部","team_template_id":"",)"
            R"("workspace_path":"/work/app"}})");
  EXPECT_EQ(WorkRows(team.ID), "0|0|0|0|0|0\n");
  EXPECT_EQ(Sql("SELECT id FROM conversations"), "conv-office\n");
  EXPECT_EQ(deleted_sessions_, std::vector<std::string>{team.ID});
  ASSERT_EQ(cancelled_.size(), 1u);
  EXPECT_EQ(cancelled_[0].first, team.ID);
  // Exactly one run ID is expected, although the run's row is gone from the store by now.
  EXPECT_EQ(cancelled_[0].second, std::vector<domain::ID>{"run-live-" + team.ID});
}

TEST_F(TeamToolsTest, DeleteTeamWithoutHooks) {
  const domain::Conversation team = CreateTeam("研发部", "/work/app");
  toolapi::Execution execution;
  // Built by hand, with no conversation ID, so the rule against deleting the calling team does not
  // apply.
  execution.Call = {.ID = "call-1", .Name = "delete_team", .Arguments = {{"team_id", "T0002"}}};
  auto result =
      DeleteTeamTool({.Conversations = store_, .Employees = store_, .Runs = store_}).Execute(ctx_, execution);
  // Calling an empty std::function throws, so success here means that Execute tests each hook
  // before using it.
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM conversations"), "1\n");

  // With null views the tool must answer with its own refusal before it touches a store.
  result = DeleteTeamTool({}).Execute(ctx_, execution);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Text(), "缺少团队存储");
}

// The tools are built with null stores, so Spec must not use them.
TEST(TeamToolSpecsTest, SchemasAndModes) {
  const struct {
    toolapi::Spec spec;
    std::string name, mode, parameters;
  } cases[] = {
      {ListTeamTemplatesTool(nullptr).Spec(), "list_team_templates", "none",
       R"({"additionalProperties":false,"properties":{},"type":"object"})"},
      {ListTeamsTool(nullptr).Spec(), "list_teams", "none",
       R"({"additionalProperties":false,"properties":{},"type":"object"})"},
      {CreateTeamTool({}).Spec(), "create_team", "none",
       R"({"additionalProperties":false,"properties":{)"
       R"("team_name":{"description":"新团队名称。","type":"string"},)"
       R"("team_template_id":{"description":"list_team_templates 返回的团队模版 ID。","type":"string"},)"
       R"("workspace_path":{"description":"新团队使用的工作目录。","type":"string"}},)"
       R"("required":["team_template_id","team_name","workspace_path"],"type":"object"})"},
      {DeleteTeamTool({}).Spec(), "delete_team", "ask",
       R"({"additionalProperties":false,"properties":{)"
       R"("team_id":{"description":"list_teams 返回的团队编号，例如 T0001。","type":"string"}},)"
       R"("required":["team_id"],"type":"object"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.spec.Name, c.name);
    EXPECT_EQ(c.spec.PermissionMode, c.mode) << c.name;
    EXPECT_TRUE(c.spec.Source.empty() && !c.spec.CompanyWide && c.spec.CompanyScope.empty()) << c.name;
    // Object keys come out in alphabetical order, while "required" is an array and keeps the order
    // it was declared in: team_template_id stands before team_name there but after it in
    // "properties".
    EXPECT_EQ(base::EncodeJson(base::ToJson(c.spec.Parameters)), c.parameters) << c.name;
  }
  EXPECT_EQ(DeleteTeamTool({}).Spec().Description,
            "按 team_id 永久删除普通团队、聊天记录、运行记录和事件，并停用团队员工。删除前先用 list_teams "
            "确认团队编号。");
}

}  // namespace
}  // namespace velmar::tools::team
