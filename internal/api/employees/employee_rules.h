// The rules an employee's editable fields follow, shared by the edit and the hiring endpoints:
// which reasoning efforts, personalities, appearances and portrait images are accepted, how a
// toolbox sent by the user is cleaned, and which model an employee really works with.
//
// Errors: the refusals carry the texts the user sees, of kind kInvalidArgument.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/domain/agent_config.h"
#include "internal/domain/settings.h"

namespace velmar::api::employees {

inline constexpr size_t kMaxEmployeePersonalityRunes = 500;
inline constexpr size_t kMaxCustomAppearanceImageBytes = size_t{2} << 20;

// An edit or hire refused with the text the user sees, of kind kInvalidArgument.
base::Error refusal(std::string text);

// The first non-empty of: the trimmed model name, the trimmed default model, the trimmed provider
// and model joined by "/" (both non-empty); else empty.
std::string employeeEffectiveModelName(std::string_view model_name, const domain::ModelSettings& models);

// The trimmed text when it is exactly "low", "medium", "high" or "xhigh", else empty.
std::string normalizeEmployeeReasoningEffort(std::string_view text);

// The trimmed text, or "性格描述不能超过 500 个字" when it holds more than 500 code points.
base::Result<std::string> normalizeEmployeePersonality(std::string_view text);

// Whether the appearance is, byte for byte, one of the options of the role, position and gender;
// never for an empty appearance.
bool employeeAppearanceAllowed(std::string_view role, std::string_view agent_type, std::string_view gender,
                               std::string_view appearance);

// On the trimmed text: over 2 MiB "自定义形象图片不能超过 2MB"; anything but a text beginning with
// "data:image/" and holding ";base64," "请选择有效的图片文件". The image itself is not decoded.
base::Status validateCustomAppearanceImage(std::string_view text);

// Every entry trimmed, blank ones and repeats (after trimming, exact) dropped, first order kept.
std::vector<std::string> uniqueTrimmedStrings(const std::vector<std::string>& items);
// Each of the five lists through uniqueTrimmedStrings.
domain::AgentToolboxConfig normalizeEmployeeToolboxOverride(const domain::AgentToolboxConfig& toolbox);

}  // namespace velmar::api::employees
