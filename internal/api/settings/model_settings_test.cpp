// The model section's save, delete and payload rules, the Codex checks on a save, and the model
// choices built from the settings.
#include "internal/api/settings/model_settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/api/settings/model_options.h"
#include "internal/base/json.h"

namespace velmar::api::settings {
namespace {

using domain::ModelSettings;
using domain::ProviderSettings;

// Every save in these tests passes this as codex_base_url. It differs from the addresses the cases
// post, so finding it on "openai-codex" shows the posted address was overridden.
constexpr std::string_view kBackend = "http://codex.test/backend-api";

// Two stored providers: "a" (current, key "sk-a") and "b" (key "sk-b").
ModelSettings Stored() {
  ModelSettings m;
  // The top-level fields repeat provider "a", the state a finished save leaves behind. Keep the
  // two in step, because several cases check that these fields stay or move.
  m.ProviderName = "a";
  m.BaseURL = "http://a.test/v1";
  m.Model = "a1";
  m.DefaultModel = "a/a1";
  m.APIKey = "sk-a";
  // Only "a" sets Enabled and ModelTypes. Cases about the enabled flag and carried-over types rely
  // on that difference from "b".
  m.Providers = {{.Name = "a", .BaseURL = "http://a.test/v1", .APIKey = "sk-a", .Models = {"a1"},
                  .ModelTypes = {{"a1", "multimodal"}}, .APIKeyConfigured = true, .Enabled = true},
                 {.Name = "b", .BaseURL = "http://b.test/v1", .APIKey = "sk-b", .Models = {"b1"},
                  .APIKeyConfigured = true}};
  return m;
}

// The pointer refers into m.Providers, so it holds only while m is alive and its list unchanged.
// An unlisted name gives nullptr.
const ProviderSettings* Find(const ModelSettings& m, std::string_view name) {
  for (const ProviderSettings& p : m.Providers) {
    if (p.Name == name) return &p;
  }
  return nullptr;
}

// Names come in list order, so comparing the result checks a provider's place as well as its
// presence.
std::vector<std::string> Names(const ModelSettings& m) {
  std::vector<std::string> names;
  for (const ProviderSettings& p : m.Providers) names.push_back(p.Name);
  return names;
}

// Collects every enabled provider instead of stopping at the first, so a one-name result also
// proves that the others are off.
std::vector<std::string> Enabled(const ModelSettings& m) {
  std::vector<std::string> names;
  for (const ProviderSettings& p : m.Providers) {
    if (p.Enabled) names.push_back(p.Name);
  }
  return names;
}

// One row of the table: check receives the section that results from applying request to a fresh
// Stored().
struct SaveCase {
  std::string name;
  SaveModelSettingsRequest request;
  std::function<void(const ModelSettings&)> check;
};

TEST(ModelSaveTest, SaveRules) {
  const SaveCase cases[] = {
      {"a blank key keeps the stored key of the provider",
       {.ProviderName = "b", .BaseURL = "http://b.test", .Model = "b2"},
       [](const ModelSettings& m) {
         // The request gives neither a key nor a previous name, so the key comes from the stored
         // entry of the same name.
         EXPECT_EQ(Find(m, "b")->APIKey, "sk-b");
         EXPECT_TRUE(Find(m, "b")->APIKeyConfigured);
         EXPECT_EQ(Find(m, "b")->BaseURL, "http://b.test/v1") << "canonical form";
         // No model list was posted, but the chosen "b2" is appended to it. The list is therefore
         // not empty, and the stored "b1" is not borrowed.
         EXPECT_EQ(Find(m, "b")->Models, (std::vector<std::string>{"b2"})) << "the posted list, with the model";
         // Without a given default, the edited provider and its model form one, "b" and "b2"
         // giving "b/b2". That default then decides which provider is enabled and what the
         // top-level fields hold.
         EXPECT_EQ(m.DefaultModel, "b/b2");
         EXPECT_EQ(Enabled(m), (std::vector<std::string>{"b"}));
         EXPECT_EQ(m.ProviderName, "b");
         EXPECT_EQ(m.APIKey, "sk-b");
         EXPECT_EQ(m.Model, "b2");
       }},
      {"a rename carries the previous provider's key and drops it",
       {.ProviderName = " c ", .PreviousProviderName = "a", .BaseURL = "http://c.test/v1", .Model = "c1"},
       [](const ModelSettings& m) {
         // The posted " c " is trimmed, and the record replaces the entry matched by the previous
         // name instead of being appended.
         EXPECT_EQ(Names(m), (std::vector<std::string>{"c", "b"})) << "in a's place";
         EXPECT_EQ(Find(m, "c")->APIKey, "sk-a");
         // The types travel with the replaced entry: "a1" keeps its type although the posted model
         // is "c1".
         EXPECT_EQ(Find(m, "c")->ModelTypes, (std::map<std::string, std::string>{{"a1", "multimodal"}}));
         EXPECT_EQ(m.DefaultModel, "c/c1");
       }},
      {"a blank name edits custom",
       {.ProviderName = "  ", .BaseURL = "http://x.test/v1", .APIKey = " sk-x ", .Model = "x1"},
       [](const ModelSettings& m) {
         // No stored entry is called "custom", so the record goes to the end of the list.
         EXPECT_EQ(Names(m), (std::vector<std::string>{"a", "b", "custom"}));
         EXPECT_EQ(Find(m, "custom")->APIKey, "sk-x");
         EXPECT_EQ(m.DefaultModel, "custom/x1");
         EXPECT_EQ(Enabled(m), (std::vector<std::string>{"custom"}));
       }},
      {"a default naming an unlisted provider disables every provider",
       {.ProviderName = "b", .DefaultModel = " zz/m ", .Models = {"b1"}},
       [](const ModelSettings& m) {
         EXPECT_EQ(m.DefaultModel, "zz/m");
         // "zz" matches no listed provider, so even "a", enabled before the save, is switched off.
         EXPECT_TRUE(Enabled(m).empty());
         EXPECT_EQ(m.ProviderName, "a") << "the top-level fields stay";
         EXPECT_EQ(m.APIKey, "sk-a");
       }},
      {"a given default wins over the edited model",
       {.ProviderName = "b", .Model = "b3", .DefaultModel = "a/a9"},
       [](const ModelSettings& m) {
         EXPECT_EQ(m.DefaultModel, "a/a9");
         // The save edits "b", yet enabling follows the default model, so "a" stays the enabled
         // provider.
         EXPECT_EQ(Enabled(m), (std::vector<std::string>{"a"}));
         EXPECT_EQ(Find(m, "a")->Models, (std::vector<std::string>{"a1", "a9"})) << "the default's model is added";
         // The top-level model is only the part after the slash, "a9", not the full "a/a9".
         EXPECT_EQ(m.Model, "a9");
       }},
      {"an empty providers array keeps only the edited provider",
       {.ProviderName = "b", .Model = "b1", .Providers = std::vector<ProviderSettings>{}},
       [](const ModelSettings& m) {
         // A given but empty list replaces the stored one, which drops "a"; an absent list would
         // have kept it. The edited "b" is then added to the empty list.
         EXPECT_EQ(Names(m), (std::vector<std::string>{"b"}));
         EXPECT_EQ(Find(m, "b")->APIKey, "sk-b") << "the stored key is not lost with the list";
       }},
      {"a posted list is cleaned: blank and repeated names, types, keys, the account",
       {.ProviderName = "b",
        .BaseURL = "http://b.test/",
        .Model = "b1",
        .Providers = std::vector<ProviderSettings>{
            {.Name = " b ", .BaseURL = "http://b.test", .Models = {" b1 ", "", "b1", "b2"},
             .ModelTypes = {{"b1", "vision"}, {"b2", "multimodal"}, {"gone", "text"}}},
            {.Name = "b", .BaseURL = "http://dup.test"},
            {.Name = "  ", .BaseURL = "http://blank.test"},
            {.Name = "openai-codex", .BaseURL = "http://elsewhere.test/v1", .APIKey = "sk-leak", .Models = {"gpt-5.5"},
             .APIKeyConfigured = true}}},
       [](const ModelSettings& m) {
         // " b " is trimmed and kept, the second "b" is dropped as a repeat, and the blank name is
         // dropped.
         EXPECT_EQ(Names(m), (std::vector<std::string>{"b", "openai-codex"}));
         const ProviderSettings* b = Find(m, "b");
         EXPECT_EQ(b->BaseURL, "http://b.test/v1");
         EXPECT_EQ(b->APIKey, "sk-b");
         EXPECT_EQ(b->Models, (std::vector<std::string>{"b1"})) << "the edited model list replaces the posted one";
         // "vision" is not "multimodal", so "b1" becomes "text", and "gone" is in no model list,
         // so it is dropped. "b2" keeps its type because types are reduced against the posted
         // list, before the edited list of just "b1" takes its place.
         EXPECT_EQ(b->ModelTypes, (std::map<std::string, std::string>{{"b1", "text"}, {"b2", "multimodal"}}));
         const ProviderSettings* codex = Find(m, "openai-codex");
         EXPECT_EQ(codex->AuthType, "chatgpt_oauth");
         EXPECT_EQ(codex->BaseURL, kBackend);
         EXPECT_EQ(codex->APIKey, "");
         // The entry was posted with this flag true. It is false here because the key was dropped.
         EXPECT_FALSE(codex->APIKeyConfigured);
       }},
      {"the account provider is stored without a key on the backend address",
       {.ProviderName = "openai-codex", .BaseURL = "http://elsewhere.test", .APIKey = "sk-leak", .Model = "gpt-5.5"},
       [](const ModelSettings& m) {
         // Here the account provider is the edited one, not an entry of a posted list, and the
         // same account values are forced onto it.
         const ProviderSettings* codex = Find(m, "openai-codex");
         EXPECT_EQ(codex->AuthType, "chatgpt_oauth");
         EXPECT_EQ(codex->BaseURL, kBackend);
         EXPECT_EQ(codex->APIKey, "");
         // The default now names "openai-codex", so its empty key replaces the "sk-a" held at the
         // top level.
         EXPECT_EQ(m.APIKey, "");
         EXPECT_EQ(m.DefaultModel, "openai-codex/gpt-5.5");
       }},
      {"a model list keeps repeated ids and loses blank ones",
       {.ProviderName = "b", .Model = "b1", .Models = {"b1", " ", "b2", "b2"}},
       [](const ModelSettings& m) {
         // "b1" is already listed and is not appended again. Only the blank id goes; the second
         // "b2" stays.
         EXPECT_EQ(Find(m, "b")->Models, (std::vector<std::string>{"b1", "b2", "b2"}));
       }},
      {"without a model the provider keeps its flag and the default stays",
       {.ProviderName = "b", .APIKey = "sk-b2", .Temperature = 0.2, .MaxOutputTokens = 99},
       [](const ModelSettings& m) {
         // With neither a model nor a default in the request there is nothing to build a new
         // default from, so the stored one remains and "a" stays enabled.
         EXPECT_EQ(m.DefaultModel, "a/a1");
         EXPECT_EQ(Enabled(m), (std::vector<std::string>{"a"}));
         EXPECT_EQ(Find(m, "b")->APIKey, "sk-b2");
         EXPECT_EQ(Find(m, "b")->Models, (std::vector<std::string>{"b1"})) << "borrowed from the stored entry";
         // Temperature and the token limit belong to the whole section, so they change even though
         // "b" is not the current provider.
         EXPECT_DOUBLE_EQ(m.Temperature, 0.2);
         EXPECT_EQ(m.MaxOutputTokens, 99);
       }},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Stored() is built anew for each case, so no case sees the changes of another.
    c.check(applyModelSave(Stored(), c.request, kBackend));
  }
}

TEST(ModelSaveTest, ReasoningEffortIsOneOfThreeOrNothing) {
  // Pairs of posted and stored values. Trimming is applied but case is not folded, so " low " is
  // accepted while "HIGH" ends up empty, as does the unknown "max".
  for (const auto& [posted, stored] : std::vector<std::pair<std::string, std::string>>{
           {"HIGH", ""}, {" low ", "low"}, {"medium", "medium"}, {"max", ""}, {"", ""}}) {
    SCOPED_TRACE(posted);
    EXPECT_EQ(applyModelSave(Stored(), {.ProviderName = "a", .DefaultReasoningEffort = posted}, kBackend)
                  .DefaultReasoningEffort,
              stored);
  }
}

TEST(ModelSaveTest, MergeProviderDisablesOnlyWhatFollowsAProviderThatStaysEnabled) {
  std::vector<ProviderSettings> list = {{.Name = "x", .Enabled = true}, {.Name = "y", .Enabled = true},
                                        {.Name = "z", .Enabled = true}};
  // The record arrives disabled and takes over the enabled flag of the stored "y" only when the
  // walk reaches that entry. "x" has been passed by then, while "z" is still to come and gets
  // disabled.
  auto merged = mergeProvider(list, "", "y", {.Name = "y", .Models = {"m"}});
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_TRUE(merged[0].Enabled) << "passed before the record took y's flag";
  EXPECT_TRUE(merged[1].Enabled);
  EXPECT_FALSE(merged[2].Enabled);
}

TEST(ModelDeleteTest, RemovesAndPicksTheNextCurrentProvider) {
  auto removed = deleteModelProvider(Stored(), "a");
  ASSERT_TRUE(removed) << removed.error().Text();
  EXPECT_EQ(Names(*removed), (std::vector<std::string>{"b"}));
  EXPECT_EQ(Enabled(*removed), (std::vector<std::string>{"b"}));
  // "a" was the current provider, so the remaining "b" takes over: its key moves to the top level
  // and its model forms the default "b/b1".
  EXPECT_EQ(removed->ProviderName, "b");
  EXPECT_EQ(removed->APIKey, "sk-b");
  EXPECT_EQ(removed->DefaultModel, "b/b1");
  EXPECT_EQ(removed->Model, "b1");

  ModelSettings no_models = Stored();
  // Index 1 is "b", the provider that takes over once "a" is gone. Without models the default must
  // be empty, not "b/".
  no_models.Providers[1].Models.clear();
  auto cleared = deleteModelProvider(no_models, "a");
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->DefaultModel, "");
  EXPECT_EQ(cleared->Model, "");

