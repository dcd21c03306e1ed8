/*
 * Resolves agent IDs through Builder against a real SQLite store in a temporary directory, which
 * serves both as the settings reader and as the employee store. The fixture prepares one
 * conversation whose participant p1 points at employee e1, but leaves that employee unsaved. A
 * test therefore first shapes the conversation, adds employees or installs a plugin, and only then
 * calls Resolve, which reads what has been stored by that time. The expected tool lists are worked
 * out from the role policy table instead of being written out.
 */
#include "internal/agentbuilder/builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/roletools/policy.h"
#include "internal/store/errors.h"
#include "internal/store/store_test_util.h"

namespace velmar::agentbuilder {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class BuilderTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so tests use store_ without checking
  // it again.
  void SetUp() override {
    store_ = store::testing::OpenStore(dir_.File("state.db"));
    ASSERT_NE(store_, nullptr);
    conversation_.ID = "conv-1";
    // Type "001" is the position that a blank agent ID leads to.
    conversation_.Team = {.TeamTemplateID = "dev", .Name = "研发部", .LeaderAgentType = "001"};
    conversation_.Participants = {{.ID = "p1", .EmployeeID = "e1", .Type = "004", .Name = "小林"}};
  }

  // The assertion leaves only this helper: the test that called it carries on, already marked as
  // failed.
  void AddEmployee(domain::Employee employee) {
    auto st = store_->CreateEmployee(ctx_, employee);
    ASSERT_TRUE(st) << st.error().Text();
  }

  // The ID must stay "e1", the employee that p1 refers to, unless the test also changes the
  // participant.
  static domain::Employee Developer(std::vector<std::string> tools) {
    domain::Employee e{.ID = "e1", .Name = "小林", .Title = "研发工程师", .Role = "employee"};
    e.RuntimeConfig = domain::EmployeeRuntimeConfig{
        .SystemPrompt = "你负责写代码。",
        .PromptSources = {{.Path = "AGENTS.md", .Enabled = true}},
        .Toolbox = {.Tools = std::move(tools), .Skills = {"review"}},
        .ModelName = "deepseek/deepseek-chat",
        .ReasoningEffort = "medium"};
    return e;
  }

  void Install(domain::PluginInstallation plugin) {
    auto settings = store_->GetSettings(ctx_);
    ASSERT_TRUE(settings);
    // Replaces the whole list rather than adding to it, so a test that installs repeatedly does
    // not gather plugins.
    settings->Plugins.Installations = {std::move(plugin)};
    ASSERT_TRUE(store_->SaveSettings(ctx_, *settings));
  }

  base::Result<domain::AgentConfig> Resolve(std::string_view agent_id) {
    return Builder(store_.get(), store_.get()).Resolve(ctx_, agent_id, conversation_);
  }

  base::Context ctx_;
  // Declared before store_ and so destroyed after it: the database is closed before its directory
  // goes away.
  store::testing::TempDir dir_;
  std::unique_ptr<store::SQLiteStore> store_;
  domain::Conversation conversation_;
};

// The policy tools an employee is barred from, and those it must have, in table order.
std::vector<std::string> EmployeePolicyTools(bool required) {
  std::vector<std::string> names;
  // With required false this picks the barred tools, not merely those that are not required; a
  // tool that is allowed but optional lands in neither list. Table order matters, since the
  // toolbox is compared element by element.
  for (const auto& row : roletools::Policies()) {
    const bool pick = required ? roletools::Required("employee", row.Name) : !roletools::Allowed("employee", row.Name);
    if (pick) names.push_back(row.Name);
  }
  return names;
}

