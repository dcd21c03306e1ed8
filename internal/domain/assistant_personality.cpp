/*
 * Builds the prompt text of a personality by collecting finished lines and joining them at the
 * end. Blank parts never become lines, so the text has no empty lines or labels standing alone.
 */
#include "internal/domain/assistant_personality.h"

#include <string_view>

#include "internal/base/text.h"

namespace velmar::domain {
namespace {

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    // The separator goes before every part but the first, so one part gets none and an empty list
    // gives "".
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> TrimmedNonEmptyStrings(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (const std::string& v : values) {
    const std::string_view t = base::TrimSpace(v);
    // emplace_back is needed because std::string converts from a string_view only explicitly.
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

std::string AssistantPersonalityDescription(const AssistantPersonality& personality) {
  std::vector<std::string> lines;
  auto add_text = [&](std::string_view prefix, const std::string& value) {
    const std::string_view t = base::TrimSpace(value);
    if (!t.empty()) lines.push_back(std::string(prefix) + std::string(t));
  };
  auto add_list = [&](std::string_view prefix, const std::vector<std::string>& values, std::string_view sep) {
    // Filtering comes before joining: {" 细心 ", "", "果断"} becomes "细心、果断", without a doubled
    // separator.
    const std::vector<std::string> kept = TrimmedNonEmptyStrings(values);
    if (!kept.empty()) lines.push_back(std::string(prefix) + Join(kept, sep));
  };
  // The order of these calls is the order of the lines.
  add_text("", personality.Summary);
  add_list("性格特质：", personality.Traits, "、");
  add_text("说话方式：", personality.SpeakingStyle);
  add_text("工作方式：", personality.WorkStyle);
  add_list("个人习惯：", personality.Quirks, "；");
  add_list("行为边界：", personality.Boundaries, "；");
  return Join(lines, "\n");
}

}  // namespace velmar::domain
