/*
 * Checks the personality's prompt text, the trimming of lists and the JSON form. The expected
 * texts are written out in full, so labels, separators and line order are all fixed by them.
 */
#include "internal/domain/assistant_personality.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::domain {
namespace {

// The rows go from nothing set to every field set; the blank-only row shows that whitespace, tabs
// included, counts as nothing.
TEST(AssistantPersonalityDescriptionTest, Table) {
  struct Case {
    const char* name;
    AssistantPersonality personality;
    std::string want;
  };
  const Case cases[] = {
      {"empty", {}, ""},
      {"blank fields and blank entries only", {.Summary = "  ", .Traits = {" ", ""}, .WorkStyle = "\t"}, ""},
      {"two traits make one line", {.Traits = {"A", "B"}}, "性格特质：A、B"},
      {"every field in order",
       {.Summary = " 干练可靠的助理 ",
        .Traits = {" 细心 ", "", "果断"},
        .SpeakingStyle = " 简洁 ",
        .WorkStyle = "先结论后细节",
        .Quirks = {"喜欢列清单", "  ", "准时"},
        .Boundaries = {"不替董事长拍板", "不泄露隐私"}},
       "干练可靠的助理\n性格特质：细心、果断\n说话方式：简洁\n工作方式：先结论后细节\n个人习惯：喜欢列清单；"
       "准时\n"
       "行为边界：不替董事长拍板；不泄露隐私"},
      {"missing middle parts are skipped", {.Summary = "S", .Boundaries = {"B"}}, "S\n行为边界：B"},
  };
  for (const Case& c : cases) EXPECT_EQ(AssistantPersonalityDescription(c.personality), c.want) << c.name;
}

TEST(TrimmedNonEmptyStringsTest, TrimsDropsBlanksKeepsOrderAndRepeats) {
  // " b" and "b" are equal once trimmed, yet both stay: the function doesn't remove duplicates.
  EXPECT_EQ(TrimmedNonEmptyStrings({" b", "", "a ", " ", "b"}), (std::vector<std::string>{"b", "a", "b"}));
}

TEST(AssistantPersonalityJsonTest, WritesEveryKeyWithEmptyListsAsNull) {
  // Unset strings are written as "" and unset lists as null, so all six keys are present whatever
  // is filled in.
  EXPECT_EQ(
      base::ToJsonText(AssistantPersonality{.Summary = "s", .Traits = {"t"}}),
      R"({"summary":"s","traits":["t"],"speakingStyle":"","workStyle":"","quirks":null,"boundaries":null})");
}

}  // namespace
}  // namespace velmar::domain
