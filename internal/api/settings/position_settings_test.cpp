/*
 * Runs the position and team-template checks as plain function calls on lists built in memory,
 * with no server and no store. The refusal tests walk tables of bad lists and compare the exact
 * error text, so both the wording and the order of the checks are pinned. The acceptance tests
 * post values padded with blanks and inspect the cleaned list that comes back. The team checks
 * also need stored settings, which a fixture builds afresh for each test.
 */
#include "internal/api/settings/position_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/base/error.h"

namespace velmar::api::settings {
namespace {

using domain::AgentConfig;
using domain::TeamConfig;

// Turns success into the empty text, so a bad list that is wrongly accepted fails the comparison
// with its expected error instead of reading an error that is not there.
template <class T>
std::string ErrorOf(const base::Result<T>& result) {
  return result ? "" : result.error().Text();
}

TEST(ValidatePositionsTest, RefusesTheFirstBadEntry) {
  // A blank ID gets the "required" text, so the blank check runs before the digit check. " 010"
  // repeats "010" once trimmed, and the leading zero stays part of the ID.
  const struct {
    std::vector<AgentConfig> positions;
    std::string error;
  } cases[] = {
      {{}, "at least one Agent is required"},
      {{{.ID = " ", .Name = "运营"}}, "Agent id and name are required"},
      {{{.ID = "008", .Name = "  "}}, "Agent id and name are required"},
      {{{.ID = "7a", .Name = "运营"}}, "岗位编号必须是纯数字: 7a"},
      {{{.ID = "-1", .Name = "运营"}}, "岗位编号必须是纯数字: -1"},
      {{{.ID = "010", .Name = "a"}, {.ID = " 010", .Name = "b"}}, "duplicate Agent id: 010"},
  };
  for (const auto& c : cases) {
    auto got = validatePositions(c.positions);
    // Must be fatal: the next lines read error(), which a successful result does not hold.
    ASSERT_FALSE(got.has_value()) << c.error;
    EXPECT_EQ(got.error().Text(), c.error);
    EXPECT_EQ(got.error().Kind(), base::ErrorKind::kInvalidArgument);
  }
}

// One custom and one built-in position go through the same call, to show which rules depend on
// BuiltIn and which apply to both.
TEST(ValidatePositionsTest, CustomPromptFilesAndEditableToolboxes) {
  const std::vector<domain::PromptSource> other = {{.Path = "OTHER.md", .Enabled = false}};
  auto got = validatePositions({
      {.ID = " 007 ", .Name = " 运营 ", .PromptSources = other,
       .Toolbox = {.ToolGroups = {"files"}, .Tools = {"bash", "recruit_employee"}, .DisabledTools = {"write"},
                   .Skills = {"pdf"}},
       .Appearance = " style-02 "},
      {.ID = "001", .Name = "负责人", .BuiltIn = true, .PromptSources = other,
       .Toolbox = {.Tools = {" * "}, .DisabledTools = {" bash ", "send_message", "bash", ""}}},
  });
  ASSERT_TRUE(got) << got.error().Text();
  const AgentConfig& custom = (*got)[0];
  EXPECT_EQ(custom.ID, "007");
  EXPECT_EQ(custom.Name, "运营");
  EXPECT_EQ(custom.Appearance, "style-02");
  // The posted OTHER.md is replaced, not merged: a custom position ends with the one enabled
  // AGENTS.md whatever was sent.
  EXPECT_EQ(custom.PromptSources, (std::vector<domain::PromptSource>{{.Path = "AGENTS.md", .Enabled = true}}));
  EXPECT_TRUE(custom.Toolbox.ToolGroups.empty());
  EXPECT_TRUE(custom.Toolbox.DisabledTools.empty());
  EXPECT_EQ(std::count(custom.Toolbox.Tools.begin(), custom.Toolbox.Tools.end(), "recruit_employee"), 0)
      << "a tool the role policy decides is not the user's to store";
  EXPECT_EQ(std::count(custom.Toolbox.Tools.begin(), custom.Toolbox.Tools.end(), "bash"), 1);
  // "write" was posted as a disabled tool. Emptying DisabledTools must not turn it into a chosen
  // one.
  EXPECT_EQ(std::count(custom.Toolbox.Tools.begin(), custom.Toolbox.Tools.end(), "write"), 0);
  EXPECT_EQ(custom.Toolbox.Skills, std::vector<std::string>{"pdf"});

  const AgentConfig& builtin = (*got)[1];
  EXPECT_EQ(builtin.PromptSources, other) << "a built-in keeps the prompt files it was posted with";
  EXPECT_EQ(builtin.Toolbox.Tools, std::vector<std::string>{"*"});
  // Four posted entries shrink to one: " bash " is trimmed, the second "bash" is its duplicate,
  // the empty one is dropped, and "send_message" is not the user's to configure.
  EXPECT_EQ(builtin.Toolbox.DisabledTools, std::vector<std::string>{"bash"});
}

class ValidateTeamTemplatesTest : public ::testing::Test {
 protected:
  // 006 is stored but switched off, so it tells "exists" from "may be staffed". The stored
  // template "hidden" supplies a visibility flag to posted templates of that ID.
  void SetUp() override {
    stored_.Agents.Items = {{.ID = "001", .Name = "负责人", .Enabled = true},
                            {.ID = "004", .Name = "开发", .Enabled = true},
                            {.ID = "006", .Name = "研究", .Enabled = false}};
    stored_.Teams.Items = {{.ID = "hidden", .Name = "隐藏", .UserVisible = false}};
  }

