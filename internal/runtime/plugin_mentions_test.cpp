/*
 * Runs renderExplicitPluginMentions against real skill folders in a temporary directory and
 * compares the complete text. The fixture points skill discovery at that directory, each test
 * fills in installations, tools and SKILL.md files, and Render wraps the mentions in a trigger
 * message. Expected strings are exact, so a change to wording, separators or order in the renderer
 * must be made here too.
 */
#include "internal/runtime/plugin_mentions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/resources/plugin_skills.h"
#include "tests/support/temp_dir.h"

namespace velmar::runtime {
namespace {

// Must match the renderer's heading character for character. The two closing newlines are the
// separator that the renderer puts before the first block.
constexpr std::string_view kHeading =
    "# 用户显式选择的插件\n\n以下选择只对当前任务轮次有效。请优先使用所选插件关联能力；确有必要时可以使用其他已授权能力。"
    "此选择不会增加权限，也不会绕过工具审批。\n\n";

class PluginMentionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambdas read dir_ through this when they are called, so they depend on the fixture being
    // alive.
    env_.HomeDir = [this] { return std::optional<std::string>(dir_.File("home")); };
    env_.WorkingDir = [this] { return std::optional<std::string>(dir_.File("workspace")); };
    std::filesystem::create_directories(dir_.path() / "workspace");
    // The root is set through a free function and not through env_, so TearDown sets it again to
    // keep this test's directory from reaching later tests.
    resources::SetPluginSkillRoot(dir_.File("plugins"));
    state_.Conversation.WorkspacePath = dir_.File("workspace");
    state_.AgentConfig.ID = "p1";
    // The wildcard grants every skill, so a skill missing from the output was dropped by some
    // other check.
    state_.AgentConfig.Toolbox.Skills = {"*"};
    state_.TriggerMessageID = "msg-1";
  }
  void TearDown() override { resources::SetPluginSkillRoot(""); }

  // Each front matter line passed in must end with a newline, because the closing "---" follows it
  // directly. The file holds the bare skill name, while mentions use the form "pd:deploy".
  void PluginSkill(const std::string& plugin, const std::string& skill, std::string_view front_matter = "") {
    const auto folder = dir_.path() / "plugins" / plugin / "skills" / skill;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "SKILL.md") << "---\nname: " << skill << "\n" << front_matter << "---\n" << skill << " 的步骤\n";
  }

  // Replaces the whole history with one message whose ID is "msg-1". state_.TriggerMessageID is
  // left as it is, so a test can make the lookup miss by changing it first.
  std::string Render(std::vector<domain::PluginMention> mentions) {
    domain::Message trigger{.ID = "msg-1", .Role = "user"};
    trigger.PluginMentions = std::move(mentions);
    state_.Messages = {trigger};
    return renderExplicitPluginMentions(state_, {.Installations = installations_, .Tools = tools_, .Environment = env_});
  }

  testsupport::TempDir dir_;
  resources::SkillEnvironment env_;
  domain::AgentState state_;
  std::vector<domain::PluginInstallation> installations_;
  std::vector<llm::ToolSpec> tools_;
};

TEST_F(PluginMentionsTest, APluginWithoutDescriptionOrToolsSaysSo) {
  installations_ = {{.ID = "pn", .Name = "N", .Enabled = true}};
  EXPECT_EQ(Render({{.Kind = "plugin", .PluginID = "pn"}}),
            std::string(kHeading) + "## 插件：N\n说明：未提供说明\n当前可用插件工具：无\n当前可用插件 Skill：无");
}

