/*
 * Cleans and checks the values a user may set on an employee. Text is trimmed before it is judged,
 * so surrounding spaces neither break a match nor count against a limit; the appearance check is
 * the exception and compares its arguments as given. The checks for personality and image refuse
 * with one of the fixed errors below, while the model name and effort helpers return an empty
 * string and leave its meaning to the caller. No state is kept between calls.
 */
#include "internal/api/employees/employee_rules.h"

#include <algorithm>
#include <array>

#include "internal/base/text.h"
#include "internal/base/utf8.h"
#include "internal/resources/appearance.h"

namespace velmar::api::employees {
namespace {

// The number comes from the limit itself, so the text follows when the constant changes.
const base::Error kErrPersonalityTooLong =
    base::Error::Sentinel("性格描述不能超过 " + std::to_string(kMaxEmployeePersonalityRunes) + " 个字",
                          base::ErrorKind::kInvalidArgument);
const base::Error kErrImageTooLarge =
    base::Error::Sentinel("自定义形象图片不能超过 2MB", base::ErrorKind::kInvalidArgument);
const base::Error kErrImageNotDataURL =
    base::Error::Sentinel("请选择有效的图片文件", base::ErrorKind::kInvalidArgument);

}  // namespace

base::Error refusal(std::string text) {
  return base::Error::New(std::move(text), base::ErrorKind::kInvalidArgument);
}

std::string employeeEffectiveModelName(std::string_view model_name, const domain::ModelSettings& models) {
  if (std::string_view name = base::TrimSpace(model_name); !name.empty()) return std::string(name);
  if (std::string_view fallback = base::TrimSpace(models.DefaultModel); !fallback.empty()) {
    return std::string(fallback);
  }
  const std::string_view provider = base::TrimSpace(models.ProviderName);
  const std::string_view model = base::TrimSpace(models.Model);
  // Half a pair names no model: provider "deepseek" with a blank model gives "", not "deepseek/".
  if (provider.empty() || model.empty()) return "";
  return std::string(provider) + "/" + std::string(model);
}

std::string normalizeEmployeeReasoningEffort(std::string_view text) {
  static constexpr std::array<std::string_view, 4> kEfforts = {"low", "medium", "high", "xhigh"};
  const std::string_view effort = base::TrimSpace(text);
  // Blank and unknown input both end as "", so a caller that must tell "  " from "HIGH" has to
  // test for blank itself.
  return std::ranges::find(kEfforts, effort) != kEfforts.end() ? std::string(effort) : "";
}

base::Result<std::string> normalizeEmployeePersonality(std::string_view text) {
  const std::string_view personality = base::TrimSpace(text);
  // Counts characters, not bytes: 500 times "好" is 1500 bytes and still passes.
  if (base::utf8::CharacterCount(personality) > kMaxEmployeePersonalityRunes) return base::Fail(kErrPersonalityTooLong);
  return std::string(personality);
}

bool employeeAppearanceAllowed(std::string_view role, std::string_view agent_type, std::string_view gender,
                               std::string_view appearance) {
  if (appearance.empty()) return false;
  const std::vector<std::string> options = resources::EmployeeAppearanceOptionsForGender(role, agent_type, gender);
  return std::ranges::find(options, appearance) != options.end();
}

base::Status validateCustomAppearanceImage(std::string_view text) {
  const std::string_view image = base::TrimSpace(text);
  // Measures the whole data URL, prefix and base64 text included. Base64 spends 4 characters on 3
  // bytes, so the picture itself can be about 1.5 MiB at most.
  if (image.size() > kMaxCustomAppearanceImageBytes) return base::Fail(kErrImageTooLarge);
  if (!image.starts_with("data:image/") || image.find(";base64,") == std::string_view::npos) {
    return base::Fail(kErrImageNotDataURL);
  }
  return base::Ok();
}

std::vector<std::string> uniqueTrimmedStrings(const std::vector<std::string>& items) {
  std::vector<std::string> kept;
  for (const std::string& item : items) {
    std::string trimmed(base::TrimSpace(item));
    // Searching the kept list, rather than sorting, preserves the order of first appearance; the
    // cost grows with the square of the list's length.
    if (trimmed.empty() || std::ranges::find(kept, trimmed) != kept.end()) continue;
    kept.push_back(std::move(trimmed));
  }
  return kept;
}

domain::AgentToolboxConfig normalizeEmployeeToolboxOverride(const domain::AgentToolboxConfig& toolbox) {
  return {.ToolGroups = uniqueTrimmedStrings(toolbox.ToolGroups),
          .Tools = uniqueTrimmedStrings(toolbox.Tools),
          .DisabledTools = uniqueTrimmedStrings(toolbox.DisabledTools),
          .Skills = uniqueTrimmedStrings(toolbox.Skills),
          .DisabledMCPServers = uniqueTrimmedStrings(toolbox.DisabledMCPServers)};
}

}  // namespace velmar::api::employees
