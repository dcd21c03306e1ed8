/*
 * Runs one text for each of the six marks, several in mixed case, and two ordinary failures that
 * must not be taken for a refusal.
 */
#include "internal/llm/content_refusal.h"

#include <gtest/gtest.h>

namespace velmar::llm {
namespace {

TEST(ContentRejectionTest, ProviderRefusalsAreRecognised) {
  const struct {
    const char* text;
    bool want;
  } cases[] = {
      {R"(openai request failed: status=400 body={"error":{"code":"CONTENT_FILTER"}})", true},
      {"Content Exists Risk", true},
      {"content existsrisk", true},
      {"blocked by the content filter", true},
      {"Moderation failed", true},
      {"safety system", true},
      {"openai request failed: status=500 body=boom", false},
      {"context canceled", false},
  };
  // The text goes into the failure message to show which row broke.
  for (const auto& c : cases) EXPECT_EQ(IsContentRefusalText(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace velmar::llm
