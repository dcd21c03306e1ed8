/*
 * Pins the accepted names and the split with literal cases; a failure in the table prints the name
 * that caused it.
 */
#include "internal/modelcatalog/reasoning_effort.h"

#include <gtest/gtest.h>

namespace velmar::modelcatalog {
namespace {

TEST(SupportsReasoningEffort, Table) {
  struct Case {
    const char* name;
    bool want;
  };
  // The near misses guard the prefix rule: "openai/o10" and "openai/gpt-50" begin with a family
  // but lack the separator, and "openai-codex/" has no model.
  const Case cases[] = {
      {"openai/gpt-5.1", true},
      {"OpenAI/GPT-5.1", true},
      {"openai/gpt-5-mini", true},
      {"openai/gpt-5", true},
      {"openai/o3", true},
      {"openai/o4-mini", true},
      {"openai/o1.preview", true},
      {"openai/gpt-4o", false},
      {"openai/o10", false},
      {"openai/gpt-50", false},
      {"openai/", false},
      {"gpt-5", false},
      {"openai-codex/gpt-5.2", true},
      {"openai-codex/anything", true},
      {"openai-codex/", false},
      {"deepseek/deepseek-reasoner", false},
      {" openai / gpt-5 ", true},
  };
  for (const auto& c : cases) EXPECT_EQ(SupportsReasoningEffort(c.name), c.want) << c.name;
}

TEST(SplitQualifiedModelName, FirstSlash) {
  // Later slashes belong to the model, and blanks around the first one are dropped.
  EXPECT_EQ(SplitQualifiedModelName(" p / a/b "), (std::pair<std::string, std::string>{"p", "a/b"}));
  EXPECT_EQ(SplitQualifiedModelName("nomodel"), (std::pair<std::string, std::string>{"", ""}));
}

}  // namespace
}  // namespace velmar::modelcatalog
