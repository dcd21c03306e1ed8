/*
 * Tests the normalising rules through a table: each row changes a default record, normalises it
 * and checks the outcome, and the runner then normalises the result again to show that it is
 * stable. Two further tests cover what the table does not: that an untouched default record gains
 * nothing but the built-ins, and how the merge functions treat visibility, using small built-in
 * lists of their own. Many rows depend on the real built-in positions and templates, so a change
 * to those can require a change here.
 */
#include "internal/store/settings_normalize.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/resources/builtin_agents.h"
#include "internal/resources/builtin_teams.h"

namespace velmar::store {
namespace {

using domain::AgentConfig;
using domain::Settings;
using domain::TeamConfig;

// Reduces the list to its IDs, keeping order and duplicates, so that one comparison checks both.
std::vector<std::string> AgentIDs(const std::vector<AgentConfig>& agents) {
  std::vector<std::string> ids;
  for (const auto& a : agents) ids.push_back(a.ID);
  return ids;
}

std::vector<std::string> TeamIDs(const std::vector<TeamConfig>& teams) {
  std::vector<std::string> ids;
  for (const auto& t : teams) ids.push_back(t.ID);
  return ids;
}

// The rules, one row each: a change to the default record and what normalising must make of it.
// Every row is also normalised twice, which must change nothing more.
struct Case {
  // Shown by SCOPED_TRACE when a check of the row fails, so it should tell the rows apart.
  const char* name;
  // Changes the default record in place before it is normalised.
  std::function<void(Settings&)> given;
  // Sees the record after one pass, before the second pass is compared with it.
  std::function<void(const Settings&)> want;
};

const std::vector<Case>& Cases() {
  // A local static, built at the first call and not during program start-up.
  static const std::vector<Case> cases = {
      {"absent observability.enabled becomes true", [](Settings& s) { s.Observability.Enabled.reset(); },
       [](const Settings& s) { EXPECT_EQ(s.Observability.Enabled, std::optional<bool>(true)); }},
      {"observability.enabled false stays false", [](Settings& s) { s.Observability.Enabled = false; },
       [](const Settings& s) { EXPECT_EQ(s.Observability.Enabled, std::optional<bool>(false)); }},
      {"zero retention and cap take their defaults",
       [](Settings& s) {
         // The four fields are zeroed together; since their defaults all differ, two defaults
         // swapped by mistake would show up.
         s.Observability.DetailRetentionDays = 0;
         s.Observability.TraceRetentionDays = 0;
         s.Observability.MetricRetentionDays = 0;
         s.Observability.MaxStorageMiB = 0;
       },
       [](const Settings& s) {
         EXPECT_EQ(s.Observability.DetailRetentionDays, 7);
         EXPECT_EQ(s.Observability.TraceRetentionDays, 30);
         EXPECT_EQ(s.Observability.MetricRetentionDays, 90);
         EXPECT_EQ(s.Observability.MaxStorageMiB, 1024);
       }},
      {"negative retention stays", [](Settings& s) { s.Observability.TraceRetentionDays = -3; },
       [](const Settings& s) { EXPECT_EQ(s.Observability.TraceRetentionDays, -3); }},
      {"temperature 0 becomes 0.7", [](Settings& s) { s.Model.Temperature = 0; },
       [](const Settings& s) { EXPECT_EQ(s.Model.Temperature, 0.7); }},
      {"negative temperature stays", [](Settings& s) { s.Model.Temperature = -0.5; },
       [](const Settings& s) { EXPECT_EQ(s.Model.Temperature, -0.5); }},
      {"maxOutputTokens 0 becomes 16384", [](Settings& s) { s.Model.MaxOutputTokens = 0; },
       [](const Settings& s) { EXPECT_EQ(s.Model.MaxOutputTokens, 16384); }},
      {"maxOutputTokens 4096 is replaced", [](Settings& s) { s.Model.MaxOutputTokens = 4096; },
       [](const Settings& s) { EXPECT_EQ(s.Model.MaxOutputTokens, 16384); }},
      {"maxOutputTokens 4095 stays", [](Settings& s) { s.Model.MaxOutputTokens = 4095; },
       [](const Settings& s) { EXPECT_EQ(s.Model.MaxOutputTokens, 4095); }},
      {"blank transcription model takes the default", [](Settings& s) { s.Transcription.Model = " \t"; },
       [](const Settings& s) { EXPECT_EQ(s.Transcription.Model, "paraformer-realtime-v2"); }},
      {"transcription flag follows a non-blank key",
       [](Settings& s) {
         // The flag is set to true against a blank key, to prove that it is worked out anew and
         // not just kept. Text to speech covers the opposite direction: a key is given and the row
         // sets no flag.
         s.Transcription.APIKey = "  ";
         s.Transcription.APIKeyConfigured = true;
         s.TextToSpeech.APIKey = "tts-key";
       },
       [](const Settings& s) {
         EXPECT_FALSE(s.Transcription.APIKeyConfigured);
         EXPECT_EQ(s.Transcription.APIKey, "  ") << "the key itself is not touched";
         EXPECT_TRUE(s.TextToSpeech.APIKeyConfigured);
       }},
      {"blank speech texts take their defaults",
       [](Settings& s) {
         // Empty text, a space and a line break must all count as blank.
         s.TextToSpeech.Model = "";
         s.TextToSpeech.Voice = " ";
         s.TextToSpeech.Language = "";
         s.TextToSpeech.Instructions = "\n";
       },
       [](const Settings& s) {
         EXPECT_EQ(s.TextToSpeech.Model, "qwen3-tts-flash");
         EXPECT_EQ(s.TextToSpeech.Voice, "Cherry");
         EXPECT_EQ(s.TextToSpeech.Language, "Chinese");
         EXPECT_EQ(s.TextToSpeech.Instructions, "用冷静、干练、略带秘书感的语气朗读。");
       }},
      {"only exactly interrupt interrupts",
       [](Settings& s) {
         s.TextToSpeech.PlaybackMode = "interrupt";
         // Differs from the accepted word in one capital letter, which is enough to make it queue.
         s.TextToSpeech.VoiceSendMode = "Interrupt";
         // This mode has no rule, so even an unknown word must survive, unlike in the two modes
         // above.
         s.TextToSpeech.VoiceInputMode = "sometimes";
       },
       [](const Settings& s) {
         EXPECT_EQ(s.TextToSpeech.PlaybackMode, "interrupt");
         EXPECT_EQ(s.TextToSpeech.VoiceSendMode, "queue");
         EXPECT_EQ(s.TextToSpeech.VoiceInputMode, "sometimes") << "left as it is";
       }},
      {"web-search provider trimmed and lowered", [](Settings& s) { s.WebSearch.Provider = " Brave "; },
       [](const Settings& s) { EXPECT_EQ(s.WebSearch.Provider, "brave"); }},
      {"unknown web-search provider becomes tavily", [](Settings& s) { s.WebSearch.Provider = "google"; },
       [](const Settings& s) { EXPECT_EQ(s.WebSearch.Provider, "tavily"); }},
      {"maxResults 0 becomes 5", [](Settings& s) { s.WebSearch.MaxResults = 0; },
       [](const Settings& s) { EXPECT_EQ(s.WebSearch.MaxResults, 5); }},
      {"maxResults 11 becomes 5", [](Settings& s) { s.WebSearch.MaxResults = 11; },
       [](const Settings& s) { EXPECT_EQ(s.WebSearch.MaxResults, 5); }},
      {"maxResults 10 stays", [](Settings& s) { s.WebSearch.MaxResults = 10; },
       [](const Settings& s) { EXPECT_EQ(s.WebSearch.MaxResults, 10); }},
      {"web-search providers are exactly tavily and brave",
       [](Settings& s) {
         // Replaces the whole map, so "brave" is missing from it. One pass has to drop "google",
         // clean up Tavily's key and depth, and add an empty "brave".
         s.WebSearch.Providers = {{"google", {.APIKey = "g"}},
                                  {"tavily", {.APIKey = " tv-key ", .SearchDepth = " ADVANCED "}}};
       },
       [](const Settings& s) {
         // The count is what proves that "google" is gone; the lookups below would succeed with it
         // still there.
         ASSERT_EQ(s.WebSearch.Providers.size(), 2u);
         const auto& tavily = s.WebSearch.Providers.at("tavily");
         EXPECT_EQ(tavily.APIKey, "tv-key");
         EXPECT_TRUE(tavily.APIKeyConfigured);
         EXPECT_EQ(tavily.SearchDepth, "advanced");
         EXPECT_EQ(s.WebSearch.Providers.at("brave"), domain::WebSearchProviderSettings{})
             << "a missing one starts empty";
       }},
      {"brave has no depth, tavily's unknown depth is basic",
       [](Settings& s) {
         // The new value has no key, so nothing backs its flag, and it carries a depth that only
         // Tavily may have.
         s.WebSearch.Providers["brave"] = {.APIKeyConfigured = true, .SearchDepth = "advanced"};
         s.WebSearch.Providers["tavily"].SearchDepth = "deep";
       },
       [](const Settings& s) {
         EXPECT_EQ(s.WebSearch.Providers.at("brave").SearchDepth, "");
         EXPECT_FALSE(s.WebSearch.Providers.at("brave").APIKeyConfigured) << "no key, no flag";
         EXPECT_EQ(s.WebSearch.Providers.at("tavily").SearchDepth, "basic");
       }},
      {"blank titles take their defaults",
       [](Settings& s) {
         // One title is a space and the other empty, so both forms of blank are covered.
         s.Company.Owner.Title = " ";
         s.Company.Assistant.Title = "";
       },
       [](const Settings& s) {
         EXPECT_EQ(s.Company.Owner.Title, "董事长");
         EXPECT_EQ(s.Company.Assistant.Title, "董事长助理");
       }},
      {"a chairman appearance stays, trimmed",
       [](Settings& s) { s.Company.Owner.Appearance = " chairman-03 "; },
       [](const Settings& s) { EXPECT_EQ(s.Company.Owner.Appearance, "chairman-03"); }},
      {"an employee appearance is no chairman's",
       [](Settings& s) { s.Company.Owner.Appearance = "style-01"; },
       [](const Settings& s) { EXPECT_EQ(s.Company.Owner.Appearance, "chairman-01"); }},
      {"an empty chairman appearance", [](Settings& s) { s.Company.Owner.Appearance = ""; },
       [](const Settings& s) { EXPECT_EQ(s.Company.Owner.Appearance, "chairman-01"); }},
      {"an assistant appearance stays", [](Settings& s) { s.Company.Assistant.Appearance = "assistant-02"; },
       [](const Settings& s) { EXPECT_EQ(s.Company.Assistant.Appearance, "assistant-02"); }},
      {"a chairman appearance is no assistant's",
       [](Settings& s) { s.Company.Assistant.Appearance = "chairman-01"; },
       [](const Settings& s) { EXPECT_EQ(s.Company.Assistant.Appearance, "assistant-01"); }},
      {"a blank assistant agent ID becomes empty, others stay",
       [](Settings& s) {
         // Sets a field that has a rule beside two that have none: the blank ID must be emptied
         // while the blanks around both names stay.
         s.Company.Assistant.AgentID = " \t ";
         s.Company.Owner.Name = "  王总 ";
         s.Company.Name = " 公司 ";
       },
       [](const Settings& s) {
         EXPECT_EQ(s.Company.Assistant.AgentID, "");
         EXPECT_EQ(s.Company.Owner.Name, "  王总 ") << "fields without a rule keep their blanks";
         EXPECT_EQ(s.Company.Name, " 公司 ");
       }},
      {"a blank channel workspace takes the home folder",
       [](Settings& s) { s.Channels.DefaultWorkspacePath = " "; },
       [](const Settings& s) { EXPECT_EQ(s.Channels.DefaultWorkspacePath, domain::DefaultWorkspacePath()); }},
      {"no positions: the built-ins", [](Settings& s) { s.Agents.Items.clear(); },
       [](const Settings& s) { EXPECT_EQ(s.Agents.Items, resources::BuiltInAgentConfigs()); }},
      {"a user position with a built-in's ID replaces it whole",
       [](Settings& s) {
         // The ID is taken from the real built-in list, so the row does not depend on a particular
         // name. It needs at least two built-in positions, since at(1) throws otherwise.
         const auto builtins = resources::BuiltInAgentConfigs();
         // The two "custom" entries share an ID on purpose: merging must not collapse duplicates
         // among the given positions.
         s.Agents.Items = {AgentConfig{.ID = "custom", .Enabled = true},
                           AgentConfig{.ID = builtins.at(1).ID, .Name = "我的设计师"},
                           AgentConfig{.ID = "custom", .Name = "again"}};
       },
       [](const Settings& s) {
         const auto builtins = resources::BuiltInAgentConfigs();
         // The expected order is the three given IDs, then the built-ins without index 1. With
         // built-ins A, B, C that is custom, B, custom, A, C.
         std::vector<std::string> want = {"custom", builtins.at(1).ID, "custom"};
         for (size_t i = 0; i < builtins.size(); ++i) {
           if (i != 1) want.push_back(builtins[i].ID);
         }
         EXPECT_EQ(AgentIDs(s.Agents.Items), want)
             << "given ones first, duplicates kept, then the other built-ins";
         EXPECT_EQ(s.Agents.Items[1].Name, "我的设计师");
         EXPECT_FALSE(s.Agents.Items[1].BuiltIn) << "replaced whole, nothing inherited";
       }},
      {"a user template with a built-in's ID and no visibility takes the built-in's",
       [](Settings& s) {
         // Both templates are enabled, so visibility alone decides. The first leaves it out and
         // has to take the built-in's; the second sets it to false itself.
         s.Teams.Items = {TeamConfig{.ID = "company_office", .Name = "mine", .Enabled = true},
                          TeamConfig{.ID = "dev", .Enabled = true, .UserVisible = false}};
       },
       [](const Settings& s) {
         // Two IDs and no more means that no built-in was appended. A new built-in template would
         // add an ID here, and this row would have to change with it.
         ASSERT_EQ(TeamIDs(s.Teams.Items), (std::vector<std::string>{"company_office", "dev"}));
         EXPECT_EQ(s.Teams.Items[0].UserVisible, std::optional<bool>(false));
         EXPECT_EQ(s.Teams.Items[0].Name, "mine");
         EXPECT_EQ(s.Teams.Items[1].UserVisible, std::optional<bool>(false)) << "a given visibility is kept";
         // "company_office" has taken false from its built-in and "dev" was given false, so the
         // search finds nothing usable.
         EXPECT_EQ(s.Teams.DefaultTeamTemplateID, "") << "no enabled, visible template is left";
       }},
      {"no templates: the built-ins, and the first enabled visible one is the default",
       [](Settings& s) { s.Teams.Items.clear(); },
       [](const Settings& s) {
         // Compares whole templates and not just IDs: with none given, the built-ins must come
         // through unchanged.
         EXPECT_EQ(s.Teams.Items, resources::BuiltInTeamConfigs());
         EXPECT_EQ(s.Teams.DefaultTeamTemplateID, "dev") << "company_office is hidden";
       }},
      {"a default naming a disabled template is replaced",
       [](Settings& s) {
         // "off" has the wanted ID but is disabled, so the ID alone must not keep it. "mine" gives
         // no visibility, which counts as visible, and it stands before the appended built-ins.
         s.Teams.Items = {TeamConfig{.ID = "off", .Enabled = false},
                          TeamConfig{.ID = "mine", .Enabled = true}};
         s.Teams.DefaultTeamTemplateID = "off";
       },
       [](const Settings& s) { EXPECT_EQ(s.Teams.DefaultTeamTemplateID, "mine"); }},
      {"a default naming an enabled visible template stays",
       [](Settings& s) {
         // "dev" is not among the given templates and is found only because the built-ins are
         // merged before the default is checked. A check of the given list alone would pick
         // "mine".
         s.Teams.Items = {TeamConfig{.ID = "mine", .Enabled = true}};
         s.Teams.DefaultTeamTemplateID = "dev";
       },
       [](const Settings& s) { EXPECT_EQ(s.Teams.DefaultTeamTemplateID, "dev"); }},
      {"a default is compared exactly",
       [](Settings& s) {
         s.Teams.Items = {TeamConfig{.ID = "mine", .Enabled = true}};
         // The leading blank is not trimmed away, unlike with the appearances, so this matches no
         // template and the first usable one takes over.
         s.Teams.DefaultTeamTemplateID = " dev";
       },
       [](const Settings& s) { EXPECT_EQ(s.Teams.DefaultTeamTemplateID, "mine"); }},
  };
  return cases;
}

TEST(NormalizeSettings, EachRule) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // A fresh record for each row, so no row sees the changes of another.
    Settings s = domain::DefaultSettings();
    c.given(s);
    const Settings once = normalizeSettings(s);
    c.want(once);
    // Comparing whole records also catches a rule whose outcome a different rule would change on
    // the next pass.
    EXPECT_EQ(normalizeSettings(once), once) << "normalising twice changes nothing more";
  }
}

