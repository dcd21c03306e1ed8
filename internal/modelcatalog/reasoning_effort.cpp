/*
 * Decides from the model's name alone whether a reasoning effort applies: the name is split, both
 * halves are lowercased, and the provider then picks the rule for the model.
 */
#include "internal/modelcatalog/reasoning_effort.h"

#include "internal/base/text.h"

namespace velmar::modelcatalog {

std::pair<std::string, std::string> SplitQualifiedModelName(std::string_view name) {
  const std::string_view trimmed = base::TrimSpace(name);
  const size_t slash = trimmed.find('/');
  if (slash == std::string_view::npos) return {};
  return {std::string(base::TrimSpace(trimmed.substr(0, slash))),
          std::string(base::TrimSpace(trimmed.substr(slash + 1)))};
}

bool SupportsReasoningEffort(std::string_view qualified_name) {
  auto [provider_part, model_part] = SplitQualifiedModelName(qualified_name);
  const std::string provider = base::ToLowerASCII(provider_part);
  const std::string model = base::ToLowerASCII(model_part);
  if (provider == "openai-codex") return !model.empty();
  if (provider != "openai") return false;
  for (std::string_view family : {"o1", "o3", "o4", "gpt-5"}) {
    if (model == family) return true;
    // The character after the family must be a separator, so "o1.preview" passes while "o10" and
    // "gpt-50" fail. The size check comes first to keep the index in range.
    if (model.size() > family.size() && model.starts_with(family) &&
        (model[family.size()] == '-' || model[family.size()] == '.')) {
      return true;
    }
  }
  return false;
}

}  // namespace velmar::modelcatalog
