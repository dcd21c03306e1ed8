/*
 * Checks the appearance queries at two levels. Most tests go through the free functions and so
 * depend on the embedded manifest, whose exact lists the first test pins down; a change to that
 * manifest means changing the expected values here too. The last two tests build their own
 * Appearances, because the program's instance is made once and cannot be given other content.
 */
#include "internal/resources/appearance.h"

#include <gtest/gtest.h>

namespace velmar::resources {
namespace {

using List = std::vector<std::string>;

TEST(ProgramAppearancesTest, ManifestContent) {
  const AppearanceManifest& m = ProgramAppearances().Manifest();
  EXPECT_FALSE(m.Source.empty());
  // ASSERT, not EXPECT: the at() calls below throw when a role is missing, so the test stops here
  // if the count is off.
  ASSERT_EQ(m.Roles.size(), 3u);
  EXPECT_EQ(m.Roles.at("chairman").at("female"), (List{"chairman-02", "chairman-04"}));
  EXPECT_EQ(m.Roles.at("chairman").at("male"), (List{"chairman-01", "chairman-03"}));
  EXPECT_EQ(m.Roles.at("employee").at("female"), (List{"style-02", "style-03", "style-07"}));
  EXPECT_EQ(m.Roles.at("employee").at("male"),
            (List{"style-01", "style-04", "style-05", "style-06", "style-08"}));
  EXPECT_EQ(m.Roles.at("executive_assistant").at("female"),
            (List{"assistant-01", "assistant-02", "assistant-03", "assistant-04"}));
  // The assistant has no "male" key at all, which is why the options table expects an empty list
  // for that pair.
  EXPECT_FALSE(m.Roles.at("executive_assistant").contains("male"));
}

// The manifest splits the chairman's IDs into 02, 04 and 01, 03; the merged list has to interleave
// them in order.
TEST(ProgramAppearancesTest, DerivedListsAreSorted) {
  EXPECT_EQ(ChairmanAppearances(), (List{"chairman-01", "chairman-02", "chairman-03", "chairman-04"}));
  EXPECT_EQ(ExecutiveAssistantAppearances(),
            (List{"assistant-01", "assistant-02", "assistant-03", "assistant-04"}));
}

TEST(ValidAppearanceTest, AnUnknownAppearanceBecomesTheRolesDefault) {
  EXPECT_EQ(ValidChairmanAppearance(" chairman-02 "), "chairman-02");
  // A listed ID, but of another role: each normaliser accepts its own role's IDs only.
  EXPECT_EQ(ValidChairmanAppearance("assistant-02"), "chairman-01");
  EXPECT_EQ(ValidChairmanAppearance(""), "chairman-01");
  EXPECT_EQ(ValidAssistantAppearance("assistant-04\t"), "assistant-04");
  EXPECT_EQ(ValidAssistantAppearance("assistant-09"), "assistant-01");
  EXPECT_EQ(ValidAssistantAppearance("Assistant-02"), "assistant-01") << "letter case counts";
}

// Covers IDs from all three roles, since the search is not limited to employees, then outer
// blanks, an unlisted number, an empty ID and a differing letter case.
TEST(EmployeeGenderFromAppearanceTest, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"style-07", "female"},
      {"style-01", "male"},
      {"assistant-01", "female"},
      {"chairman-03", "male"},
      {" chairman-04 ", "female"},
      {"style-09", ""},
      {"", ""},
      {"Style-07", ""},
  };
  // The result is a std::string, so the comparison with the const char* is by content, not by
  // pointer.
  for (const auto& [id, want] : cases) EXPECT_EQ(EmployeeGenderFromAppearance(id), want) << id;
}

TEST(EmployeeAppearanceOptionsForGenderTest, Table) {
  const List assistants = {"assistant-01", "assistant-02", "assistant-03", "assistant-04"};
  const List male_staff = {"style-01", "style-04", "style-05", "style-06", "style-08"};
  struct Case {
    const char* role;
    const char* agent_type;
    const char* gender;
    List want;
  };
  // The rows cover a match through the role, a match through the agent type, both at once, and the
  // fall back to employee. The gender is trimmed before its comparison, so " female " finds a list
  // while "Male" does not.
  const Case cases[] = {
      {"employee", "executive_assistant", "female", assistants},
      {"executive_assistant", "", "female", assistants},
      {"executive_assistant", "", "male", {}},
      {"team_leader", "001", "male", male_staff},
      {"employee", "004", " female ", {"style-02", "style-03", "style-07"}},
      {"chairman", "", "male", {"chairman-01", "chairman-03"}},
      {"employee", "chairman", "female", {"chairman-02", "chairman-04"}},
      {"chairman", "executive_assistant", "female", assistants},  // the assistant is tested first
      {"Executive_Assistant", "", "male", male_staff},            // exact comparison
      {"employee", "004", "Male", {}},
      {"employee", "004", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EmployeeAppearanceOptionsForGender(c.role, c.agent_type, c.gender), c.want)
        << c.role << " / " << c.agent_type << " / " << c.gender;
  }
}

TEST(AppearancesTest, AnUnreadableManifestAnswersEmpty) {
  auto bad = ParseAppearanceManifest("{not json");
  EXPECT_FALSE(bad);
  // The same empty manifest that ProgramAppearances falls back on, so these answers are what
  // callers see after a failed load.
  const Appearances none{AppearanceManifest{}};
  EXPECT_TRUE(none.Chairman().empty());
  EXPECT_TRUE(none.ExecutiveAssistant().empty());
  EXPECT_EQ(none.GenderFromAppearance("style-01"), "");
  EXPECT_TRUE(none.OptionsForGender("employee", "", "male").empty());
}

TEST(AppearancesTest, DerivedListsTrimDropBlanksAndRepeats) {
  auto manifest = ParseAppearanceManifest(
      R"({"source":"x","roles":{"chairman":{"male":[" c-2 ","c-1",""],"female":["c-1","  "]}}})");
  ASSERT_TRUE(manifest) << manifest.error().Text();
  const Appearances a{*manifest};
  // " c-2 " is trimmed, the second "c-1" merges with the first, and the empty and blank entries
  // vanish, which leaves two IDs in sorted order.
  EXPECT_EQ(a.Chairman(), (List{"c-1", "c-2"}));
  EXPECT_TRUE(a.ExecutiveAssistant().empty());
  // The options query hands out the manifest's own entries, blanks and order included.
  EXPECT_EQ(a.OptionsForGender("chairman", "", "male"), (List{" c-2 ", "c-1", ""}));
}

}  // namespace
}  // namespace velmar::resources
