/*
 * Pins down the version syntax, the comparison built on it, the version sent to the backend, and
 * the filtering of model-list answers. The small functions are checked with tables of cases;
 * ParseModelList gets whole JSON bodies, with results compared by ID order and by their serialized
 * form. No network or Manager is involved.
 */
#include "internal/openaicodex/model_list.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::openaicodex {
namespace {

// Space is trimmed before the "v" is removed, so " v0.150.2 " parses, while only one "v" is taken
// off and "vv1.0.0" fails. The twenty-digit part does not fit in 64 bits and is refused, not
// clamped.
TEST(ParseVersion, Cases) {
  const std::vector<std::pair<std::string, std::optional<Version>>> cases = {
      {"1.5.0", Version{1, 5, 0}},
      {" v0.150.2 ", Version{0, 150, 2}},
      {"1.5.0-beta.1", Version{1, 5, 0}},
      {"1.5.0+build.7", Version{1, 5, 0}},
      {"1.5", std::nullopt},
      {"1.5.0.1", std::nullopt},
      {"dev", std::nullopt},
      {"", std::nullopt},
      {"1..0", std::nullopt},
      {"1.x.0", std::nullopt},
      {"vv1.0.0", std::nullopt},
      {"99999999999999999999.0.0", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(ParseVersion(text), want) << text;
}

TEST(ClientVersionAtLeast, Cases) {
  struct Case {
    std::string current, minimum;
    bool met;
  };
  // A minimum of "1.5" is unmet because it does not parse, not because it is higher. "1.5.0-rc1"
  // meets "1.5.0" since the suffix is cut before comparing, unlike semantic versioning, which
  // ranks a pre-release lower.
  const std::vector<Case> cases = {
      {"1.5.0", "0.150.0", true}, {"1.5.0", "1.5.0", true}, {"1.5.0", "1.5.1", false},
      {"1.5.0", "2.0.0", false},  {"1.5.0", "1.5", false},  {"1.5.0", "", true},
      {"1.5.0", "  ", true},      {"dev", "0.1.0", false},  {"1.5.0-rc1", "1.5.0", true},
      {"1.10.0", "1.9.9", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ClientVersionAtLeast(c.current, c.minimum), c.met) << c.current << " " << c.minimum;
}

TEST(CatalogClientVersion, Cases) {
  // The suffix of "1.6.0-beta" survives here although ParseVersion ignores it: parsing only
  // decides whether the text is usable.
  const std::vector<std::pair<std::string, std::string>> cases = {{"1.5.0", "1.5.0"},
                                                                  {"dev", "0.147.0"},
                                                                  {"", "0.147.0"},
                                                                  {"v1.5.0", "1.5.0"},
                                                                  {"1.6.0-beta", "1.6.0-beta"}};
  for (const auto& [version, want] : cases) EXPECT_EQ(CatalogClientVersion(version), want) << version;
}

std::vector<std::string> IDs(const std::vector<Model>& models) {
  std::vector<std::string> out;
  for (const auto& m : models) out.push_back(m.ID);
  return out;
}

TEST(ParseModelList, FiltersByVersionVisibilityAndSupport) {
  // Each slug names the rule it exercises. An absent "supported_in_api" counts as false, an absent
  // minimum as met, and "Hide" differs from "hide" by case, so it stays.
  const std::string body = R"({"models":[
    {"slug":"min-0.150","display_name":"A","supported_in_api":true,"minimal_client_version":"0.150.0"},
    {"slug":"min-1.5.0","supported_in_api":true,"minimal_client_version":"1.5.0"},
    {"slug":"min-1.5.1","supported_in_api":true,"minimal_client_version":"1.5.1"},
    {"slug":"min-2.0.0","supported_in_api":true,"minimal_client_version":"2.0.0"},
    {"slug":"min-two-parts","supported_in_api":true,"minimal_client_version":"1.5"},
    {"slug":"no-min","supported_in_api":true},
    {"slug":"hidden","supported_in_api":true,"visibility":"hide"},
    {"slug":"Hide-capital","supported_in_api":true,"visibility":"Hide"},
    {"slug":"not-in-api","supported_in_api":false},
    {"slug":"api-missing"},
    {"slug":"   ","supported_in_api":true},
    {"slug":" dup ","display_name":" First ","description":" d1 ","supported_in_api":true},
    {"slug":"dup","display_name":"Second","supported_in_api":true}
  ],"etag":"x"})";
  auto got = ParseModelList(body, "1.5.0");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(IDs(*got), (std::vector<std::string>{"min-0.150", "min-1.5.0", "no-min", "Hide-capital", "dup"}));
  EXPECT_EQ(base::ToJsonText((*got)[1]),
            R"({"id":"min-1.5.0","displayName":"min-1.5.0"})");  // no name: the ID
  // " dup " and "dup" are the same slug once trimmed; the first one wins, and its name and
  // description lose their spaces too.
  EXPECT_EQ(base::ToJsonText((*got)[4]), R"({"id":"dup","displayName":"First","description":"d1"})");
}

TEST(ParseModelList, TheFallbackVersionFiltersToo) {
  const std::string body = R"({"models":[
    {"slug":"old","supported_in_api":true,"minimal_client_version":"0.100.0"},
    {"slug":"new","supported_in_api":true,"minimal_client_version":"0.148.0"}]})";
  // "dev" becomes 0.147.0, which meets 0.100.0 but not 0.148.0.
  auto got = ParseModelList(body, CatalogClientVersion("dev"));
  ASSERT_TRUE(got);
  EXPECT_EQ(IDs(*got), std::vector<std::string>{"old"});
}

// One member of the wrong type fails the whole answer; the entry is not merely skipped.
TEST(ParseModelList, BadAnswers) {
  EXPECT_FALSE(ParseModelList("<html>", "1.5.0"));
  EXPECT_FALSE(ParseModelList(R"({"models":{"slug":"x"}})", "1.5.0"));
  EXPECT_FALSE(ParseModelList(R"({"models":[{"slug":"x","supported_in_api":"yes"}]})", "1.5.0"));
  // A missing "models" member is no decoding error. It gives an empty list, which
  // Manager::FetchModels then reports as its own kind of failure.
  auto none = ParseModelList(R"({"other":1})", "1.5.0");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(FallbackModels, TheFourBuiltInModels) {
  // The empty descriptions do not appear because Model's JSON fields omit that member when empty.
  EXPECT_EQ(base::ToJsonText(FallbackModels()),
            R"([{"id":"gpt-5.5","displayName":"GPT-5.5"},{"id":"gpt-5.4","displayName":"GPT-5.4"},)"
            R"({"id":"gpt-5.4-mini","displayName":"GPT-5.4 mini"},)"
            R"({"id":"gpt-5.3-codex-spark","displayName":"GPT-5.3 Codex Spark"}])");
}

}  // namespace
}  // namespace velmar::openaicodex
