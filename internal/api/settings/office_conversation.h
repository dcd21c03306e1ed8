// The chairman's office: the one conversation of kind "company", made from the hidden team template
// "company_office", whose only participant is the executive assistant, an employee of role
// "executive_assistant" that carries the assistant's personality as its prompt text.
//
// ensureAssistantConversation holds the organisation lock (employees/organisation_lock.h) from the
// search for an existing office to storing a new one, so two requests at once make one office and
// one assistant. When a step after the assistant's employee record fails, that record is deleted
// again, so no assistant is left without an office.
//
// Errors: the store's, the team manager's and the numbering errors; the texts below.
// Thread-safety: any thread may call these.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/conversation.h"
#include "internal/domain/settings.h"

namespace velmar::store {
class ConversationStore;
class EmployeeStore;
class SettingsReader;
}  // namespace velmar::store

namespace velmar::api::settings {

// The built-in team template of the office.
inline constexpr std::string_view kCompanyOfficeTemplateID = "company_office";

// The ID of the first enabled position, in settings order, whose trimmed name is the profile's
// trimmed title ("董事长助理" when blank); none: "请先创建并启用“<title>”岗位".
base::Result<std::string> resolveAssistantPositionID(const base::Context& ctx, store::SettingsReader& settings,
                                                     const domain::AssistantProfile& profile);

// Writes the personality's description into the employee record of the conversation's first
// executive assistant with an employee ID, and at as its update time; an empty description does
// nothing.
// No such participant: "董事长助理缺少员工档案"; "读取董事长助理员工档案失败: <cause>",
// "保存董事长助理性格失败: <cause>".
base::Status saveGeneratedAssistantPersonality(const base::Context& ctx, store::EmployeeStore& employees,
                                               const domain::Conversation& conversation,
                                               const domain::AssistantPersonality& personality,
                                               base::Time at);

// The office: the first company conversation, in store order, with a participant whose ID or type
// is the assistant's position (the profile's trimmed agent ID, else resolveAssistantPositionID),
// given the personality; or else a new one in the trimmed workspace folder with a group and a team
// number and the assistant's employee record, stored last; what it writes is stamped at the clock's
// time. Template failures:
// "董事长办公室团队模板不可用: <cause>", "董事长办公室团队模板必须只包含董事长助理岗位".
base::Result<domain::Conversation> ensureAssistantConversation(
    const base::Context& ctx, store::SettingsReader& settings, store::ConversationStore& conversations,
    store::EmployeeStore& employees, std::string_view workspace_path, const domain::AssistantProfile& profile,
    const base::Clock& clock);

}  // namespace velmar::api::settings
