/*
 * Cleans a posted company section and guards the owner's profile once it is locked.
 * prepareCompanySave works on its own copy and returns either a refusal or the section in its
 * stored form. replaceCompanySection then puts such a section into the settings it is given, after
 * comparing the new owner with the one already there. The lock is set in the first step and
 * enforced in the second.
 */
#include "internal/api/settings/company_profile.h"

#include "internal/api/settings/settings_values.h"
#include "internal/base/text.h"
#include "internal/resources/appearance.h"

namespace velmar::api::settings {

const base::Error kErrCompanyNameFirst = base::Error::Sentinel("请先填写公司名称", base::ErrorKind::kInvalidArgument);
const base::Error kErrOwnerProfileLocked =
    base::Error::Sentinel("董事长档案已锁定，不能修改", base::ErrorKind::kInvalidArgument);
const base::Error kErrCompanyNameRequired =
    base::Error::Sentinel("请输入公司名称", base::ErrorKind::kInvalidArgument);

namespace {

void trim(std::string& value) { value = std::string(base::TrimSpace(value)); }

}  // namespace

bool sameOwnerProfile(const domain::OwnerProfile& a, const domain::OwnerProfile& b) {
  using base::TrimSpace;
  return TrimSpace(a.Name) == TrimSpace(b.Name) && TrimSpace(a.Title) == TrimSpace(b.Title) &&
         TrimSpace(a.Description) == TrimSpace(b.Description) && TrimSpace(a.Appearance) == TrimSpace(b.Appearance);
}

base::Result<domain::CompanySettings> prepareCompanySave(domain::CompanySettings company) {
  domain::OwnerProfile& owner = company.Owner;
  domain::AssistantProfile& assistant = company.Assistant;
  for (std::string* field : {&company.Name, &owner.Name, &owner.Title, &owner.Description, &owner.Appearance,
                             &assistant.AgentID, &assistant.Name, &assistant.Title, &assistant.Appearance,
                             &assistant.ModelName, &company.LongMemory.ExtractModelName,
                             &company.LongMemory.ConsolidationModelName}) {
    trim(*field);
  }
  assistant.ReasoningEffort = normalizeReasoningEffort(assistant.ReasoningEffort);
  // With the default filled in here, a save that sends a blank title still equals a stored "董事长"
  // when the lock is checked.
  if (owner.Title.empty()) owner.Title = std::string(domain::kDefaultOwnerTitle);
  // This must follow the trim: a company name of " " is empty by now, so it is refused when an
  // owner is named.
  if (!owner.Name.empty() && company.Name.empty()) return base::Fail(kErrCompanyNameFirst);
  owner.Appearance = resources::ValidChairmanAppearance(owner.Appearance);
  assistant.Title = std::string(domain::kDefaultAssistantTitle);
  assistant.Appearance = resources::ValidAssistantAppearance(assistant.Appearance);
  if (!owner.Name.empty()) owner.Locked = true;
  return company;
}

base::Result<domain::Settings> replaceCompanySection(domain::Settings current,
                                                     const domain::CompanySettings& company) {
  // The stored flag decides; the flag in the new section plays no part in the check.
  if (current.Company.Owner.Locked && !sameOwnerProfile(current.Company.Owner, company.Owner)) {
    return base::Fail(kErrOwnerProfileLocked);
  }
  current.Company = company;
  return current;
}

}  // namespace velmar::api::settings
