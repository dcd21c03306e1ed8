/*
 * Checks how team templates and their staff entries turn into JSON, and that a template read back
 * from its own text equals the one written.
 */
#include "internal/domain/team_config.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::domain {
namespace {

TEST(TeamAgentConfigJsonTest, LeavesOutZeroCountsAndFalseAutoJoin) {
  EXPECT_EQ(base::ToJsonText(TeamAgentConfig{.Type = "005"}), R"({"type":"005"})");
  EXPECT_EQ(base::ToJsonText(TeamAgentConfig{.Type = "003", .InitialCount = 2, .AutoJoin = true}),
            R"({"type":"003","initialCount":2,"autoJoin":true})");
}

TEST(TeamConfigJsonTest, RoundTripsAndLeavesOutAbsentVisibility) {
  TeamConfig t{.ID = "dev", .Name = "内置团队", .BuiltIn = true, .Enabled = true, .LeaderAgentType = "001"};
  // UserVisible and BuiltInKey are unset and their keys are missing, while the empty AgentTypes
  // list is written as null.
  EXPECT_EQ(base::ToJsonText(t),
            R"({"id":"dev","name":"内置团队","description":"","collaborationProtocol":"","builtIn":true,)"
            R"("enabled":true,"leaderAgentType":"001","agentTypes":null})");
  // An optional that holds false is not an absent one. If the writer dropped it, the copy read
  // back would hold no value and the final comparison would fail.
  t.UserVisible = false;
  t.BuiltInKey = "dev";
  t.AgentTypes = {{.Type = "001", .MaxCount = 1, .InitialCount = 1, .AutoJoin = true}};
  auto back = base::FromJsonText<TeamConfig>(base::ToJsonText(t));
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, t);
}

}  // namespace
}  // namespace velmar::domain