TEST(NormalizeSettings, TheDefaultRecordGainsOnlyTheBuiltIns) {
  const Settings defaults = domain::DefaultSettings();
  // The expected record is the default with three fields replaced. Equality therefore also shows
  // that the other defaults already satisfy the rules; a new default that breaks one fails here.
  Settings want = defaults;
  want.Agents.Items = resources::BuiltInAgentConfigs();
  want.Teams.Items = resources::BuiltInTeamConfigs();
  want.Teams.DefaultTeamTemplateID = "dev";
  EXPECT_EQ(normalizeSettings(defaults), want);
  // Without this, an empty built-in list would let the comparison above pass without showing any
  // merge.
  EXPECT_FALSE(want.Agents.Items.empty());
}

TEST(MergeBuiltIns, PositionsDoNotInheritVisibilityTemplatesDo) {
  // The lists are passed in explicitly, so this test does not depend on the program's own
  // built-ins.
  const std::vector<AgentConfig> builtin_agents = {AgentConfig{.ID = "a", .UserVisible = false},
                                                   AgentConfig{.ID = "b"}};
  // The given "a" has no visibility while its built-in says false. A position replaces its
  // built-in whole, so the field must stay absent; "b" is appended because nobody gave it.
  const auto agents = mergeBuiltInAgents({AgentConfig{.ID = "a"}}, builtin_agents);
  ASSERT_EQ(AgentIDs(agents), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(agents[0].UserVisible.has_value());
  // With nothing given, the built-in list comes back as it is, including the false visibility of
  // "a".
  EXPECT_EQ(mergeBuiltInAgents({}, builtin_agents), builtin_agents);

  const std::vector<TeamConfig> builtin_teams = {TeamConfig{.ID = "t", .UserVisible = false}};
  // "x" matches no built-in and stays without a visibility, while "t" takes false from its
  // built-in. Nothing is appended, because the only built-in ID is already given.
  const auto teams = mergeBuiltInTeams({TeamConfig{.ID = "x"}, TeamConfig{.ID = "t"}}, builtin_teams);
  ASSERT_EQ(TeamIDs(teams), (std::vector<std::string>{"x", "t"}));
  EXPECT_EQ(teams[1].UserVisible, std::optional<bool>(false));
  EXPECT_FALSE(teams[0].UserVisible.has_value());
}

}  // namespace
}  // namespace velmar::store