TEST_F(PluginMentionsTest, APluginListsWhatTheRunMayUseOfIt) {
  PluginSkill("pd", "deploy");
  PluginSkill("pd", "rollback");
  PluginSkill("pd", "secret", "disable-model-invocation: true\n");
  // Two skills must vanish: "pd:secret" is barred from the model and "pd:missing" has no folder.
  // The description is expected without its outer spaces.
  installations_ = {{.ID = "pd",
                     .Name = "部署",
                     .Description = "  发布到生产 ",
                     .Enabled = true,
                     .Skills = {"pd:rollback", "pd:deploy", "pd:secret", "pd:missing"},
                     .MCPToolNames = {"mcp_pd_up", "mcp_pd_down", "mcp_pd_withheld"}}};
  // The plugin's tools and the run's tools are intersected: "mcp_pd_withheld" is not in the run
  // and "read" is not the plugin's. The remaining two come out sorted, with "down" before "up".
  tools_ = {{.Name = "mcp_pd_up"}, {.Name = "read"}, {.Name = "mcp_pd_down"}};
  const std::string block =
      "## 插件：部署\n说明：发布到生产\n当前可用插件工具：mcp_pd_down、mcp_pd_up\n当前可用插件 Skill：pd:deploy、pd:rollback";
  // A plugin mentioned twice gives its block twice.
  EXPECT_EQ(Render({{.Kind = "plugin", .PluginID = "pd"}, {.Kind = "plugin", .PluginID = "pd"}}),
            std::string(kHeading) + block + "\n\n" + block);
}

TEST_F(PluginMentionsTest, AMentionedSkillBringsItsInstructions) {
  PluginSkill("pd", "deploy", "allowed-tools: bash\n");
  installations_ = {{.ID = "pd", .Name = "部署", .Enabled = true}};
  // The title drops the plugin prefix, while the invocation block below it keeps the full name
  // "pd:deploy".
  EXPECT_EQ(Render({{.Kind = "plugin_skill", .PluginID = "pd", .SkillName = "pd:deploy"}}),
            std::string(kHeading) + "## 部署 / deploy\n[skill: pd:deploy]\n[Allowed tools: bash]\n\ndeploy 的步骤");
}

TEST_F(PluginMentionsTest, MentionsThatGiveNothing) {
  PluginSkill("pa", "alpha");
  PluginSkill("pb", "beta");
  PluginSkill("pa", "secret", "disable-model-invocation: true\n");
  installations_ = {{.ID = "pa", .Name = "A", .Enabled = true},
                    {.ID = "pb", .Name = "B", .Enabled = true},
                    {.ID = "off", .Name = "Off", .Enabled = false}};
  // Each case stops at a different check. "pb:beta", for instance, is discovered and granted, but
  // its source is plugin pb and not the mentioned pa.
  const struct {
    const char* name;
    std::vector<domain::PluginMention> mentions;
  } cases[] = {
      {"a disabled plugin", {{.Kind = "plugin", .PluginID = "off"}}},
      {"an unknown plugin", {{.Kind = "plugin", .PluginID = "nope"}}},
      {"another plugin's skill", {{.Kind = "plugin_skill", .PluginID = "pa", .SkillName = "pb:beta"}}},
      {"a skill barred from the model", {{.Kind = "plugin_skill", .PluginID = "pa", .SkillName = "pa:secret"}}},
      {"an unknown skill", {{.Kind = "plugin_skill", .PluginID = "pa", .SkillName = "pa:nope"}}},
      {"an unknown kind", {{.Kind = "mcp", .PluginID = "pa"}}},
      {"no mentions", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.mentions), "") << c.name;

  // With the wildcard gone, "pa:alpha" still exists and belongs to the plugin, so only the toolbox
  // check can drop it.
  state_.AgentConfig.Toolbox.Skills = {" pa:other "};
  EXPECT_EQ(Render({{.Kind = "plugin_skill", .PluginID = "pa", .SkillName = "pa:alpha"}}), "")
      << "a skill the agent's toolbox does not grant";

  // The wildcard is put back so that the trigger ID alone accounts for the empty result.
  state_.AgentConfig.Toolbox.Skills = {"*"};
  state_.TriggerMessageID = "msg-elsewhere";
  EXPECT_EQ(Render({{.Kind = "plugin", .PluginID = "pa"}}), "") << "a trigger message not in the history";
}

}  // namespace
}  // namespace velmar::runtime
