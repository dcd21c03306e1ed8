/*
 * Checks the file format in both directions: a fully filled record is encoded and read back, and
 * short literal texts are decoded for their values or their exact error messages. The keys of the
 * filled record share the marker SECRET, so one search of the encoded text finds a leak of any of
 * them. The same record shows which credential entry names the keys get, and in what order.
 */
#include "internal/store/settings_file.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/base/json.h"
#include "internal/store/settings_normalize.h"

namespace velmar::store {
namespace {

using domain::Settings;

// A record with every kind of key and of free-form value set.
Settings Full() {
  // Normalising first puts both web-search providers and the built-ins in place. What is assigned
  // afterwards is not normalised again, so it reaches the encoder exactly as written.
  Settings s = normalizeSettings(domain::DefaultSettings());
  s.Model.APIKey = "sk-single-SECRET";
  // The second provider claims a configured key but has none, which the encoder must turn into
  // false. The model name "012" looks like a number and has to come back as text.
  s.Model.Providers = {
      {.Name = "deepseek",
       .BaseURL = "https://api.deepseek.com",
       .APIKey = "sk-deep-SECRET",
       .Models = {"deepseek-chat", "012"},
       .ModelTypes = {{"deepseek-chat", "text"}},
       .Enabled = true},
      {.Name = "openai-codex", .AuthType = "chatgpt_oauth", .APIKeyConfigured = true, .Enabled = true},
  };
  s.Transcription.APIKey = "asr-SECRET";
  s.TextToSpeech.APIKey = "tts-SECRET";
  s.WebSearch.Providers["brave"].APIKey = "brave-SECRET";
  // YAML 1.1 reads a bare NO or yes as a boolean, so these names test that text survives the round
  // trip as text.
  s.Company.Name = "NO";
  s.Company.Owner.Name = "yes";
  // Free-form values of mixed types: the integer, the fraction and the text "on" must each keep
  // their type.
  s.Company.Assistant.Raw = {{"age", 28}, {"tags", base::AnyJson::array({"on", 1.5})}};
  // Written bare as a list item, "server: x" would read as a mapping, and "0123" as a number.
  s.MCP.Servers = {{.Name = "files",
                    .Type = "stdio",
                    .Command = "npx",
                    .Args = {"-y", "server: x"},
                    .Env = {{.Name = "TOKEN_ENV", .Value = "0123"}},
                    .Enabled = true,
                    .RestrictEnv = true}};
  s.Channels.Connections = {{.ID = "weixin",
                             .Status = "connected",
                             .Session = {{"bot_token_configured", true}, {"get_updates_buf", ""}}}};
  s.Proxy.NoProxy = {"localhost", "*.internal"};
  return s;
}

TEST(SettingsFile, NeverHoldsAKeyAndFlagsWhatIsStored) {
  const Settings s = Full();
  const std::string text = encodeSettingsFile(s);
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  // The colon matters: without it the search would also hit the apiKeyConfigured flags, which
  // belong in the file.
  EXPECT_EQ(text.find("apiKey:"), std::string::npos) << text;
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(text.rfind("# ", 0), 0u) << "a header says where the keys are";

  auto back = decodeSettingsFile(text);
  ASSERT_TRUE(back) << back.error().Text() << "\n" << text;
  EXPECT_TRUE(back->Model.Providers[0].APIKeyConfigured);
  EXPECT_FALSE(back->Model.Providers[1].APIKeyConfigured) << "the flag says whether a key is there";
  EXPECT_TRUE(back->Transcription.APIKeyConfigured);
  EXPECT_TRUE(back->TextToSpeech.APIKeyConfigured);
  EXPECT_TRUE(back->WebSearch.Providers.at("brave").APIKeyConfigured);
  EXPECT_FALSE(back->WebSearch.Providers.at("tavily").APIKeyConfigured);
  EXPECT_FALSE(back->MCP.Servers[0].RestrictEnv) << "an in-memory flag is never written";

  // Apart from the keys, the flags and the in-memory flag, the record comes back whole.
  Settings want = s;
  // The expected record is the original plus just the changes encoding makes. Tavily needs no
  // line: its key is empty and normalising has already set its flag to false.
  for (auto& [user, key] : settingsSecrets(want)) key->clear();
  want.Model.Providers[0].APIKeyConfigured = true;
  want.Model.Providers[1].APIKeyConfigured = false;
  want.Transcription.APIKeyConfigured = true;
  want.TextToSpeech.APIKeyConfigured = true;
  want.WebSearch.Providers["brave"].APIKeyConfigured = true;
  want.MCP.Servers[0].RestrictEnv = false;
  // Comparing whole records also catches a field nobody listed above, as long as its value differs
  // from the default.
  EXPECT_EQ(*back, want) << text;
}

TEST(SettingsFile, TheAssistantPersonalityOnlyWhenSomethingIsInIt) {
  Settings s = normalizeSettings(domain::DefaultSettings());
  EXPECT_EQ(encodeSettingsFile(s).find("personality"), std::string::npos);
  s.Company.Assistant.Personality.Traits = {"稳重"};
  const std::string text = encodeSettingsFile(s);
  EXPECT_NE(text.find("personality:"), std::string::npos) << text;
  auto back = decodeSettingsFile(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Company.Assistant.Personality.Traits, std::vector<std::string>{"稳重"});
}

TEST(SettingsFile, AppliesTheFileOverTheDefaults) {
  // Mixes block and flow mappings on purpose; futureSection matches no field and must not make
  // decoding fail.
  auto s = decodeSettingsFile(
      "model:\n  maxOutputTokens: 4096\n  apiKey: sk-clear-text\ncompany:\n  name: NO\n  owner: {title: "
      "总裁}\n"
      "futureSection: {x: 1}\n");
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ(s->Model.MaxOutputTokens, 4096) << "normalising is the caller's step";
  EXPECT_EQ(s->Model.APIKey, "sk-clear-text") << "an older file's clear-text key is read";
  EXPECT_EQ(s->Model.Temperature, 0.7);
  EXPECT_EQ(s->Company.Name, "NO") << "text stays text";
  EXPECT_EQ(s->Company.Owner.Title, "总裁");
  EXPECT_EQ(s->Company.Owner.Appearance, "chairman-01") << "missing keys keep their defaults";
  EXPECT_EQ(s->WebSearch.Providers.at("tavily").SearchDepth, "basic");
}

TEST(SettingsFile, WrongTypesAndRepeatedKeysAreErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Each message gives the line of the offending value and its dotted path; the repeated key gives
  // two lines, 3 for the second "proxy" and 1 for the first. The word yes is refused as a boolean
  // here.
  const Case cases[] = {
      {"model:\n  maxOutputTokens: many\n", "yaml: line 2: model.maxOutputTokens must be an integer"},
      {"observability:\n  enabled: yes\n", "yaml: line 2: observability.enabled must be true or false"},
      {"model:\n  temperature: warm\n", "yaml: line 2: model.temperature must be a number"},
      {"model:\n  providers: {deepseek: {}}\n", "yaml: line 2: model.providers must be a list"},
      {"proxy:\n  http: a\nproxy:\n  http: b\n",
       "yaml: line 3: mapping key \"proxy\" already defined at line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = decodeSettingsFile(c.text);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Text(), c.error);
  }
}

TEST(SettingsFile, NamesOneCredentialEntryPerKey) {
  Settings s = Full();
  std::vector<std::string> users;
  for (const auto& [user, key] : settingsSecrets(s)) users.push_back(user);
  // The order follows settingsSecrets: the model key, the model providers in list order, the two
  // speech keys, then web search, where the sorted map puts brave before tavily. The codex
  // provider is listed although its key is empty.
  EXPECT_EQ(users,
            (std::vector<std::string>{"model", "model-provider:deepseek", "model-provider:openai-codex",
                                      "speech-transcription", "speech-text-to-speech", "web-search:brave",
                                      "web-search:tavily"}));
  EXPECT_EQ(settingsSecretValues(s).at("model-provider:deepseek"), "sk-deep-SECRET");
}

}  // namespace
}  // namespace velmar::store