  auto other = deleteModelProvider(Stored(), "b");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->DefaultModel, "a/a1") << "the current provider stays current";

  // Reuses the result of the first removal, which holds only "b", so the last remaining provider
  // is refused.
  auto only = deleteModelProvider(*removed, "b");
  ASSERT_FALSE(only);
  EXPECT_EQ(only.error().Text(), "at least one provider is required");
  EXPECT_EQ(only.error().Kind(), base::ErrorKind::kInvalidArgument);

  // The quote inside the name shows that the message escapes it. Two providers are stored, so the
  // refusal to remove the last one does not apply.
  auto missing = deleteModelProvider(Stored(), "z\"z");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "provider \"z\\\"z\" not found");
  EXPECT_EQ(missing.error().Kind(), base::ErrorKind::kNotFound);
}

TEST(ModelPayloadTest, NeverCarriesAKey) {
  const base::Json fresh = modelSettingsPayload({});
  // Comparing the whole encoded text pins the field names, their alphabetical order and the
  // default values, and would reveal an additional field.
  EXPECT_EQ(base::EncodeJson(fresh),
            "{\"apiKey\":\"\",\"apiKeyConfigured\":false,\"baseUrl\":\"\",\"defaultModel\":\"\","
            "\"defaultReasoningEffort\":\"\",\"maxOutputTokens\":16384,\"model\":\"\",\"providerName\":\"\","
            "\"providers\":[],\"temperature\":0.7}");

  const base::Json stored = modelSettingsPayload(Stored());
  EXPECT_EQ(stored["apiKey"], "");
  EXPECT_EQ(stored["apiKeyConfigured"], true);
  ASSERT_EQ(stored["providers"].size(), 2u);
  EXPECT_EQ(base::EncodeJson(stored["providers"][0]),
            "{\"apiKey\":\"\",\"apiKeyConfigured\":true,\"authType\":\"\",\"baseUrl\":\"http://a.test/v1\","
            "\"enabled\":true,\"modelTypes\":{\"a1\":\"multimodal\"},\"models\":[\"a1\"],\"name\":\"a\"}");
  // Both stored keys start with "sk-", so one search over the whole payload catches a key under
  // whatever field it might appear.
  EXPECT_EQ(base::EncodeJson(stored).find("sk-"), std::string::npos);

  // A section with top-level fields but no provider list: the payload makes one enabled entry from
  // them, with the model trimmed and its type set to "text".
  ModelSettings single;
  single.ProviderName = "solo";
  single.BaseURL = "http://solo.test/v1";
  single.Model = " m ";
  const base::Json made = modelSettingsPayload(single);
  ASSERT_EQ(made["providers"].size(), 1u);
  EXPECT_EQ(made["providers"][0]["name"], "solo");
  EXPECT_EQ(made["providers"][0]["models"], base::Json::array({"m"}));
  EXPECT_EQ(made["providers"][0]["modelTypes"], (base::Json{{"m", "text"}}));
  EXPECT_EQ(made["providers"][0]["enabled"], true);
  EXPECT_EQ(made["providers"][0]["apiKeyConfigured"], false);
}

