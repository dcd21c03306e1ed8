/*
 * Pins the values that DefaultSettings() returns and the JSON form that Settings takes. The first
 * test reads one default object field by field. The second changes the process-wide HOME variable
 * around two calls and puts it back at the end. The last encodes the defaults, adds a model
 * provider, encodes again and parses that text back into an equal object.
 */
#include "internal/domain/settings.h"
#include "tests/support/json_keys.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace velmar::domain {
namespace {

TEST(DefaultSettingsTest, HoldsEveryDefault) {
  const Settings s = DefaultSettings();
  // Compared with a set optional, so an unset value fails here just as a set false does.
  EXPECT_EQ(s.Observability.Enabled, std::optional<bool>(true));
  EXPECT_FALSE(s.Observability.RemoteEnabled);
  EXPECT_EQ(s.Observability.DetailRetentionDays, 7);
  EXPECT_EQ(s.Observability.TraceRetentionDays, 30);
  EXPECT_EQ(s.Observability.MetricRetentionDays, 90);
  EXPECT_EQ(s.Observability.MaxStorageMiB, 1024);
  EXPECT_EQ(s.Model.Temperature, 0.7);
  EXPECT_EQ(s.Model.MaxOutputTokens, 16384);
  EXPECT_TRUE(s.Model.Providers.empty());
  EXPECT_EQ(s.Transcription.Model, "paraformer-realtime-v2");
  EXPECT_EQ(s.TextToSpeech.Model, "qwen3-tts-flash");
  EXPECT_EQ(s.TextToSpeech.Voice, "Cherry");
  EXPECT_EQ(s.TextToSpeech.Language, "Chinese");
  EXPECT_EQ(s.TextToSpeech.Instructions, "用冷静、干练、略带秘书感的语气朗读。");
  EXPECT_TRUE(s.TextToSpeech.Enabled);
  EXPECT_EQ(s.TextToSpeech.PlaybackMode, "queue");
  EXPECT_EQ(s.TextToSpeech.VoiceInputMode, "manual");
  EXPECT_EQ(s.TextToSpeech.VoiceSendMode, "queue");
  EXPECT_EQ(s.Company.DecorationTheme, "classic");
  EXPECT_EQ(s.Company.ChairmanOfficeStyle, "style-01");
  EXPECT_EQ(s.Company.ProjectOfficeStyle, "style-01");
  EXPECT_FALSE(s.Company.LongMemory.Enabled);
  // No provider is configured yet: the memory's phases take the company's default model.
  EXPECT_EQ(s.Company.LongMemory.ExtractModelName, "");
  EXPECT_EQ(s.Company.LongMemory.ConsolidationModelName, "");
  EXPECT_EQ(s.Company.Owner.Title, "董事长");
  EXPECT_EQ(s.Company.Owner.Appearance, "chairman-01");
  EXPECT_FALSE(s.Company.Owner.Locked);
  EXPECT_EQ(s.Company.Assistant.Title, "董事长助理");
  EXPECT_EQ(s.Company.Assistant.Appearance, "assistant-01");
  EXPECT_EQ(s.Company.Assistant.Personality, AssistantPersonality{});
  EXPECT_EQ(s.WebSearch.Provider, "tavily");
  EXPECT_EQ(s.WebSearch.MaxResults, 5);
  // ASSERT stops the test before the lookups below run on a map of the wrong size. With the size
  // fixed at two, finding both tavily and brave leaves room for no third provider.
  ASSERT_EQ(s.WebSearch.Providers.size(), 2u);
  EXPECT_EQ(s.WebSearch.Providers.at("tavily").SearchDepth, "basic");
  EXPECT_EQ(s.WebSearch.Providers.at("brave"), WebSearchProviderSettings{});
  EXPECT_TRUE(s.Agents.Items.empty()) << "built-ins are merged by the store, not here";
  EXPECT_TRUE(s.Teams.Items.empty());
  EXPECT_EQ(s.Teams.DefaultTeamTemplateID, "");
}

TEST(DefaultSettingsTest, TheChannelsWorkspaceIsTheHomeFolderOrTheWorkingFolder) {
  const char* saved = ::getenv("HOME");
  // Copied into a string because setenv and unsetenv may invalidate the pointer that getenv
  // returned.
  const std::string saved_home = saved ? saved : "";
  ::setenv("HOME", "/home/chairman", 1);
  EXPECT_EQ(DefaultSettings().Channels.DefaultWorkspacePath, "/home/chairman");
  ::unsetenv("HOME");
  // The variable is read on each call: the same function gave /home/chairman above and falls back
  // to "." now.
  EXPECT_EQ(DefaultSettings().Channels.DefaultWorkspacePath, ".");
  // When HOME was absent at the start, the unsetenv above has already restored that state.
  if (saved) ::setenv("HOME", saved_home.c_str(), 1);
}

TEST(SettingsJsonTest, KeysInOrderAndKeysOnlyWhenSet) {
  Settings s = DefaultSettings();
  base::Json j = base::ToJson(s);
  // Vector equality also checks order, so adding, removing or moving a top-level section means
  // changing this list.
  EXPECT_EQ(testsupport::JsonKeys(j), (std::vector<std::string>{"observability", "model", "transcription", "textToSpeech",
                                               "audioRouting", "company", "proxy", "webSearch", "mcp",
                                               "plugins", "channels", "agents", "teams"}));
  EXPECT_FALSE(j["model"].contains("apiKey"));
  EXPECT_EQ(base::EncodeJson(j["proxy"]), R"({"http":"","https":"","noProxy":[]})");
  EXPECT_TRUE(j["company"]["assistant"].contains("personality")) << "JSON always carries the record";

  s.Model.Providers.push_back({.Name = "deepseek", .APIKey = "sk-1", .APIKeyConfigured = true});
  // The earlier JSON value does not follow changes to the settings, so it is built again after the
  // provider is added.
  j = base::ToJson(s);
  // The whole text is compared: the unset baseUrl, models and enabled are still written, as "", []
  // and false.
  EXPECT_EQ(
      base::EncodeJson(j["model"]["providers"]),
      R"([{"name":"deepseek","baseUrl":"","apiKey":"sk-1","models":[],"apiKeyConfigured":true,"enabled":false}])");

  auto back = base::FromJsonText<Settings>(base::EncodeJson(j));
  // The result must hold a value before it is dereferenced below; on failure the parse error is
  // printed.
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, s);
}

}  // namespace
}  // namespace velmar::domain
