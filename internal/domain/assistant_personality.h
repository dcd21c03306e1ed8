// The executive assistant's personality (the settings' company.assistant.personality) and the
// prompt text it becomes.
// Thread-safety: plain values and pure functions.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"

namespace velmar::domain {

struct AssistantPersonality {
  std::string Summary;
  std::vector<std::string> Traits;
  std::string SpeakingStyle;
  std::string WorkStyle;
  std::vector<std::string> Quirks;
  std::vector<std::string> Boundaries;

  bool operator==(const AssistantPersonality&) const = default;
};

constexpr auto JsonFields(std::type_identity<AssistantPersonality>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("summary", &AssistantPersonality::Summary),
                    JsonField("traits", &AssistantPersonality::Traits, kNullWhenEmpty),
                    JsonField("speakingStyle", &AssistantPersonality::SpeakingStyle),
                    JsonField("workStyle", &AssistantPersonality::WorkStyle),
                    JsonField("quirks", &AssistantPersonality::Quirks, kNullWhenEmpty),
                    JsonField("boundaries", &AssistantPersonality::Boundaries, kNullWhenEmpty)};
}

// Each entry trimmed, blank ones left out, order kept.
std::vector<std::string> TrimmedNonEmptyStrings(const std::vector<std::string>& values);

// Up to six lines joined by "\n": the summary, then the traits ("性格特质：", joined by "、"), the
// speaking style ("说话方式："), the work style ("工作方式："), the quirks ("个人习惯：", joined
// by "；") and the boundaries ("行为边界：", joined by "；"); blank parts are left out, so an empty
// personality gives empty text.
std::string AssistantPersonalityDescription(const AssistantPersonality& personality);

}  // namespace velmar::domain
