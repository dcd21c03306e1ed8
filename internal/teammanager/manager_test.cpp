/*
 * Exercises the manager against a fixture store holding the default settings, which single tests
 * edit by adding templates or disabling positions. The tests follow the order of use: resolving a
 * template, converting it, then making the roster. Since names, IDs and appearances are drawn at
 * random, rosters are compared through their types and leader flags, which the input fixes.
 */
#include "internal/teammanager/manager.h"

#include <gtest/gtest.h>

#include "internal/store/errors.h"
#include "internal/teammanager/organisation_test_util.h"

namespace velmar::teammanager {
namespace {

using testing::MakeTemplate;
using Entries = std::vector<domain::TeamAgentConfig>;

// Reduces a roster to its position types, in order, so that one comparison checks count, order and
// staffing together.
std::vector<std::string> TypesOf(const std::vector<domain::ConversationAgent>& roster) {
  std::vector<std::string> types;
  for (const auto& p : roster) types.push_back(p.Type);
  return types;
}

// Gives the leader flags by place; comparing the full list shows both who leads and that nobody
// else does.
std::vector<bool> LeadersOf(const std::vector<domain::ConversationAgent>& roster) {
  std::vector<bool> leaders;
  for (const auto& p : roster) leaders.push_back(p.IsLeader);
  return leaders;
}

class ManagerTest : public testing::OrganisationFixture {
 protected:
  // A new Manager for each call, over the fixture's store, which stays the owner.
  Manager manager() { return Manager(store_.get()); }
  const base::Time now_ = base::Time::FromUnix(1740787200, 0);
};

TEST_F(ManagerTest, ResolveTakesEnabledTemplatesAndTheDefaultForABlankID) {
  // Blanks alone trim to an empty ID, which selects the default template, here "dev".
  auto dev = manager().Resolve(ctx_, "  ");
  ASSERT_TRUE(dev) << dev.error().Text();
  EXPECT_EQ(dev->ID, "dev");

  auto office = manager().Resolve(ctx_, " company_office ");
  ASSERT_TRUE(office) << office.error().Text();
  // The template resolves although it is hidden from users: Enabled decides, not UserVisible.
  EXPECT_EQ(office->UserVisible, false);

  // MakeTemplate returns enabled templates, so the lambda clears the flag before the template is
  // stored.
  AddTemplate([] {
    domain::TeamConfig off = MakeTemplate("off", "001", {{.Type = "001"}});
    off.Enabled = false;
    return off;
  }());
  // Three ways to miss: a disabled template, an unknown ID, and an ID differing from "dev" in
  // letter case alone.
  for (const char* id : {"off", "nope", "DEV"}) {
    auto missing = manager().Resolve(ctx_, id);
    ASSERT_FALSE(missing) << id;
    EXPECT_TRUE(base::Is(missing.error(), store::ErrNotFound)) << id;
    EXPECT_EQ(missing.error().Text(), "not found");
  }

  auto unstored = Manager(nullptr).Resolve(ctx_, "dev");
  ASSERT_FALSE(unstored);
  EXPECT_EQ(unstored.error().Text(), "missing store");
}

TEST_F(ManagerTest, ConversationTeamFromConfig) {
  // Makes "004" a position that exists but is disabled, so its case differs from that of "999",
  // which is missing.
  SetPositionEnabled("004", false);
  // A non-empty want_error marks a case that must fail, and its other expectations are then not
  // read. In the first case four entries become two: the blank one is dropped, and the second
  // "003" loses to the first, which leaves InitialCount 2 rather than 9.
  const struct {
    const char* name;
    domain::TeamConfig config;
    std::string want_error;
    std::string want_leader;
    Entries want_entries;
  } cases[] = {
      {"the first entry of a type wins, types trimmed",
       MakeTemplate("t", "001", {{.Type = " 001 ", .MaxCount = 1}, {.Type = "003", .InitialCount = 2},
                                 {.Type = " ", .InitialCount = 5}, {.Type = "003", .InitialCount = 9}}),
       "", "001", {{.Type = "001", .MaxCount = 1}, {.Type = "003", .InitialCount = 2}}},
      {"a blank leader takes the first entry's type",
       MakeTemplate("t", "  ", {{.Type = "002", .AutoJoin = true}, {.Type = "001"}}),
       "", "002", {{.Type = "002", .AutoJoin = true}, {.Type = "001"}}},
      {"leader not among the entries", MakeTemplate("t", "006", {{.Type = "001"}}),
       "team leader Agent type is not recruitable: 006", "", {}},
      {"disabled position", MakeTemplate("t", "001", {{.Type = "001"}, {.Type = "004"}}),
       "unknown Agent type in team t: 004", "", {}},
      {"missing position", MakeTemplate("t", "001", {{.Type = "001"}, {.Type = "999"}}),
       "unknown Agent type in team t: 999", "", {}},
      {"no entries", MakeTemplate("t", "001", {{.Type = "  "}}), "team has no enabled Agent: t", "", {}},
      {"blank ID", MakeTemplate(" ", "001", {{.Type = "001"}}), "team template id is required", "", {}},
  };
  for (const auto& c : cases) {
    auto team = manager().ConversationTeamFromConfig(ctx_, c.config);
    if (!c.want_error.empty()) {
      ASSERT_FALSE(team) << c.name;
      EXPECT_EQ(team.error().Text(), c.want_error) << c.name;
      continue;
    }
    ASSERT_TRUE(team) << c.name << ": " << team.error().Text();
    EXPECT_EQ(team->TeamTemplateID, c.config.ID) << c.name;
    EXPECT_EQ(team->Name, c.config.Name) << c.name;
    EXPECT_EQ(team->Description, c.config.Description) << c.name;
    EXPECT_EQ(team->CollaborationProtocol, c.config.CollaborationProtocol) << c.name;
    EXPECT_EQ(team->LeaderAgentType, c.want_leader) << c.name;
    // Compares whole entries, so the limits and the auto-join flag must survive the conversion as
    // well as the type.
    EXPECT_EQ(team->AgentTypes, c.want_entries) << c.name;
  }
}

// Runs the three stages in sequence, each fed with the result of the one before.
TEST_F(ManagerTest, InitialParticipantsOfTheDevelopmentTemplate) {
  auto dev = manager().Resolve(ctx_, "dev");
  ASSERT_TRUE(dev);
  auto team = manager().ConversationTeamFromConfig(ctx_, *dev);
  ASSERT_TRUE(team) << team.error().Text();
  auto roster = manager().InitialParticipants(ctx_, now_, *team);
  ASSERT_TRUE(roster) << roster.error().Text();
  // Two "003" in a row come from a single entry, as the conversion drops repeated types.
  EXPECT_EQ(TypesOf(*roster), (std::vector<std::string>{"001", "002", "003", "003", "004", "006"}));
  EXPECT_EQ(LeadersOf(*roster), (std::vector<bool>{true, false, false, false, false, false}));
  EXPECT_EQ(roster->front().Title, "负责人");
}

// In the first case the leader "001" is placed first, and its own entry adds max(0, 1) - 1 = 0
// more. "002" adds one, and "003" adds none despite its count of 4, because it does not auto-join.
// In the second the padded leader type is trimmed before it is matched, giving 1 + (3 - 1) = 3
// participants.
TEST_F(ManagerTest, InitialParticipantsCounts) {
  const struct {
    const char* name;
    domain::ConversationTeam team;
    std::vector<std::string> want_types;
    std::vector<bool> want_leaders;
  } cases[] = {
      {"initial count 0 adds one, no auto-join adds none",
       {.LeaderAgentType = "001",
        .AgentTypes = {{.Type = "001", .AutoJoin = true}, {.Type = "002", .AutoJoin = true},
                       {.Type = "003", .InitialCount = 4}}},
       {"001", "002"}, {true, false}},
      {"a leader entry of three gives two more of the position",
       {.LeaderAgentType = " 002 ", .AgentTypes = {{.Type = "002", .InitialCount = 3, .AutoJoin = true}}},
       {"002", "002", "002"}, {true, false, false}},
  };
  for (const auto& c : cases) {
    auto roster = manager().InitialParticipants(ctx_, now_, c.team);
    ASSERT_TRUE(roster) << c.name << ": " << roster.error().Text();
    EXPECT_EQ(TypesOf(*roster), c.want_types) << c.name;
    EXPECT_EQ(LeadersOf(*roster), c.want_leaders) << c.name;
  }
}

TEST_F(ManagerTest, InitialParticipantsFailures) {
  // Without a leader type or an auto-joining entry the type list is empty, and the call fails
  // before a position is looked up.
  auto empty = manager().InitialParticipants(ctx_, now_, {.TeamTemplateID = "t", .AgentTypes = {{.Type = "002"}}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Text(), "team has no leader Agent: t");

  SetPositionEnabled("002", false);
  // The leader "001" can be staffed, but the later "002" cannot; the lookup's error comes back
  // with its identity kept.
  auto disabled = manager().InitialParticipants(ctx_, now_, {.LeaderAgentType = "001",
                                                             .AgentTypes = {{.Type = "002", .AutoJoin = true}}});
  ASSERT_FALSE(disabled);
  EXPECT_TRUE(base::Is(disabled.error(), store::ErrNotFound));

  // The leader type makes the list non-empty, so the call gets as far as the position lookup,
  // where the absent settings show.
  auto unstored = Manager(nullptr).InitialParticipants(ctx_, now_, {.LeaderAgentType = "001"});
  ASSERT_FALSE(unstored);
  EXPECT_EQ(unstored.error().Text(), "missing store");
}

}  // namespace
}  // namespace velmar::teammanager
