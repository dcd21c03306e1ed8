/*
 * Checks the key matcher by itself, then the redacted copy on small requests, then the limits on
 * list length, depth, text size and entry count. Inputs for the small requests are JSON text
 * parsed by J, while the limit cases build their values in loops.
 */
#include "internal/llm/request_redaction.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::llm {
namespace {

// Dereferences the parse result without a check, so the text must be valid JSON.
base::Json J(std::string_view text) { return *base::ParseJson(text); }

TEST(PrivateModelField, Table) {
  for (const char* name : {"reasoning_effort", "reasoning_content", "image_url", "filePath", "profile",
                           "encrypted_content", "Thinking", "providerMetadata", "input_audio"}) {
    EXPECT_TRUE(PrivateModelField(name)) << name;
  }
  for (const char* name : {"type", "model", "messages", "content", "role", "tool_calls", "arguments"}) {
    EXPECT_FALSE(PrivateModelField(name)) << name;
  }
}

TEST(WithoutPrivateModelFields, Table) {
  struct Case {
    const char* name;
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"private keys dropped, order kept",
       R"({"model":"m","reasoning_effort":"high","stream":true,"messages":[{"role":"assistant","content":"x","reasoning_content":"secret"}]})",
       R"({"model":"m","stream":true,"messages":[{"role":"assistant","content":"x"}]})"},
      {"image part keeps only its type",
       R"({"content":[{"type":"text","text":"hi"},{"type":"image_url","image_url":{"url":"data:image/png;base64,AAAA"}}]})",
       R"({"content":[{"type":"text","text":"hi"},{"type":"image_url"}]})"},
      {"data URL text is left out", R"({"url":"data:image/png;base64,AAAA","short":"data"})",
       R"({"url":"[已省略媒体内容]","short":"data"})"},
      {"reasoning item", R"({"input":[{"type":"reasoning","encrypted_content":"zzz"},{"type":"message"}]})",
       R"({"input":["[推理项目不采集]",{"type":"message"}]})"},
      {"numbers, booleans and null", R"({"a":1,"b":2.5,"c":false,"d":null})",
       R"({"a":1,"b":2.5,"c":false,"d":null})"},
  };
  for (const auto& c : cases) {
    // Both sides are encoded before the comparison, so a difference in the order of written keys
    // fails as well.
    EXPECT_EQ(base::EncodeJson(WithoutPrivateModelFields(J(c.in))), base::EncodeJson(J(c.want))) << c.name;
  }
}

TEST(WithoutPrivateModelFields, Bounds) {
  // Lists keep their first 1024 elements.
  base::Json messages = base::Json::array();
  for (int i = 0; i < 2000; ++i) messages.push_back(base::Json{{"role", "user"}, {"content", "m"}});
  base::Json out = WithoutPrivateModelFields(base::Json{{"messages", messages}});
  // Each message costs 40 units (8 for the element, 16 for each of its two entries), so 1024 of
  // them use 40,960 and the list limit stops the copy well before the budget does.
  EXPECT_EQ(out["messages"].size(), 1024u);

  // Deeper than 16 levels is cut.
  base::Json deep = "leaf";
  for (int i = 0; i < 20; ++i) deep = base::Json::array({deep});
  base::Json cut = WithoutPrivateModelFields(deep);
  // The outermost array has depth 0 and each step goes one deeper, so 17 steps reach depth 17, the
  // first one past the limit.
  for (int i = 0; i < 17; ++i) cut = cut[0];
  EXPECT_EQ(cut, "[已截断]");

  // The budget: a long text is cut to what remains, and later values are marked.
  base::Json big{{"a", std::string(300000, 'x')}, {"b", "after"}};
  base::Json bounded = WithoutPrivateModelFields(big);
  EXPECT_EQ(bounded["a"].get<std::string>().size(), size_t(kRedactionBudget - 9));  // "a" + 8 units first
  // The cut text leaves a budget of exactly 0, so the object loop stops before "b" and the key is
  // absent altogether.
  EXPECT_FALSE(bounded.contains("b"));

  // Objects keep at most 256 entries.
  base::Json wide = base::Json::object();
  for (int i = 0; i < 300; ++i) wide["k" + std::to_string(1000 + i)] = i;
  // An entry costs 37 units here (5 key bytes, 8, and 24 for the number), so the entry limit
  // applies, not the budget.
  EXPECT_EQ(WithoutPrivateModelFields(wide).size(), 256u);
}

}  // namespace
}  // namespace velmar::llm
