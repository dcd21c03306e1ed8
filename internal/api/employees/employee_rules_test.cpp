// The rules of an employee's editable fields, as tables of inputs and what each gives.
#include "internal/api/employees/employee_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmar::api::employees {
namespace {

// With "好" and 500 this gives 500 characters in 1500 bytes, which is what tells a character limit
// from a byte limit.
std::string repeated(std::string_view piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(EmployeeRulesTest, EffectiveModelNameFallsBackToTheSettings) {
  struct Case {
    std::string model_name;
    domain::ModelSettings models;
    std::string want;
  };
  // Each row removes one more source: a given name wins over the default, a blank one falls to the
  // default, then to provider and model. A provider alone is not enough and gives "".
  const std::vector<Case> cases = {
      {" openai/gpt-5.4 ", {.DefaultModel = "local/chat"}, "openai/gpt-5.4"},
      {"  ", {.DefaultModel = " local/chat "}, "local/chat"},
      {"", {.ProviderName = " deepseek ", .Model = " x "}, "deepseek/x"},
      {"", {.ProviderName = "deepseek"}, ""},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(employeeEffectiveModelName(c.model_name, c.models), c.want) << c.model_name;
  }
}

TEST(EmployeeRulesTest, ReasoningEffortTakesOnlyTheFourLowerCaseValues) {
  // Spaces around a value are forgiven, upper case is not. An unknown word and a blank text give
  // the same empty result.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"low", "low"}, {" medium ", "medium"}, {"high", "high"}, {"xhigh", "xhigh"},
      {"HIGH", ""},   {"minimal", ""},        {"", ""},         {"  ", ""}};
  for (const auto& [text, want] : cases) EXPECT_EQ(normalizeEmployeeReasoningEffort(text), want) << text;
}

TEST(EmployeeRulesTest, PersonalityCountsCharactersNotBytes) {
  EXPECT_EQ(normalizeEmployeePersonality("  认真  ").value(), "认真");
  EXPECT_EQ(normalizeEmployeePersonality(repeated("好", 500)).value(), repeated("好", 500));
  // With its spaces this text has 502 characters; it passes because trimming comes before
  // counting.
  EXPECT_EQ(normalizeEmployeePersonality(" " + repeated("好", 500) + " ").value(), repeated("好", 500));
  auto too_long = normalizeEmployeePersonality(repeated("好", 501));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().Text(), "性格描述不能超过 500 个字");
  // One-byte letters meet the same limit, so 501 of them are refused although they take far fewer
  // bytes than the 500 accepted above.
  EXPECT_FALSE(normalizeEmployeePersonality(repeated("a", 501)));
}

TEST(EmployeeRulesTest, AppearancesFitRoleAndGender) {
  struct Case {
    std::string role, gender, appearance;
    bool want;
  };
  // " style-01" fails where "style-01" would pass, since this check does not trim. A missing
  // gender and a role without male options both end in a refusal.
  const std::vector<Case> cases = {
      {"employee", "female", "style-02", true},  {"employee", "female", "style-07", true},
      {"employee", "female", "style-01", false}, {"employee", "male", "style-08", true},
      {"team_leader", "male", "style-01", true}, {"employee", "male", " style-01", false},
      {"employee", "", "style-01", false},       {"employee", "male", "", false},
      {"executive_assistant", "male", "style-01", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(employeeAppearanceAllowed(c.role, "004", c.gender, c.appearance), c.want)
        << c.role << " " << c.gender << " " << c.appearance;
  }
}

TEST(EmployeeRulesTest, CustomImagesAreBoundedDataURLs) {
  const std::string prefix = "data:image/png;base64,";
  // The prefix has 22 characters, so 2097130 letters follow it and the whole text is exactly
  // 2097152 bytes.
  const std::string at_limit = prefix + std::string(kMaxCustomAppearanceImageBytes - prefix.size(), 'A');
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  // The second row is two bytes over the limit until it is trimmed; the third is one real byte
  // over. "DATA:" is refused because the prefix match is case-sensitive.
  const std::vector<Case> cases = {
      {at_limit, ""},
      {" " + at_limit + " ", ""},
      {at_limit + "A", "自定义形象图片不能超过 2MB"},
      {"DATA:image/png;base64,AAAA", "请选择有效的图片文件"},
      {"data:image/png,AAAA", "请选择有效的图片文件"},
      {"https://example.com/a.png", "请选择有效的图片文件"},
  };
  for (const Case& c : cases) {
    base::Status checked = validateCustomAppearanceImage(c.text);
    // Only the first 40 characters are printed, or a failure would dump 2 MiB of text.
    EXPECT_EQ(checked ? "" : checked.error().Text(), c.error) << c.text.substr(0, 40);
  }
}

TEST(EmployeeRulesTest, ToolboxListsAreTrimmedAndDeduplicatedInFirstOrder) {
  // "read " repeats "read" once trimmed, while "Read" differs in case and stays.
  EXPECT_EQ(uniqueTrimmedStrings({" web_search ", "web_search", "", "  ", "read", "Read", "read "}),
            (std::vector<std::string>{"web_search", "read", "Read"}));
  const domain::AgentToolboxConfig cleaned = normalizeEmployeeToolboxOverride(
      {.ToolGroups = {" files ", "files"}, .Tools = {""}, .DisabledTools = {"bash"}, .Skills = {" a", "b "},
       .DisabledMCPServers = {"  "}});
  // Tools and DisabledMCPServers are left out because their blank entries must leave empty lists.
  EXPECT_EQ(cleaned, (domain::AgentToolboxConfig{.ToolGroups = {"files"}, .DisabledTools = {"bash"},
                                                 .Skills = {"a", "b"}}));
}

}  // namespace
}  // namespace velmar::api::employees
