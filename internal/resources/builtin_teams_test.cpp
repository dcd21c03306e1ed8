/*
 * Covers team templates from single staff items up to the teams the program ships. A table drives
 * ParseTeamAgentConfigs directly, in-memory trees built by Teams exercise the file rules and
 * fallbacks of ScanEmbeddedTeamDir, and one test pins the bundled templates. Staff lists are
 * compared as whole vectors, so order, unset counts and flags all matter.
 */
#include "internal/resources/builtin_teams.h"

#include <gtest/gtest.h>

#include "internal/base/text.h"

namespace velmar::resources {
namespace {

using domain::TeamAgentConfig;
using Staff = std::vector<TeamAgentConfig>;

// Each row pairs raw items with the complete expected result. Fields left out of an expected entry
// keep their defaults, so a row such as {.Type = "a"} also demands that both counts are unset and
// autoJoin is false.
TEST(ParseTeamAgentConfigsTest, Table) {
  struct Case {
    const char* name;
    std::vector<std::string> items;
    Staff want;
  };
  const Case cases[] = {
      {"bare position ID", {"005"}, {{.Type = "005"}}},
      {"bare ID trimmed, empty items skipped", {"  ", " 003 ", ""}, {{.Type = "003"}}},
      {"full entry",
       {"type:001;maxCount:1;initialCount:1;autoJoin:true"},
       {{.Type = "001", .MaxCount = 1, .InitialCount = 1, .AutoJoin = true}}},
      {"no maxCount given",
       {"type:003;initialCount:2;autoJoin:true"},
       {{.Type = "003", .InitialCount = 2, .AutoJoin = true}}},
      {"zero, negative and non-numbers leave counts unset",
       {"type:a;maxCount:0;initialCount:-1", "type:b;maxCount:two;initialCount:1.5", "type:c;maxCount:"},
       {{.Type = "a"}, {.Type = "b"}, {.Type = "c"}}},
      {"autoJoin only for exactly true",
       {"type:a;autoJoin:True", "type:b;autoJoin:yes", "type:c;autoJoin: true "},
       {{.Type = "a"}, {.Type = "b"}, {.Type = "c", .AutoJoin = true}}},
      {"parts and keys are trimmed", {" type : 004 ; maxCount : 3 "}, {{.Type = "004", .MaxCount = 3}}},
      {"keys are case-sensitive, unknown keys and parts without colon ignored",
       {"Type:x;type:y;MaxCount:5;colour:red;junk"},
       {{.Type = "y"}}},
      {"a later repeat overwrites", {"type:a;maxCount:2;maxCount:4;type:b"}, {{.Type = "b", .MaxCount = 4}}},
      {"a later invalid count keeps the earlier one",
       {"type:a;maxCount:2;maxCount:0"},
       {{.Type = "a", .MaxCount = 2}}},
      {"value keeps text after a second colon", {"type:a:b"}, {{.Type = "a:b"}}},
      {"entry without type dropped",
       {"maxCount:1;autoJoin:true", "type:;initialCount:2", "x"},
       {{.Type = "x"}}},
      {"second entry of one type dropped",
       {"type:002;initialCount:1", "002", "type:002;initialCount:3"},
       {{.Type = "002", .InitialCount = 1}}},
  };
  // The row name is attached to the failure message, since all rows share this one assertion.
  for (const Case& c : cases) EXPECT_EQ(ParseTeamAgentConfigs(c.items), c.want) << c.name;
}

TEST(BuiltInTeamConfigsTest, TheTwoTemplatesWithTheirStaff) {
  const std::vector<domain::TeamConfig> teams = BuiltInTeamConfigs();
  // Must stop the test on failure, because the two templates are then taken by index.
  ASSERT_EQ(teams.size(), 2u);

  const domain::TeamConfig& office = teams[0];
  EXPECT_EQ(office.ID, "company_office");
  EXPECT_EQ(office.Name, "董事长办公室");
  EXPECT_EQ(office.UserVisible, std::optional<bool>(false));
  EXPECT_EQ(office.LeaderAgentType, "005");
  // The office has a single position, which is therefore also its leader.
  EXPECT_EQ(office.AgentTypes, (Staff{{.Type = "005", .MaxCount = 1, .InitialCount = 1, .AutoJoin = true}}));

  const domain::TeamConfig& dev = teams[1];
  EXPECT_EQ(dev.ID, "dev");
  EXPECT_EQ(dev.Name, "内置团队");
  EXPECT_EQ(dev.UserVisible, std::optional<bool>(true));
  EXPECT_EQ(dev.LeaderAgentType, "001");
  // Positions 002, 003 and 004 name no MaxCount, so the comparison requires theirs to be unset and
  // not some default number.
  EXPECT_EQ(dev.AgentTypes, (Staff{
                                {.Type = "001", .MaxCount = 1, .InitialCount = 1, .AutoJoin = true},
                                {.Type = "002", .InitialCount = 1, .AutoJoin = true},
                                {.Type = "003", .InitialCount = 2, .AutoJoin = true},
                                {.Type = "004", .InitialCount = 1, .AutoJoin = true},
                                {.Type = "006", .MaxCount = 1, .InitialCount = 1, .AutoJoin = true},
                            }));

  for (const domain::TeamConfig& t : teams) {
    SCOPED_TRACE(t.ID);
    EXPECT_TRUE(t.BuiltIn);
    // The key has to equal the ID after any fallback, so it is compared with the ID and not with a
    // literal.
    EXPECT_EQ(t.BuiltInKey, t.ID);
    EXPECT_TRUE(t.Enabled);
    EXPECT_FALSE(t.Description.empty());
    EXPECT_FALSE(t.CollaborationProtocol.empty());
    // Equal to its own trimmed copy, so the protocol carries no blank lines from around the file's
    // body.
    EXPECT_EQ(t.CollaborationProtocol, std::string(base::TrimSpace(t.CollaborationProtocol)));
  }
}

// Places the files below bundled_teams/, the root the scan is given. Paths may contain folders, as
// "sub/g.md" does.
EmbeddedFS Teams(std::map<std::string, std::string> files) {
  std::map<std::string, std::string> rooted;
  for (auto& [path, content] : files) rooted["bundled_teams/" + path] = std::move(content);
  return EmbeddedFS::FromFiles(std::move(rooted));
}

// Seven files go in and three come out. The first has no header, b has no staff key, c has an
// entry without a type, and d spells the key agent_types, which is not accepted for the staff list
// even though the leader and visibility keys do have underscore forms.
TEST(ScanEmbeddedTeamDirTest, FileRules) {
  const EmbeddedFS fs = Teams({
      {"a_no_header.md", "agentTypes:\n  - 001\nbody"},
      {"b_no_staff.md", "---\nid: b\n---\nbody"},
      {"c_unusable_staff.md", "---\nid: c\nagentTypes:\n  - maxCount:1\n---\nbody"},
      {"d_wrong_key.md", "---\nid: d\nagent_types:\n  - 001\n---\nbody"},
      {"e_minimal.md", "---\nagentTypes: [\"003\", 004]\n---\n"},
      {"f_named.md",
       "---\nid: f\ndisplay_name: 显示名\ndescription: 说明\nleader_agent_type: \"004\"\nuser_visible: "
       "false\n"
       "agentTypes:\n  - type:003\n  - type:004;maxCount:2\n---\n  协议正文  \n"},
      {"sub/g.md", "---\nid: g\ntitle: 标题\nagentTypes: 005\n---\nx"},
  });
  auto teams = ScanEmbeddedTeamDir(fs, "bundled_teams");
  ASSERT_TRUE(teams);
  ASSERT_EQ(teams->size(), 3u);

  const domain::TeamConfig& minimal = (*teams)[0];
  // With neither id nor name in the header, both come from the file name.
  EXPECT_EQ(minimal.ID, "e_minimal");
  EXPECT_EQ(minimal.Name, "e_minimal");
  EXPECT_EQ(minimal.LeaderAgentType, "003");  // the first staff type leads
  EXPECT_EQ(minimal.UserVisible, std::optional<bool>(true));
  // An empty body is accepted for a team, whereas an agent file with an empty body is dropped.
  EXPECT_EQ(minimal.CollaborationProtocol, "");
  // Quoted "003" and bare 004 both arrive as text, so leading zeros survive.
  EXPECT_EQ(minimal.AgentTypes, (Staff{{.Type = "003"}, {.Type = "004"}}));

  const domain::TeamConfig& named = (*teams)[1];
  EXPECT_EQ(named.Name, "显示名");
  EXPECT_EQ(named.Description, "说明");
  // The header's leader is the second staff entry here, which shows that it wins over the
  // first-entry fallback.
  EXPECT_EQ(named.LeaderAgentType, "004");
  EXPECT_EQ(named.UserVisible, std::optional<bool>(false));
  EXPECT_EQ(named.CollaborationProtocol, "协议正文");

  // Found in a subfolder, and its single value "agentTypes: 005" is read as a list of one item.
  EXPECT_EQ((*teams)[2].ID, "g");
  EXPECT_EQ((*teams)[2].Name, "标题");
}

// A missing folder is not an error: the result holds a value, and that value is an empty list.
TEST(ScanEmbeddedTeamDirTest, MissingRootGivesAnEmptyListWithoutError) {
  auto teams = ScanEmbeddedTeamDir(EmbeddedFS::FromFiles({}), "bundled_teams");
  ASSERT_TRUE(teams);
  EXPECT_TRUE(teams->empty());
}

}  // namespace
}  // namespace velmar::resources
