/*
 * Wraps a settings section as the 200 answer and cleans posted strings, with base::TrimSpace alone
 * deciding what counts as blank.
 */
#include "internal/api/settings/settings_values.h"

#include "internal/api/json_response.h"
#include "internal/base/text.h"

namespace velmar::api::settings {

void writeSettingsSection(httpserver::ResponseWriter& w, base::Json section) {
  writeJSONText(w, 200, base::EncodeJson(base::Json{{"settings", std::move(section)}}));
}

std::vector<std::string> cleanStringList(const std::vector<std::string>& list) {
  std::vector<std::string> cleaned;
  for (const std::string& item : list) {
    std::string_view trimmed = base::TrimSpace(item);
    // emplace_back builds a new string from the view, so the result holds nothing that points into
    // the caller's list.
    if (!trimmed.empty()) cleaned.emplace_back(trimmed);
  }
  return cleaned;
}

std::string normalizeReasoningEffort(std::string_view effort) {
  std::string_view trimmed = base::TrimSpace(effort);
  if (trimmed == "low" || trimmed == "medium" || trimmed == "high") return std::string(trimmed);
  return "";
}

}  // namespace velmar::api::settings
