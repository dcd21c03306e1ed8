/*
 * Trims each phase's stored model name, tries to resolve it against the model settings and writes
 * a sentence for each name that fails.
 */
#include "internal/api/longmemory/model_problems.h"

#include <string_view>

#include "internal/base/text.h"
#include "internal/llm/configured/resolve.h"

namespace velmar::api::longmemory {

std::vector<std::string> memoryModelProblems(const domain::Settings& settings) {
  const domain::LongMemorySettings& memory = settings.Company.LongMemory;
  const struct {
    std::string_view phase;
    const std::string& name;
  } phases[] = {{"提取模型", memory.ExtractModelName}, {"整理模型", memory.ConsolidationModelName}};
  std::vector<std::string> problems;
  for (const auto& [phase, name] : phases) {
    const std::string_view trimmed = base::TrimSpace(name);
    // Resolve gets the trimmed name, so " local/chat " works. The empty test comes first because
    // an empty name means the default model.
    if (trimmed.empty() || llm::configured::Resolve(trimmed, settings.Model)) continue;
    problems.push_back("长期记忆的" + std::string(phase) + "“" + std::string(trimmed) +
                       "”无法使用：模型设置中没有它的服务商。请改选已配置的模型，或清空以使用默认模型。");
  }
  return problems;
}

}  // namespace velmar::api::longmemory