TEST(ModelPayloadTest, SplitDefaultModel) {
  using Parts = std::pair<std::string, std::string>;
  EXPECT_EQ(splitDefaultModel(" p / m "), (Parts{"p", "m"}));
  // Only the first slash splits, so a model id may itself contain slashes.
  EXPECT_EQ(splitDefaultModel("p/m/x"), (Parts{"p", "m/x"}));
  // A blank model still leaves the provider name, whereas text without a slash yields two empty
  // parts.
  EXPECT_EQ(splitDefaultModel("p/"), (Parts{"p", ""}));
  EXPECT_EQ(splitDefaultModel("bare"), (Parts{"", ""}));
}

TEST(CodexGateTest, WhichSavesTouchTheAccountAndWhichIdsAreChecked) {
  // Both forms are needed: the edited provider and the default come from the normalized save, the
  // posted list only from the request.
  auto uses = [](const SaveModelSettingsRequest& req) { return requestUsesOpenAICodex(normalizeModelSave(req), req); };
  EXPECT_TRUE(uses({.ProviderName = "openai-codex", .Model = "gpt-5.5"}));
  EXPECT_FALSE(uses({.ProviderName = "openai-codex"})) << "no model chosen";
  // The edited provider is "b", so the default alone decides here, after its leading space is
  // trimmed.
  EXPECT_TRUE(uses({.ProviderName = "b", .DefaultModel = " openai-codex/gpt-5.4"}));
  EXPECT_TRUE(uses({.ProviderName = "b",
                    .Providers = std::vector<ProviderSettings>{{.Name = " openai-codex ", .Models = {"x"}, .Enabled = true}}}));
  EXPECT_FALSE(uses({.ProviderName = "b",
                     .Providers = std::vector<ProviderSettings>{{.Name = "openai-codex", .Models = {"x"}}}}))
      << "listed but not enabled";

  const std::set<std::string, std::less<>> allowed = {"gpt-5.5", "gpt-5.4"};
  auto check = [&](const SaveModelSettingsRequest& req) {
    return validateOpenAICodexModels(normalizeModelSave(req), req, allowed);
  };
  // The blank id is skipped, and the other two are in the allowed set.
  EXPECT_TRUE(check({.ProviderName = "openai-codex", .Model = "gpt-5.5", .Models = {"gpt-5.4", " "}}));
  auto outside = check({.ProviderName = "openai-codex", .Model = "gpt-5.5", .Models = {"x"}});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().Text(), "Codex 模型 x 不在当前账号的可用目录中");
  // The same kind of disabled entry does not count as using the account above, yet its ids are
  // validated: "gpt-5.4" passes and "y" is the first to fail.
  auto in_list = check({.ProviderName = "b",
                        .Providers = std::vector<ProviderSettings>{{.Name = "openai-codex", .Models = {"gpt-5.4", "y"}}}});
  ASSERT_FALSE(in_list) << "disabled entries are checked too";
  EXPECT_EQ(in_list.error().Text(), "Codex 模型 y 不在当前账号的可用目录中");
  // Neither the provider nor the default is "openai-codex", so "anything" is not looked up in the
  // allowed set.
  EXPECT_TRUE(check({.ProviderName = "b", .Model = "anything", .DefaultModel = "b/anything"}));
}

