/*
 * Builds the two prompts for a character profile and turns the model's streamed answer into a
 * checked one. generateAssistantProfile drives the sequence: prompts, stream, collected text,
 * parsing, checks, and last the appearance and the raw answer. A step that fails ends the sequence
 * with its error, so no partial profile gets out. Nothing is shared between calls, and the fixed
 * profile has no part in this path: falling back to it is the caller's decision.
 */
#include "internal/api/settings/assistant_profile.h"

#include <memory>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/llm/answer_text.h"
#include "internal/resources/appearance.h"

namespace velmar::api::settings {
namespace {

// The separator goes in once out holds text: {"a", "b"} with ", " gives "a, b", and an empty list
// gives "".
std::string joined(const std::vector<std::string>& values, std::string_view separator) {
  std::string out;
  for (const std::string& value : values) {
    if (!out.empty()) out += separator;
    out += value;
  }
  return out;
}

// Serves the owner's name as well as the title, so a blank name also becomes the default title.
// The trimmed view points into the caller's text, hence the copy into a string of its own.
std::string orDefaultTitle(std::string_view value) {
  const std::string_view trimmed = base::TrimSpace(value);
  return std::string(trimmed.empty() ? domain::kDefaultOwnerTitle : trimmed);
}

domain::Message textMessage(std::string id, std::string_view role, std::string text, base::Time at) {
  domain::Message message;
  message.ID = std::move(id);
  message.Role = std::string(role);
  message.Content = {{.Type = std::string(domain::kContentText), .Text = std::move(text)}};
  message.CreatedAt = at;
  return message;
}

// The first rule broken decides the error text. Both age bounds are inclusive: 18 and 65 pass, 17
// and 66 fail. The appearance is not checked here because generateAssistantProfile corrects it
// instead of rejecting the profile.
base::Status checkGeneratedProfile(const domain::AssistantProfile& profile) {
  if (base::TrimSpace(profile.Name).empty()) return base::Fail("assistant name is required");
  if (profile.Age < kAssistantMinAge || profile.Age > kAssistantMaxAge) return base::Fail("assistant age out of range");
  if (base::TrimSpace(profile.Personality.Summary).empty()) {
    return base::Fail("assistant personality summary is required");
  }
  return base::Ok();
}

}  // namespace

std::string assistantProfileSystemPrompt() {
  // The answer is decoded straight into domain::AssistantProfile, so the field names requested
  // here must stay in step with that type's JSON fields.
  return "你要为一个公司经营模拟游戏创建一位董事长助理的角色档案。\n"
         "只输出 JSON，不要 Markdown，不要代码块，也不要任何解释。\n"
         "硬性规则：职位必须是董事长助理，她只能提醒董事长、整理状态、向团队负责人传话并接收他们的汇报。\n"
         "她不能创建团队、不能修改团队配置、不能配置模型、不能招聘员工，也不能替董事长做最终决策。\n"
         "性格要随机、有趣、辨识度鲜明，但工作要可靠、边界要清楚。\n"
         "JSON 字段：name 字符串，age 数字，appearance 字符串，personality 对象（summary 字符串，traits "
         "字符串数组，speakingStyle 字符串，workStyle 字符串，quirks 字符串数组，boundaries 字符串数组）。";
}

std::string assistantProfileUserPrompt(std::string_view owner_name, std::string_view owner_title) {
  return "董事长称呼：" + orDefaultTitle(owner_name) + "\n董事长职位：" + orDefaultTitle(owner_title) +
         "\n请生成一位全新的董事长助理。appearance 必须从这些值里选择一个：" +
         joined(resources::ExecutiveAssistantAppearances(), ", ") + "。";
}

base::Result<domain::AssistantProfile> parseAssistantProfileJSON(std::string_view text) {
  std::string_view rest = base::TrimSpace(text);
  // The longer fence has to be tried first: after a bare "```" was removed, the word "json" would
  // remain in front.
  if (rest.size() > 6 && rest.starts_with("```json")) rest.remove_prefix(7);
  if (rest.size() > 2 && rest.starts_with("```")) rest.remove_prefix(3);
  if (rest.size() > 2 && rest.ends_with("```")) rest.remove_suffix(3);
  const size_t open = rest.find('{');
  const size_t close = rest.rfind('}');
  // Both braces can be present in the wrong order. For "} {" open is 2 and close is 0, and the
  // unsigned length computed below would wrap around to a huge count.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return base::Fail("assistant profile json not found");
  }
  VELMAR_ASSIGN_OR_RETURN(const base::Json value, base::ParseJson(rest.substr(open, close - open + 1)));
  domain::AssistantProfile profile;
  // Absent fields are no error at this point: {"name":"林夏"} parses, and the required fields are
  // enforced later by checkGeneratedProfile.
  VELMAR_TRY(base::FromJson(value, profile));
  return profile;
}

domain::AssistantProfile fallbackAssistantProfile() {
  return {
      .Name = "顾清禾",
      .Title = std::string(domain::kDefaultAssistantTitle),
      .Age = 27,
      .Appearance = std::string(resources::kDefaultAssistantAppearance),
      .Personality =
          {
              .Summary = "冷静专业，偶尔用轻微吐槽提醒董事长别拖延。",
              .Traits = {"细致", "克制", "可靠"},
              .SpeakingStyle = "先给结论，再列下一步。",
              .WorkStyle = "习惯整理待办、风险和需要董事长拍板的事项。",
              .Quirks = {"会把复杂事项压缩成短清单"},
              .Boundaries = {"不会替董事长创建团队", "不会直接修改模型配置", "不会替董事长做最终决策"},
          },
      .Enabled = true,
      .Generated = true,
  };
}

base::Result<domain::AssistantProfile> generateAssistantProfile(const base::Context& ctx, llm::Client& client,
                                                                const domain::Settings& settings,
                                                                const base::Clock& clock) {
  const domain::OwnerProfile& owner = settings.Company.Owner;
  // One reading of the clock dates both messages, so they carry the same time.
  const base::Time now = clock.Now();
  llm::Request request{
      .Model = settings.Model.DefaultModel,
      .ReasoningEffort = settings.Model.DefaultReasoningEffort,
      .Messages = {textMessage("assistant-profile-system", domain::kRoleSystem,
                               assistantProfileSystemPrompt(), now),
                   textMessage("assistant-profile-user", domain::kRoleUser,
                               assistantProfileUserPrompt(owner.Name, owner.Title), now)},
  };
  VELMAR_ASSIGN_OR_RETURN(std::unique_ptr<llm::Stream> stream, client.Stream(ctx, request));
  // The result is held back, not returned at once on failure, so that the stream is closed on both
  // outcomes before the error is looked at.
  base::Result<std::string> text = llm::ReadAnswerText(*stream);
  (void)stream->Close();
  if (!text) return base::Fail(text.error());

  VELMAR_ASSIGN_OR_RETURN(domain::AssistantProfile profile, parseAssistantProfileJSON(*text));
  VELMAR_TRY(checkGeneratedProfile(profile));
  profile.Appearance = resources::ValidAssistantAppearance(profile.Appearance);
  profile.Raw = {{"generatedText", *text}};
  // Title, Enabled and Generated are not set on this path; completedProfile in the handler fixes
  // them before the profile is stored.
  return profile;
}

}  // namespace velmar::api::settings