std::vector<std::string> Concat(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST_F(BuilderTest, AParticipantGetsItsEmployeesRuntimeConfigurationUnderItsOwnIdentity) {
  AddEmployee(Developer({"read"}));
  // Set on the participant only; the employee has no such text, so finding it in the configuration
  // shows that it came from the conversation.
  conversation_.Participants[0].Description = "写服务端";
  auto config = Resolve("p1");
  ASSERT_TRUE(config) << config.error().Text();
  EXPECT_EQ(config->ID, "p1");
  EXPECT_EQ(config->Name, "小林");
  EXPECT_EQ(config->Description, "写服务端");
  EXPECT_FALSE(config->BuiltIn);
  EXPECT_EQ(config->BuiltInKey, "");
  EXPECT_TRUE(config->Enabled);
  EXPECT_FALSE(config->UserVisible.has_value());
  EXPECT_EQ(config->PromptSources, (std::vector<domain::PromptSource>{{.Path = "AGENTS.md", .Enabled = true}}));
  EXPECT_EQ(config->ModelName, "deepseek/deepseek-chat");
  EXPECT_EQ(config->ReasoningEffort, "medium");
  EXPECT_EQ(config->Appearance, "");
  EXPECT_THAT(config->SystemPrompt, StartsWith("# 当前 Agent 身份\n"));
  EXPECT_THAT(config->SystemPrompt, HasSubstr("\n- 团队 ID：dev\n"));
  // The block names the team's template ID and the participant's ID, but not the conversation's
  // ID.
  EXPECT_THAT(config->SystemPrompt, ::testing::Not(HasSubstr("conv-1")));
  // With no personality set, the description line is the last of the identity block, and one blank
  // line parts it from the runtime prompt.
  EXPECT_THAT(config->SystemPrompt, ::testing::EndsWith("- 介绍：写服务端\n\n你负责写代码。"));
}

TEST_F(BuilderTest, AnEmptyRuntimePromptGivesTheIdentityBlockAlone) {
  domain::Employee employee = Developer({"read"});
  employee.RuntimeConfig->SystemPrompt = "";
  // The gender "other" and a personality of spaces both count as nothing to say, so neither a
  // gender line nor a personality block may appear.
  employee.Gender = "other";
  employee.Personality = "   ";
  AddEmployee(employee);
  auto config = Resolve("p1");
  ASSERT_TRUE(config) << config.error().Text();
  EXPECT_THAT(config->SystemPrompt, StartsWith("# 当前 Agent 身份\n"));
  // Without a description the team ID comes last, and with no prompt to follow, no separator may
  // trail it.
  EXPECT_THAT(config->SystemPrompt, ::testing::EndsWith("\n- 团队 ID：dev"));
  EXPECT_THAT(config->SystemPrompt, ::testing::Not(HasSubstr("# 性格")));
  EXPECT_THAT(config->SystemPrompt, ::testing::Not(HasSubstr("- 性别：")));
}

TEST_F(BuilderTest, ParticipantsWithoutAUsableEmployeeFail) {
  // An employee ID of spaces is treated as missing, and the error then names the participant, p2,
  // as there is no employee ID to name.
  conversation_.Participants.push_back({.ID = "p2", .EmployeeID = "  "});
  conversation_.Participants.push_back({.ID = "p3", .EmployeeID = "e3"});
  // Stored without a RuntimeConfig: reading e3 succeeds and the failure comes from the check after
  // it.
  AddEmployee({.ID = "e3", .Name = "无配置", .Role = "employee"});

  auto missing_id = Resolve("p2");
  ASSERT_FALSE(missing_id);
  EXPECT_EQ(missing_id.error().Text(), "员工 p2 缺少独立运行配置");

  // Employee e1 was never added, so the read itself fails; the error must carry the cause in its
  // text and still be recognisable as ErrNotFound.
  auto missing_employee = Resolve("p1");
  ASSERT_FALSE(missing_employee);
  EXPECT_EQ(missing_employee.error().Text(), "读取员工 e1 的独立运行配置: not found");
  EXPECT_TRUE(base::Is(missing_employee.error(), store::ErrNotFound));

  auto no_config = Resolve("p3");
  ASSERT_FALSE(no_config);
  EXPECT_EQ(no_config.error().Text(), "员工 e3 缺少独立运行配置");

  // Here p1 does have an employee ID, yet without an employee store the result is the same error
  // as for a missing ID.
  auto no_store = Builder(nullptr, nullptr).Resolve(ctx_, "p1", conversation_);
  ASSERT_FALSE(no_store);
  EXPECT_EQ(no_store.error().Text(), "员工 p1 缺少独立运行配置");
}

// Tools of a plugin that is not enabled are taken out first, then the employee role bars or adds
// its own; the order of the expected lists shows both steps.
TEST_F(BuilderTest, InstalledPluginsWidenTheToolboxBeforeTheRoleCutsIt) {
  const auto barred = EmployeePolicyTools(false);
  const auto required = EmployeePolicyTools(true);
  // Pins the size of both lists, so that a changed policy table fails here and the rows below
  // cannot pass with empty lists.
  ASSERT_EQ(barred.size(), 21u);
  ASSERT_EQ(required.size(), 20u);
  struct Case {
    std::vector<std::string> tools;
    bool enabled;
    std::vector<std::string> want_tools;
    std::vector<std::string> want_disabled;
  };
  // A wildcard toolbox keeps "*" and records exclusions: with the plugin off, p__t comes before
  // the 21 barred tools, 22 in all. A toolbox of named tools drops p__t outright and gains the 20
  // required ones: 21 tools with the plugin off, 22 with it on, and nothing disabled.
  const std::vector<Case> cases = {
      {{"*", "p__t"}, false, {"*"}, Concat({"p__t"}, barred)},
      {{"*", "p__t"}, true, {"*"}, barred},
      {{"read", "p__t"}, false, Concat({"read"}, required), {}},
      {{"read", "p__t"}, true, Concat({"read", "p__t"}, required), {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::PrintToString(c.tools) + (c.enabled ? " enabled" : " disabled"));
    domain::Employee employee = Developer(c.tools);
    // The store lives through all rows, so each one saves an employee of its own, e-0 to e-3, and
    // the participant has to be pointed at it before resolving.
    employee.ID = "e-" + std::to_string(i);
    conversation_.Participants[0].EmployeeID = employee.ID;
    AddEmployee(employee);
    // Installed in every row; the Enabled flag alone decides whether its tool and skill count.
    Install({.ID = "P", .Name = "插件", .Enabled = c.enabled, .Skills = {"P:draw"}, .MCPToolNames = {"p__t"}});
    auto config = Resolve("p1");
    ASSERT_TRUE(config) << config.error().Text();
    EXPECT_THAT(config->Toolbox.Tools, ElementsAreArray(c.want_tools));
    EXPECT_THAT(config->Toolbox.DisabledTools, ElementsAreArray(c.want_disabled));
    // The employee lists only "review"; the plugin's skill is appended without having been asked
    // for.
    if (c.enabled) {
      EXPECT_THAT(config->Toolbox.Skills, ElementsAre("review", "P:draw"));
    } else {
      EXPECT_THAT(config->Toolbox.Skills, ElementsAre("review"));
    }
  }
}

TEST_F(BuilderTest, OtherAgentIDsArePositionsTakenUnchanged) {
  // No position was saved by the test: "001" and "002" are built-in ones that a fresh store
  // already offers.
  auto leader = Resolve("  ");
  ASSERT_TRUE(leader) << leader.error().Text();
  EXPECT_EQ(leader->ID, "001");
  EXPECT_TRUE(leader->BuiltIn);
  // A position is no participant, so its prompt must not be opened by an identity block.
  EXPECT_THAT(leader->SystemPrompt, ::testing::Not(HasSubstr("# 当前 Agent 身份")));

  auto designer = Resolve("002");
  ASSERT_TRUE(designer) << designer.error().Text();
  EXPECT_EQ(designer->ID, "002");

  auto settings = store_->GetSettings(ctx_);
  ASSERT_TRUE(settings);
  // A copy of the built-in leader that differs only in being disabled. Once saved, no enabled
  // entry with ID "001" may remain, and the blank ID fails instead of moving on to another
  // position.
  domain::AgentConfig off = *leader;
  off.Enabled = false;
  settings->Agents.Items = {off};
  ASSERT_TRUE(store_->SaveSettings(ctx_, *settings));
  auto disabled = Resolve("");
  ASSERT_FALSE(disabled);
  EXPECT_EQ(disabled.error().Text(), "not found");
  EXPECT_TRUE(base::Is(disabled.error(), store::ErrNotFound));
}

}  // namespace
}  // namespace velmar::agentbuilder
