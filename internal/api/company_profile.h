// The rules of the company section's saves: which owner and assistant appearances exist, how a
// full save is cleaned before it is stored, and the owner lock, which keeps the chairman's profile
// as the first-run setup confirmed it.
//
// Errors: the values below, of kind kInvalidArgument (400), worded for the user.
// Thread-safety: pure functions over the program's fixed appearance lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/domain/settings.h"

namespace velmar::api {

extern const base::Error kErrCompanyNameFirst;      // "请先填写公司名称": an owner named before the company
extern const base::Error kErrOwnerProfileLocked;    // "董事长档案已锁定，不能修改"
extern const base::Error kErrCompanyNameRequired;   // "请输入公司名称": a blank name change

// The trimmed value when it is exactly one of the options, else the fallback.
std::string validAppearance(std::string_view value, const std::vector<std::string>& options,
                            std::string_view fallback);
std::string validOwnerAppearance(std::string_view value);      // fallback "chairman-01"
std::string validAssistantAppearance(std::string_view value);  // fallback "assistant-01"

// Whether the trimmed name, title, description and appearance are equal; the locked flags are not
// compared.
bool sameOwnerProfile(const domain::OwnerProfile& a, const domain::OwnerProfile& b);

// A full save as it is stored: names, profile fields and model names trimmed, the assistant's
// reasoning effort kept only when it is "low", "medium" or "high", a blank owner title "董事长",
// both appearances validated, the assistant's title "董事长助理", and the owner locked once named.
// An owner named without a company name: kErrCompanyNameFirst.
base::Result<domain::CompanySettings> prepareCompanySave(domain::CompanySettings company);

// The settings change of a full save: the whole company section replaced by the prepared one,
// unless the stored owner is locked and the new owner differs from it (kErrOwnerProfileLocked).
base::Result<domain::Settings> replaceCompanySection(domain::Settings current,
                                                     const domain::CompanySettings& company);

}  // namespace velmar::api