std::vector<std::string> Ids(const std::vector<modelcatalog::Option>& options) {
  std::vector<std::string> ids;
  for (const auto& o : options) ids.push_back(o.ID);
  return ids;
}

TEST(ModelOptionsTest, ProviderPrefixesAndMerging) {
  // The id already starts with "P/", so the prefix is not added twice. The next call's bare "M"
  // becomes the same "P/M" and adds no second option.
  auto options = appendModelOption("P", {}, "P/M");
  options = appendModelOption("P", std::move(options), "M");
  options = appendModelOption("P", std::move(options), "N");
  // For provider "Q" the text "P/M" is a plain model id, so it becomes "Q/P/M" and stays apart
  // from P's option. The blank id after it adds nothing.
  options = appendModelOption("Q", std::move(options), "P/M");
  options = appendModelOption("Q", std::move(options), " ");
  EXPECT_EQ(Ids(options), (std::vector<std::string>{"P/M", "P/N", "Q/P/M"}));
  EXPECT_EQ(options[0].ModelID, "M");
  EXPECT_EQ(options[0].ProviderName, "P");

  auto bare = appendModelOption("", {}, "solo");
  EXPECT_EQ(Ids(bare), (std::vector<std::string>{"solo"}));
  // The option without a provider is taken over by "P" and becomes "P/solo" before "P/M" is added.
  bare = appendModelOption("P", std::move(bare), "M");
  EXPECT_EQ(Ids(bare), (std::vector<std::string>{"P/solo", "P/M"})) << "the bare default joins the next provider";

  // With no provider given, the name is taken from the part before the slash and trimmed.
  auto named = appendModelOption("", {}, " x / y ");
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].ProviderName, "x");

  // For "openai-codex" even an arbitrary id reports reasoning effort support; the second check
  // shows that this does not hold for every provider and model.
  EXPECT_TRUE(appendModelOption("openai-codex", {}, "anything")[0].SupportsReasoningEffort);
  EXPECT_FALSE(appendModelOption("openai", {}, "gpt-4o")[0].SupportsReasoningEffort);
}

}  // namespace
}  // namespace velmar::api::settings
