// The company section of the settings: GET and PUT /api/settings/company, and the two single-field
// changes PATCH .../name and PATCH .../owner/appearance, which leave the owner lock alone.
#include <string>

#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/api/settings/company_profile.h"
#include "internal/api/settings/routes.h"
#include "internal/api/settings/settings_payload.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/resources/appearance.h"
#include "internal/store/settings_store.h"

namespace velmar::api::settings {
namespace {

struct UpdateCompanyNameRequest {
  std::string Name;
};

struct UpdateCompanyOwnerAppearanceRequest {
  std::string Appearance;
};

constexpr auto JsonFields(std::type_identity<UpdateCompanyNameRequest>) {
  return std::tuple{base::JsonField("name", &UpdateCompanyNameRequest::Name)};
}

constexpr auto JsonFields(std::type_identity<UpdateCompanyOwnerAppearanceRequest>) {
  return std::tuple{base::JsonField("appearance", &UpdateCompanyOwnerAppearanceRequest::Appearance)};
}

// The shared reply of all four handlers: even a change to one field answers with the whole company
// section, so the client can replace its copy.
void writeCompany(httpserver::ResponseWriter& w, const domain::Settings& settings) {
  writeJSON(w, 200, SettingsPayload<domain::CompanySettings>{settings.Company});
}

}  // namespace

void SettingsRoutes::handleGetCompanySettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto settings = settings_->GetSettings(r.Context());
  if (!settings) return writeError(w, settings.error());
  writeCompany(w, *settings);
}

void SettingsRoutes::handlePutCompanySettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  // Decoded straight into the domain type, so this request carries the whole section, unlike the
  // two single-field changes below.
  domain::CompanySettings body;
  if (base::Status read = readJSON(r, body); !read) return writeError(w, read.error());
  // This step sees the body alone and comes before the update, so a body it refuses never reaches
  // the store. What depends on the stored settings is left to replaceCompanySection, which runs
  // inside the update and can still refuse the save through its result.
  auto company = prepareCompanySave(std::move(body));
  if (!company) return writeError(w, company.error());
  auto stored = settings_->UpdateSettings(r.Context(), [&](domain::Settings current) {
    return replaceCompanySection(std::move(current), *company);
  });
  if (!stored) return writeError(w, stored.error());
  writeCompany(w, *stored);
}

void SettingsRoutes::handlePatchCompanyName(httpserver::Request& r, httpserver::ResponseWriter& w) {
  UpdateCompanyNameRequest body;
  if (base::Status read = readJSON(r, body); !read) return writeError(w, read.error());
  // Trimmed before the test, so "  " is refused like an empty name, and " Nord " is stored as
  // "Nord".
  const std::string name(base::TrimSpace(body.Name));
  if (name.empty()) return writeError(w, kErrCompanyNameRequired);
  // Only the name is assigned, on the settings the callback receives and not on a copy read
  // earlier, so the rest of the company section passes through untouched.
  auto stored = settings_->UpdateSettings(r.Context(), [&](domain::Settings current) {
    current.Company.Name = name;
    return base::Result<domain::Settings>(std::move(current));
  });
  if (!stored) return writeError(w, stored.error());
  writeCompany(w, *stored);
}

// Unlike the name, the appearance has no refusal of its own: ValidChairmanAppearance returns a
// plain string with no error, and that string is what gets stored. The client should therefore
// take the value from the reply, as it may differ from the one it sent.
void SettingsRoutes::handlePatchCompanyOwnerAppearance(httpserver::Request& r, httpserver::ResponseWriter& w) {
  UpdateCompanyOwnerAppearanceRequest body;
  if (base::Status read = readJSON(r, body); !read) return writeError(w, read.error());
  const std::string appearance = resources::ValidChairmanAppearance(body.Appearance);
  // The value is settled before the update, so the callback only assigns it and leaves the owner's
  // other fields alone.
  auto stored = settings_->UpdateSettings(r.Context(), [&](domain::Settings current) {
    current.Company.Owner.Appearance = appearance;
    return base::Result<domain::Settings>(std::move(current));
  });
  if (!stored) return writeError(w, stored.error());
  writeCompany(w, *stored);
}

}  // namespace velmar::api::settings