  // Leaves Enabled and UserVisible unset, so whatever a test later finds there came from the check
  // itself. The leader is not added to the types; a caller has to list it.
  static TeamConfig Team(std::string id, std::vector<std::string> types, std::string leader = "001") {
    TeamConfig team{.ID = std::move(id), .Name = "团队", .LeaderAgentType = std::move(leader)};
    for (std::string& type : types) team.AgentTypes.push_back({.Type = std::move(type)});
    return team;
  }

  domain::Settings stored_;
};

TEST_F(ValidateTeamTemplatesTest, RefusesTheFirstBadTemplate) {
  TeamConfig hidden = Team("dev", {"001"});
  hidden.UserVisible = false;
  TeamConfig unnamed = Team("dev", {"001"});
  unnamed.Name = " ";
  // Hiding is tried both ways: "dev" carries the flag itself, while "hidden" inherits it from the
  // stored template. A disabled type such as 006 gets the same "unknown" text as a blank one.
  // Leader 001 is refused for a team of 004 alone, although 001 is stored and enabled. The default
  // ID " dev" does not match "dev" because it is not trimmed.
  const struct {
    std::string default_id;
    std::vector<TeamConfig> items;
    std::string error;
  } cases[] = {
      {" ", {Team("dev", {"001"})}, "default team template id is required"},
      {"dev", {}, "at least one Team is required"},
      {"dev", {unnamed}, "Team id and name are required"},
      {"dev", {Team("dev", {"001"}), Team(" dev ", {"001"})}, "duplicate Team id: dev"},
      {"dev", {hidden}, "default team template must be user visible: dev"},
      {"hidden", {Team("hidden", {"001"})}, "default team template must be user visible: hidden"},
      {"dev", {Team("dev", {})}, "Team must contain at least one recruitable Agent type: dev"},
      {"dev", {Team("dev", {"001", " "})}, "unknown Agent type in Team dev: "},
      {"dev", {Team("dev", {"001", "006"})}, "unknown Agent type in Team dev: 006"},
      {"dev", {Team("dev", {"001", " 004", "004 "})}, "duplicate Agent type in Team dev: 004"},
      {"dev", {Team("dev", {"004"})}, "Team leader Agent type is not recruitable: 001"},
      {"other", {Team("dev", {"001"})}, "default team template not found: other"},
      {" dev", {Team("dev", {"001"})}, "default team template not found:  dev"},
  };
  for (const auto& c : cases) {
    auto got = validateTeamTemplates({.DefaultTeamTemplateID = c.default_id, .Items = c.items}, stored_);
    EXPECT_EQ(ErrorOf(got), c.error);
  }
}

TEST_F(ValidateTeamTemplatesTest, TheDefaultIsEnabledAndFlagsComeFromTheStoredTemplates) {
  TeamConfig dev = Team(" dev ", {" 001 ", "004"}, " 001 ");
  dev.CollaborationProtocol = "  先计划 ";
  // A hidden template may be saved as long as it is not the default one.
  TeamConfig hidden = Team("hidden", {"004"}, "004");
  auto got = validateTeamTemplates({.DefaultTeamTemplateID = "dev", .Items = {dev, hidden}}, stored_);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->Items[0].ID, "dev");
  EXPECT_TRUE(got->Items[0].Enabled);
  EXPECT_EQ(got->Items[0].LeaderAgentType, "001");
  EXPECT_EQ(got->Items[0].CollaborationProtocol, "先计划");
  EXPECT_EQ(got->Items[0].AgentTypes[0].Type, "001");
  // No stored template is called "dev", so there is no flag to take over and it stays absent
  // rather than becoming true.
  EXPECT_FALSE(got->Items[0].UserVisible.has_value());
  EXPECT_EQ(got->Items[1].UserVisible, std::optional<bool>(false));
  EXPECT_FALSE(got->Items[1].Enabled) << "only the default is switched on";
}

}  // namespace
}  // namespace velmar::api::settings
