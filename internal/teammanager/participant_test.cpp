/*
 * Checks participants built from random draws by what holds for every draw: the ID's pattern,
 * membership in a set, uniqueness within a roster. The exhausted name pool is the one case where
 * the name itself is predictable.
 */
#include "internal/teammanager/participant.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <set>
#include <string>

namespace velmar::teammanager {
namespace {

// The padded ID shows that the participant's ID is trimmed while its Type keeps the position's ID
// unchanged.
const domain::AgentConfig kDeveloper{.ID = " 003 ", .Name = "测试工程师", .Description = "验证交付"};
const base::Time kNow = base::Time::FromUnix(1740787200, 0);

TEST(NewParticipantTest, FieldsFromThePositionAndTheDraw) {
  // Repeated so that many different draws meet the same expectations.
  for (int i = 0; i < 50; ++i) {
    const domain::ConversationAgent p = NewParticipant({}, kNow, kDeveloper);
    EXPECT_TRUE(RE2::FullMatch(p.ID, "003-[23456789abcdefghijkmnpqrstuvwxyz]{6}")) << p.ID;
    EXPECT_EQ(p.Type, " 003 ");
    EXPECT_EQ(p.Title, "测试工程师");
    EXPECT_EQ(p.Description, "验证交付");
    EXPECT_EQ(p.JoinedAt, kNow);
    EXPECT_TRUE(p.EmployeeID.empty() && p.Role.empty() && p.CustomAppearanceImage.empty());
    EXPECT_FALSE(p.IsLeader);
    const std::set<std::string> female = {"style-02", "style-03", "style-07"};
    ASSERT_TRUE(RE2::FullMatch(p.Appearance, "style-0[1-8]")) << p.Appearance;
    EXPECT_EQ(p.Gender, female.contains(p.Appearance) ? "female" : "male") << p.Appearance;
  }
}

TEST(NewParticipantTest, BlankTypeGivesTheRandomPartAlone) {
  const domain::ConversationAgent p = NewParticipant({}, kNow, domain::AgentConfig{.ID = "  "});
  EXPECT_TRUE(RE2::FullMatch(p.ID, "[23456789abcdefghijkmnpqrstuvwxyz]{6}")) << p.ID;
}

TEST(NewParticipantTest, NamesAreUniqueWithinTheRoster) {
  std::vector<domain::ConversationAgent> roster;
  std::set<std::string> names;
  // Sixty stays well below the size of the pool, and each participant joins the roster before the
  // next is named.
  for (int i = 0; i < 60; ++i) {
    roster.push_back(NewParticipant(roster, kNow, kDeveloper));
    EXPECT_TRUE(names.insert(roster.back().Name).second) << roster.back().Name;
  }
}

TEST(NewParticipantTest, FallbackNamesOnceThePoolIsTaken) {
  std::vector<domain::ConversationAgent> roster;
  for (std::string_view name : ParticipantNamePool()) {
    // The padding shows that taken names are trimmed before they are compared.
    roster.push_back({.ID = "x", .Name = " " + std::string(name) + " "});
  }
  ASSERT_EQ(ParticipantNamePool().size(), 136u);
  // All 272 draws hit taken names here, so the numbered fallback starts at 1.
  EXPECT_EQ(NewParticipant(roster, kNow, kDeveloper).Name, "成员1");
  roster.push_back({.ID = "y", .Name = "成员1"});
  EXPECT_EQ(NewParticipant(roster, kNow, kDeveloper).Name, "成员2");
}

}  // namespace
}  // namespace velmar::teammanager
