/*
 * Cleans and checks the company section before it is stored. prepareCompanySave normalises a full
 * save and locks a named owner; replaceCompanySection then puts the prepared section into the
 * current settings, unless that would change a locked owner. The order matters, because the second
 * step stores the section as it is handed in and cleans nothing itself. Both work on copies and
 * return a new value or an error.
 */
#include "internal/api/company_profile.h"

#include <algorithm>

#include "internal/base/text.h"
#include "internal/resources/appearance.h"

namespace velmar::api {

const base::Error kErrCompanyNameFirst = base::Error::Sentinel("请先填写公司名称", base::ErrorKind::kInvalidArgument);
const base::Error kErrOwnerProfileLocked =
    base::Error::Sentinel("董事长档案已锁定，不能修改", base::ErrorKind::kInvalidArgument);
const base::Error kErrCompanyNameRequired =
    base::Error::Sentinel("请输入公司名称", base::ErrorKind::kInvalidArgument);

namespace {

void trim(std::string& value) { value = std::string(base::TrimSpace(value)); }

// The match is case-sensitive: " high " gives "high", while "High" gives "". An unknown level is
// emptied and does not fail the save.
std::string allowedReasoningEffort(std::string_view effort) {
  const std::string_view trimmed = base::TrimSpace(effort);
  if (trimmed == "low" || trimmed == "medium" || trimmed == "high") return std::string(trimmed);
  return "";
}

}  // namespace

std::string validAppearance(std::string_view value, const std::vector<std::string>& options,
                            std::string_view fallback) {
  const std::string trimmed(base::TrimSpace(value));
  if (std::find(options.begin(), options.end(), trimmed) != options.end()) return trimmed;
  // The fallback is returned as given, without a check that it is among the options.
  return std::string(fallback);
}

std::string validOwnerAppearance(std::string_view value) {
  return validAppearance(value, resources::ChairmanAppearances(), resources::kDefaultChairmanAppearance);
}

std::string validAssistantAppearance(std::string_view value) {
  return validAppearance(value, resources::ExecutiveAssistantAppearances(), resources::kDefaultAssistantAppearance);
}

bool sameOwnerProfile(const domain::OwnerProfile& a, const domain::OwnerProfile& b) {
  using base::TrimSpace;
  // Both sides are trimmed, so a stored profile with stray spaces does not count as changed.
  return TrimSpace(a.Name) == TrimSpace(b.Name) && TrimSpace(a.Title) == TrimSpace(b.Title) &&
         TrimSpace(a.Description) == TrimSpace(b.Description) && TrimSpace(a.Appearance) == TrimSpace(b.Appearance);
}

base::Result<domain::CompanySettings> prepareCompanySave(domain::CompanySettings company) {
  domain::OwnerProfile& owner = company.Owner;
  domain::AssistantProfile& assistant = company.Assistant;
  // Trimming has to come first: the empty() tests below then treat a name made of spaces as no
  // name at all.
  for (std::string* field : {&company.Name, &owner.Name, &owner.Title, &owner.Description, &owner.Appearance,
                             &assistant.AgentID, &assistant.Name, &assistant.Title, &assistant.Appearance,
                             &assistant.ModelName, &company.LongMemory.ExtractModelName,
                             &company.LongMemory.ConsolidationModelName}) {
    trim(*field);
  }
  assistant.ReasoningEffort = allowedReasoningEffort(assistant.ReasoningEffort);
  if (owner.Title.empty()) owner.Title = std::string(domain::kDefaultOwnerTitle);
  if (!owner.Name.empty() && company.Name.empty()) return base::Fail(kErrCompanyNameFirst);
  // An unknown appearance is replaced by the default and does not fail the save.
  owner.Appearance = validOwnerAppearance(owner.Appearance);
  // Set whatever the request sent, so the assistant's title cannot be changed by a save.
  assistant.Title = std::string(domain::kDefaultAssistantTitle);
  assistant.Appearance = validAssistantAppearance(assistant.Appearance);
  if (!owner.Name.empty()) owner.Locked = true;
  return company;
}

base::Result<domain::Settings> replaceCompanySection(domain::Settings current,
                                                     const domain::CompanySettings& company) {
  // The stored flag decides, not the incoming one. While no owner is locked any profile passes;
  // afterwards the other company fields can still change as long as the owner stays equal.
  if (current.Company.Owner.Locked && !sameOwnerProfile(current.Company.Owner, company.Owner)) {
    return base::Fail(kErrOwnerProfileLocked);
  }
  current.Company = company;
  return current;
}

}  // namespace velmar::api
