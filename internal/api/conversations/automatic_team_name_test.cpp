/*
 * Checks the two pure naming functions without a store, model or tracker: one table runs raw model
 * answers through normalizeAutomaticTeamName, and one list of conversations probes which names
 * freeTeamName treats as taken.
 */
#include "internal/api/conversations/automatic_team_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmar::api::conversations {
namespace {

TEST(NormalizeAutomaticTeamName, Table) {
  struct Case {
    std::string raw;
    std::string want;  // empty: the name is refused
  };
  // Two rows sit at the 20-character limit: 25 characters are cut to 20, and a space in position
  // 20 is trimmed off, leaving 19.
  const std::vector<Case> cases = {
      {"“星辰项目组”。", "星辰项目组"},
      {"  《增长小队》  ", "增长小队"},
      {"【数据中台】！\n第二行的解释", "数据中台"},
      {"Alpha Team\r\nbecause ...", "Alpha Team"},
      {"'\"[Ops]\"'", "Ops"},
      {"：；，星 河 ，；：", "星 河"},
      {"一二三四五六七八九十一二三四五六七八九十多出的五个", "一二三四五六七八九十一二三四五六七八九十"},
      {"一二三四五六七八九十一二三四五六七八九 十", "一二三四五六七八九十一二三四五六七八九"},
      {"“”。！", ""},
      {"   ", ""},
      {"\n 星辰\n说明", "星辰"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    auto name = normalizeAutomaticTeamName(c.raw);
    if (c.want.empty()) {
      // Stops the test if a name came back, since the next line needs a result that holds an
      // error.
      ASSERT_FALSE(name);
      EXPECT_EQ(name.error().Text(), "模型生成的团队名称为空");
    } else {
      ASSERT_TRUE(name) << name.error().Text();
      EXPECT_EQ(*name, c.want);
    }
  }
}

domain::Conversation Team(std::string id, std::string name, std::string workspace,
                          std::string_view kind = domain::kConversationKindTeam) {
  domain::Conversation c;
  c.ID = std::move(id);
  c.Kind = std::string(kind);
  c.Team.Name = std::move(name);
  c.WorkspacePath = std::move(workspace);
  return c;
}

TEST(FreeTeamName, NamesAreUniqueWithinOneWorkspaceFolder) {
  const domain::Conversation named = Team("c1", "团队 1", "/w");
  const std::vector<domain::Conversation> all = {
      named,
      Team("c2", " 星辰 ", " /w "),
      Team("c3", "星辰 2", "/w"),
      Team("c4", "银河", "/other"),
      Team("office", "银河 ", "/w", domain::kConversationKindCompany),
  };
  // " 星辰 " and "星辰 2" are both taken in /w once trimmed, so 3 is the first free number.
  EXPECT_EQ(freeTeamName("星辰", named, all), "星辰 3") << "trimmed names in the trimmed same folder";
  EXPECT_EQ(freeTeamName("银河", named, all), "银河") << "another folder and the office do not count";
  EXPECT_EQ(freeTeamName("团队 1", named, all), "团队 1") << "the team's own name does not count";
}

}  // namespace
}  // namespace velmar::api::conversations
