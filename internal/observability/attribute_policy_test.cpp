#include "internal/observability/attribute_policy.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::observability {
namespace {

TEST(CleanAttributes, KeepsOnlyAllowedKeysWithSafeValues) {
  struct Case {
    std::string key;
    base::JsonValue value;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"velmar.tool_name", "read_file", true},
      {"velmar.tool_name", "/srv/app/x", false},
      {"velmar.tool_name", "bearer abc", false},
      {"velmar.tool_name", "读取文件", false},
      {"velmar.tool_name", std::string(161, 'a'), false},
      {"velmar.tool_name", "sk-abcdefghij", false},
      {"velmar.tool_name", "password:hunter2", false},
      // Keys of letters and digits alone, or with dots.
      {"velmar.tool_name", "AKIAZ7QOLX5RSAMPLE42", false},
      {"velmar.tool_name", "AIzaSyD4kR7vX2mN9pQ1sT6wY3zB8cF5hJ0lE08", false},
      {"velmar.tool_name", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJib3NzIn0.Kx8fQ2mZr4Tn6Vb1", false},
      {"velmar.tool_name", "readfile", true},
      {"velmar.tool_name", "gpt4.1", true},
      {"velmar.tool_name", "web-fetch", true},
      {"http.request.method", "GET", true},
      {"http.route", "GET /api/x/{id}", true},
      {"http.route", "/v1/conversations", true},
      {"http.route", "GET /" + std::string(150, 'a'), true},
      {"http.route", "GET /" + std::string(151, 'a'), false},
      {"http.route", "GET  /api/x", false},
      {"http.route", "get /api/x", false},
      {"http.route", "GET /api/x?y", false},
      {"http.route", "cloud_relay", true},
      {"velmar.prompt_text", "x", false},
      {"unknown.key", "x", false},
      {"velmar.iteration", 3, true},
      {"velmar.forced", true, true},
  };
  for (const Case& c : cases) {
    const Attributes cleaned = cleanAttributes({{c.key, c.value}});
    EXPECT_EQ(cleaned.contains(c.key), c.kept) << c.key << " = " << c.value;
  }
}

TEST(CleanAttributes, ListsKeepTheirFirstEightSafeTexts) {
  base::AnyJson ten = base::AnyJson::array();
  for (int i = 0; i < 10; ++i) ten.push_back("model_" + std::to_string(i));
  Attributes cleaned = cleanAttributes({{"gen_ai.response.finish_reasons", base::JsonValue(ten)}});
  ASSERT_TRUE(cleaned.contains("gen_ai.response.finish_reasons"));
  EXPECT_EQ(cleaned["gen_ai.response.finish_reasons"].Get().size(), 8u);
  EXPECT_EQ(cleaned["gen_ai.response.finish_reasons"].Get()[0], "model_0");

  cleaned = cleanAttributes(
      {{"gen_ai.response.finish_reasons", base::JsonValue(base::AnyJson{"/a/b", "bearer x"})}});
  ASSERT_TRUE(cleaned.contains("gen_ai.response.finish_reasons")) << "an all-unsafe list stays, empty";
  EXPECT_TRUE(cleaned["gen_ai.response.finish_reasons"].Get().empty());
}

TEST(SafeText, ReplacesSecretsPathsAndParameters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"password":"x"})", R"({"password":"[已脱敏]"})"},
      {R"({"note":"x"})", R"({"note":"x"})"},
      {R"( C:\a\b)", " [本地路径]"},
      {"see /home/u/notes.txt now", "see [本地路径] now"},
      {"https://h/p?q=1", "https://h/p[参数已隐藏]"},
      {"https://u:pw@h/p#frag", "https://h/p[参数已隐藏]"},
      {"https://h/p", "https://h/p"},
      {"Authorization: Bearer abc.def", "Authorization: [已脱敏]"},
      {"password=hunter2 rest", "[已脱敏] rest"},
      {"key sk-abcdefghijklmnop end", "key [已脱敏] end"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(safeText(in), want) << in;
}

TEST(SensitiveKey, IgnoresCaseUnderscoresAndHyphens) {
  for (std::string_view key :
       {"Authorization", "API-Key", "refresh_token", "reasoning_content", "x_base64_y"}) {
    EXPECT_TRUE(sensitiveKey(key)) << key;
  }
  for (std::string_view key : {"name", "model", "tokens"}) EXPECT_FALSE(sensitiveKey(key)) << key;
}

TEST(RedactDetail, BoundsAndScrubsTheCopy) {
  base::Json map = base::Json::object();
  for (int i = 0; i < 300; ++i) map["k" + std::to_string(i)] = i;
  auto [kept, truncated] = redactDetail(map);
  EXPECT_EQ(kept.size(), 256u);
  EXPECT_TRUE(truncated);

  auto [binary, binary_cut] = redactDetail(base::Json::binary({1, 2, 3}));
  EXPECT_EQ(binary, "[二进制内容不采集]");

  auto [secret, secret_cut] = redactDetail(base::Json{{"Authorization", "Bearer x"}, {"access_token", 7}});
  EXPECT_EQ(secret["Authorization"], "[已脱敏]");
  EXPECT_EQ(secret["access_token"], "[已脱敏]");
  EXPECT_FALSE(secret_cut);

  auto [controls, controls_cut] = redactDetail(base::Json(std::string(131072, '\x01')));
  EXPECT_EQ(controls, "[内容超限，未采集]");
  EXPECT_TRUE(controls_cut);

  auto [long_text, long_cut] = redactDetail(base::Json(std::string(200000, 'a')));
  EXPECT_EQ(long_text.get<std::string>().size(), 131072u);
  EXPECT_TRUE(long_cut);

  auto [embedded, embedded_cut] =
      redactDetail(base::Json{{"arguments", R"({"note":"{\"api_key\": \"k1\"}","password":"k2"})"}});
  EXPECT_EQ(embedded["arguments"], R"({"note":"{\"api_key\":\"[已脱敏]\"}","password":"[已脱敏]"})")
      << "a JSON document inside a text is scrubbed as a document";

  base::Json deep = "leaf";
  for (int i = 0; i < 20; ++i) deep = base::Json{{"n", deep}};
  auto [shallow, deep_cut] = redactDetail(deep);
  EXPECT_TRUE(deep_cut);
  EXPECT_NE(base::EncodeJson(shallow).find("[已截断]"), std::string::npos);
}

}  // namespace
}  // namespace velmar::observability
