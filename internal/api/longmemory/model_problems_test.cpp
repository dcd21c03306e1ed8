/*
 * Runs memoryModelProblems on default settings changed to hold a single-form provider "solo" and a
 * listed, enabled provider "local", and compares the complete sentences in order.
 */
#include "internal/api/longmemory/model_problems.h"

#include <gtest/gtest.h>

namespace velmar::api::longmemory {
namespace {

// The page's sentence for a stored name of phase ("提取模型" or "整理模型").
std::string Unusable(const std::string& phase, const std::string& name) {
  // Repeats the production wording on purpose of comparison, so a change to the sentence must be
  // made in both places.
  return "长期记忆的" + phase + "“" + name +
         "”无法使用：模型设置中没有它的服务商。请改选已配置的模型，或清空以使用默认模型。";
}

TEST(MemoryModelProblemsTest, OnlyAStoredNameTheModelSettingsCannotServeIsAProblem) {
  const struct {
    std::string name;
    std::string extract;
    std::string consolidation;
    std::vector<std::string> want;
  } cases[] = {
      {"empty names take the default model", "", "  ", {}},
      {"a configured provider", " local/chat ", "local/other", {}},
      {"the single-provider form", "solo/m", "", {}},
      {"an old stored default",
       "deepseek-创新/deepseek-v4-flash",
       "",
       {Unusable("提取模型", "deepseek-创新/deepseek-v4-flash")}},
      {"both phases, extraction first",
       "x",
       " gone/m ",
       {Unusable("提取模型", "x"), Unusable("整理模型", "gone/m")}},
  };
  // "solo/m" resolves through ProviderName and "local/chat" through the list. "x" has no provider
  // part and "gone" is not configured, so both are reported, the latter without its blanks.
  for (const auto& c : cases) {
    domain::Settings settings = domain::DefaultSettings();
    settings.Model.ProviderName = "solo";
    settings.Model.Providers = {{.Name = "local", .BaseURL = "http://127.0.0.1:1/v1", .Enabled = true}};
    settings.Company.LongMemory.ExtractModelName = c.extract;
    settings.Company.LongMemory.ConsolidationModelName = c.consolidation;
    EXPECT_EQ(memoryModelProblems(settings), c.want) << c.name;
  }
}

}  // namespace
}  // namespace velmar::api::longmemory
