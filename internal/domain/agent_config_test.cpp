/*
 * Checks the rules for visibility and hiring, the position built from an employee's configuration,
 * and the JSON form of both structs. The two rule tests are tables whose rows start from the same
 * plain custom position and change what the row is about. The JSON tests compare exact text, so
 * key order and the treatment of empty values are part of what they hold fixed.
 */
#include "internal/domain/agent_config.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::domain {
namespace {

// The base for the table rows: enabled, not built in, without a key and with visibility absent.
// Such a position is visible, and recruitable unless its ID is blank, "001" or "005".
AgentConfig Custom(std::string id) {
  AgentConfig a;
  a.ID = std::move(id);
  a.Name = "x";
  a.Enabled = true;
  return a;
}

TEST(AgentUserVisibleTest, Table) {
  struct Case {
    const char* name;
    AgentConfig agent;
    bool want;
  };
  // Hands back a changed copy of a fresh base position, so no row sees another row's change.
  auto with = [](auto change) {
    AgentConfig a = Custom("custom");
    change(a);
    return a;
  };
  const Case cases[] = {
      {"absent visibility counts as visible", Custom("custom"), true},
      {"explicitly hidden", with([](AgentConfig& a) { a.UserVisible = false; }), false},
      {"explicitly visible", with([](AgentConfig& a) { a.UserVisible = true; }), true},
      {"assistant key wins over visible", with([](AgentConfig& a) {
         // The explicit true in the next line would make the position visible if UserVisible were
         // looked at first; the key check has to come before it.
         a.BuiltInKey = "005";
         a.UserVisible = true;
       }),
       false},
      {"assistant key with blanks", with([](AgentConfig& a) { a.BuiltInKey = " 005 "; }), false},
      {"built-in with assistant ID", with([](AgentConfig& a) {
         a.BuiltIn = true;
         // The leading blank is deliberate: " 005" is trimmed to "005" before the comparison, and
         // with BuiltIn set it hides the position despite UserVisible being true.
         a.ID = " 005";
         a.UserVisible = true;
       }),
       false},
      {"custom position that happens to be 005", Custom("005"), true},
      {"leader key stays visible", with([](AgentConfig& a) { a.BuiltInKey = "001"; }), true},
  };
  // The row's name is printed on failure, and EXPECT lets the remaining rows run.
  for (const Case& c : cases) EXPECT_EQ(AgentUserVisible(c.agent), c.want) << c.name;
}

TEST(AgentRecruitableByTeamLeaderTest, Table) {
  struct Case {
    const char* name;
    AgentConfig agent;
    bool want;
  };
  auto with = [](auto change) {
    // The base ID "002" belongs to neither the leader nor the assistant, so a refusal in a row
    // built with this helper comes from the field it changes.
    AgentConfig a = Custom("002");
    change(a);
    return a;
  };
  const Case cases[] = {
      {"enabled visible custom position", Custom("reviewer"), true},
      {"designer built-in", with([](AgentConfig& a) {
         // Being built in is no bar to hiring; only the keys "001" and "005" are refused.
         a.BuiltIn = true;
         a.BuiltInKey = "002";
       }),
       true},
      {"disabled", with([](AgentConfig& a) { a.Enabled = false; }), false},
      {"hidden", with([](AgentConfig& a) { a.UserVisible = false; }), false},
      {"empty ID", Custom(""), false},
      {"blank ID", Custom("  "), false},
      {"leader ID", Custom("001"), false},
      {"leader ID with blanks", Custom(" 001 "), false},
      {"assistant ID", Custom("005"), false},
      {"leader key", with([](AgentConfig& a) { a.BuiltInKey = "001"; }), false},
      {"assistant key", with([](AgentConfig& a) { a.BuiltInKey = "005"; }), false},
  };
  for (const Case& c : cases) EXPECT_EQ(AgentRecruitableByTeamLeader(c.agent), c.want) << c.name;
}

TEST(EmployeeRuntimeConfigTest, AgentConfigMakesAnEnabledCustomPositionWithCopiedLists) {
  // Designated initializers must follow the declaration order of the fields, here and in the
  // nested toolbox.
  EmployeeRuntimeConfig runtime{
      .SystemPrompt = "你是工程师。",
      .PromptSources = {{.Path = "AGENTS.md", .Enabled = true}},
      .Toolbox = {.ToolGroups = {"web"},
                  .Tools = {"read"},
                  .DisabledTools = {"bash"},
                  .Skills = {"s"},
                  .DisabledMCPServers = {"m"}},
      .ModelName = "openai/gpt-x",
      .ReasoningEffort = "high",
  };
  AgentConfig got = runtime.AgentConfig("e1", "小王", "研发");
  // Compares whole structs through the defaulted operator==, so the fields the method leaves at
  // their defaults (BuiltIn, BuiltInKey, UserVisible, Appearance) are checked along with the
  // copied ones.
  EXPECT_EQ(got, (AgentConfig{.ID = "e1",
                              .Name = "小王",
                              .Description = "研发",
                              .BuiltIn = false,
                              .BuiltInKey = "",
                              .Enabled = true,
                              .UserVisible = std::nullopt,
                              .SystemPrompt = "你是工程师。",
                              .PromptSources = runtime.PromptSources,
                              .Toolbox = runtime.Toolbox,
                              .ModelName = "openai/gpt-x",
                              .ReasoningEffort = "high",
                              .Appearance = ""}));
  // Changes the result's lists and then looks at the source: the runtime configuration must keep
  // its single tool "read" and its enabled prompt file, which shared lists would break.
  got.Toolbox.Tools.push_back("write");
  got.PromptSources[0].Enabled = false;
  EXPECT_EQ(runtime.Toolbox.Tools, std::vector<std::string>{"read"});
  EXPECT_TRUE(runtime.PromptSources[0].Enabled);
}

TEST(AgentConfigJsonTest, AbsentVisibilityAndEmptyKeyAreLeftOutAndEmptyListsAreNull) {
  AgentConfig a = Custom("r1");
  EXPECT_EQ(
      base::ToJsonText(a),
      R"({"id":"r1","name":"x","description":"","builtIn":false,"enabled":true,"systemPrompt":"",)"
      R"("promptSources":null,"toolbox":{"toolGroups":null,"tools":null,"disabledTools":null,"skills":null,)"
      R"("disabledMcpServers":null},"modelName":"","reasoningEffort":"","appearance":""})");
  // An optional holding false is not empty, so the key is written; only an absent value is left
  // out. Otherwise a hidden position would read back as visible.
  a.UserVisible = false;
  a.BuiltInKey = "001";
  const std::string text = base::ToJsonText(a);
  EXPECT_NE(text.find(R"("builtInKey":"001","enabled":true,"userVisible":false)"), std::string::npos) << text;

  auto back = base::FromJsonText<AgentConfig>(text);
  // ASSERT ends the test here on a parse error, before the result is dereferenced below.
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, a);
}

TEST(EmployeeRuntimeConfigJsonTest, LeavesOutEmptyPromptSourcesModelAndEffort) {
  // The toolbox is written with null lists even though nothing in it is set, because its field
  // carries no omit option; promptSources, modelName and reasoningEffort do and disappear.
  EmployeeRuntimeConfig runtime{.SystemPrompt = "p"};
  EXPECT_EQ(base::ToJsonText(runtime),
            R"({"systemPrompt":"p","toolbox":{"toolGroups":null,"tools":null,"disabledTools":null,)"
            R"("skills":null,"disabledMcpServers":null}})");
  runtime.ModelName = "a/b";
  runtime.PromptSources = {{.Path = "AGENTS.md", .Enabled = true}};
  EXPECT_NE(base::ToJsonText(runtime).find(R"("promptSources":[{"path":"AGENTS.md","enabled":true}])"),
            std::string::npos);
}

}  // namespace
}  // namespace velmar::domain
