// The rules of the company section's saves: how a full save is cleaned before it is stored, and
// the owner lock, which keeps the chairman's profile as the first-run setup confirmed it.
//
// Errors: the values below, of kind kInvalidArgument (400), worded for the user.
// Thread-safety: pure functions over the program's fixed appearance lists.
#pragma once

#include <string>

#include "internal/base/result.h"
#include "internal/domain/settings.h"

namespace velmar::api::settings {

extern const base::Error kErrCompanyNameFirst;      // "请先填写公司名称": an owner named before the company
extern const base::Error kErrOwnerProfileLocked;    // "董事长档案已锁定，不能修改"
extern const base::Error kErrCompanyNameRequired;   // "请输入公司名称": a blank name change

// Whether the trimmed name, title, description and appearance are equal; the locked flags are not
// compared.
bool sameOwnerProfile(const domain::OwnerProfile& a, const domain::OwnerProfile& b);

// A full save as it is stored: names, profile fields and model names trimmed, the assistant's
// reasoning effort kept only when it is "low", "medium" or "high", a blank owner title "董事长",
// both appearances validated (resources/appearance.h), the assistant's title "董事长助理", and the owner locked once named.
// An owner named without a company name: kErrCompanyNameFirst.
base::Result<domain::CompanySettings> prepareCompanySave(domain::CompanySettings company);

// The settings change of a full save: the whole company section replaced by the prepared one,
// unless the stored owner is locked and the new owner differs from it (kErrOwnerProfileLocked).
base::Result<domain::Settings> replaceCompanySection(domain::Settings current,
                                                     const domain::CompanySettings& company);

}  // namespace velmar::api::settings
